// SPDX-License-Identifier: GPL-3.0-or-later
// Host keys in the window to BIOS keystrokes.
#include <gtest/gtest.h>

#include "platform/present/window/keys.h"

namespace {

using platform::keyboard::Key;
using platform::window::KeyAction;
using platform::window::KeyTranslator;
using Kind = KeyAction::Kind;

// An expected key for the machine, as the pair a BIOS keyboard read returns. With a character of 0
// it is the scan code that tells the key, as for F1: 0 and 0x3B.
KeyAction Bios(uint8_t character, uint8_t scan) {
  return KeyAction{Kind::kBiosKey, Key{character, scan}};
}
// An expected action for the window itself. Its key is a default Key, and the loop below compares
// the key fields of these actions too, so a translator that left a character or a scan code in one
// would fail.
KeyAction Window(Kind kind) {
  return KeyAction{kind, Key{}};
}

struct Case {
  const char* what;
  // The key's position, whatever the layout: the Russian cases on SDL_SCANCODE_F keep scan 0x21,
  // while the character comes from text or from Ctrl.
  SDL_Scancode scancode;
  uint16_t mods;
  // A null pointer skips the TextInput call altogether.
  const char* text;  // what SDL's text input gives for the press, if anything
  // What both calls together must add, in order; an empty list means the press gives nothing at
  // all.
  std::vector<KeyAction> expected;
};

TEST(WindowKeysTest, KeyPressesGiveTheBiosPairs) {
  // Ctrl with a letter gives its place in the alphabet: a is 1, z is 26. Function keys step by one
  // within each shift state: with Ctrl they start at 0x5E, so Ctrl+F10 is 0x5E + 9 = 0x67; with
  // Alt at 0x68, so Alt+F5 is 0x68 + 4 = 0x6C.
  const Case cases[] = {
      {"letter", SDL_SCANCODE_A, KMOD_NONE, "a", {Bios('a', 0x1E)}},
      {"shifted letter", SDL_SCANCODE_A, KMOD_LSHIFT, "A", {Bios('A', 0x1E)}},
      {"caps lock", SDL_SCANCODE_A, KMOD_CAPS, "A", {Bios('A', 0x1E)}},
      {"ctrl+letter: control character", SDL_SCANCODE_A, KMOD_LCTRL, nullptr, {Bios(1, 0x1E)}},
      {"ctrl+z", SDL_SCANCODE_Z, KMOD_RCTRL, nullptr, {Bios(26, 0x2C)}},
      {"alt+letter: 0 and scan, its text dropped", SDL_SCANCODE_Q, KMOD_LALT, "q", {Bios(0, 0x10)}},
      {"Russian layout: а on the F key", SDL_SCANCODE_F, KMOD_NONE, "а", {Bios(0xA0, 0x21)}},
      {"Russian layout: shifted А", SDL_SCANCODE_F, KMOD_LSHIFT, "А", {Bios(0x80, 0x21)}},
      {"Russian layout: ё on the grave key",
       SDL_SCANCODE_GRAVE,
       KMOD_NONE,
       "ё",
       {Bios(0xF1, 0x29)}},
      {"Russian layout: ж on the semicolon key",
       SDL_SCANCODE_SEMICOLON,
       KMOD_NONE,
       "ж",
       {Bios(0xA6, 0x27)}},
      {"Russian layout: ctrl uses the key's position",
       SDL_SCANCODE_F,
       KMOD_LCTRL,
       nullptr,
       {Bios(6, 0x21)}},
      {"AltGr types the layout's character", SDL_SCANCODE_Q, KMOD_MODE, "@", {Bios('@', 0x10)}},
      {"digit", SDL_SCANCODE_1, KMOD_NONE, "1", {Bios('1', 0x02)}},
      {"shifted digit", SDL_SCANCODE_1, KMOD_LSHIFT, "!", {Bios('!', 0x02)}},
      {"ctrl+2 is NUL", SDL_SCANCODE_2, KMOD_LCTRL, nullptr, {Bios(0, 0x03)}},
      {"ctrl+6 is RS", SDL_SCANCODE_6, KMOD_LCTRL, nullptr, {Bios(0x1E, 0x07)}},
      {"ctrl+5 gives nothing", SDL_SCANCODE_5, KMOD_LCTRL, nullptr, {}},
      {"alt+1", SDL_SCANCODE_1, KMOD_LALT, "1", {Bios(0, 0x78)}},
      {"alt+0", SDL_SCANCODE_0, KMOD_LALT, nullptr, {Bios(0, 0x81)}},
      {"alt+]", SDL_SCANCODE_RIGHTBRACKET, KMOD_LALT, nullptr, {Bios(0, 0x1B)}},
      {"ctrl+]", SDL_SCANCODE_RIGHTBRACKET, KMOD_LCTRL, nullptr, {Bios(0x1D, 0x1B)}},
      {"esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, nullptr, {Bios(27, 0x01)}},
      {"alt+esc", SDL_SCANCODE_ESCAPE, KMOD_LALT, nullptr, {Bios(0, 0x01)}},
      {"enter", SDL_SCANCODE_RETURN, KMOD_NONE, nullptr, {Bios(13, 0x1C)}},
      {"keypad enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, nullptr, {Bios(13, 0x1C)}},
      {"ctrl+enter is LF", SDL_SCANCODE_RETURN, KMOD_LCTRL, nullptr, {Bios(10, 0x1C)}},
      {"backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, nullptr, {Bios(8, 0x0E)}},
      {"ctrl+backspace is DEL", SDL_SCANCODE_BACKSPACE, KMOD_LCTRL, nullptr, {Bios(127, 0x0E)}},
      {"tab", SDL_SCANCODE_TAB, KMOD_NONE, nullptr, {Bios(9, 0x0F)}},
      {"shift+tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, nullptr, {Bios(0, 0x0F)}},
      {"space, its text dropped", SDL_SCANCODE_SPACE, KMOD_NONE, " ", {Bios(' ', 0x39)}},
      {"f1", SDL_SCANCODE_F1, KMOD_NONE, nullptr, {Bios(0, 0x3B)}},
      {"shift+f1", SDL_SCANCODE_F1, KMOD_LSHIFT, nullptr, {Bios(0, 0x54)}},
      {"ctrl+f10", SDL_SCANCODE_F10, KMOD_LCTRL, nullptr, {Bios(0, 0x67)}},
      {"alt+f5", SDL_SCANCODE_F5, KMOD_LALT, nullptr, {Bios(0, 0x6C)}},
      {"up", SDL_SCANCODE_UP, KMOD_NONE, nullptr, {Bios(0, 0x48)}},
      {"shift+up as up", SDL_SCANCODE_UP, KMOD_LSHIFT, nullptr, {Bios(0, 0x48)}},
      {"ctrl+left", SDL_SCANCODE_LEFT, KMOD_LCTRL, nullptr, {Bios(0, 0x73)}},
      {"alt+down", SDL_SCANCODE_DOWN, KMOD_LALT, nullptr, {Bios(0, 0xA0)}},
      {"del", SDL_SCANCODE_DELETE, KMOD_NONE, nullptr, {Bios(0, 0x53)}},
      {"pgdn", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, nullptr, {Bios(0, 0x51)}},
      {"keypad 8 without num lock is up", SDL_SCANCODE_KP_8, KMOD_NONE, nullptr, {Bios(0, 0x48)}},
      {"keypad 8 with num lock", SDL_SCANCODE_KP_8, KMOD_NUM, "8", {Bios('8', 0x48)}},
      {"keypad plus", SDL_SCANCODE_KP_PLUS, KMOD_NONE, "+", {Bios('+', 0x4E)}},
      {"f11 belongs to the window",
       SDL_SCANCODE_F11,
       KMOD_NONE,
       nullptr,
       {Window(Kind::kToggleFullscreen)}},
      {"alt+enter belongs to the window",
       SDL_SCANCODE_RETURN,
       KMOD_RALT,
       nullptr,
       {Window(Kind::kToggleFullscreen)}},
      {"f12 belongs to the window",
       SDL_SCANCODE_F12,
       KMOD_LSHIFT,
       nullptr,
       {Window(Kind::kScreenshot)}},
      {"ctrl+pause is break", SDL_SCANCODE_PAUSE, KMOD_LCTRL, nullptr, {Window(Kind::kBreak)}},
      {"ctrl+scroll lock is break",
       SDL_SCANCODE_SCROLLLOCK,
       KMOD_RCTRL,
       nullptr,
       {Window(Kind::kBreak)}},
      {"ctrl+c is break", SDL_SCANCODE_C, KMOD_LCTRL, nullptr, {Window(Kind::kBreak)}},
      {"pause stops the machine", SDL_SCANCODE_PAUSE, KMOD_NONE, nullptr, {Window(Kind::kPause)}},
      {"shift+pause stops it too",
       SDL_SCANCODE_PAUSE,
       KMOD_LSHIFT,
       nullptr,
       {Window(Kind::kPause)}},
      {"shift alone gives nothing", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, nullptr, {}},
      {"a letter outside code page 866 gives nothing", SDL_SCANCODE_E, KMOD_NONE, "€", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new translator for each case, so that nothing left over from one press, such as a text
    // still to be dropped, can reach the next case.
    KeyTranslator t;
    std::vector<KeyAction> got;
    t.KeyDown(c.scancode, c.mods, got);
    // Text follows its press, in the order SDL sends them. Both calls add to the same list, so a
    // key given once by KeyDown and again from its text, as the space could be, shows up as a
    // wrong size.
    if (c.text != nullptr) t.TextInput(c.text, got);
    // An assertion, not an expectation: the loop runs to got.size() and indexes expected with it,
    // so a longer result would read past the end.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.expected[i].kind);
      EXPECT_EQ(got[i].key.character, c.expected[i].key.character);
      EXPECT_EQ(got[i].key.scan, c.expected[i].key.scan);
    }
  }
}

// One translator lives through the whole sequence, since the rules here are about what a call
// leaves behind for the next one.
TEST(WindowKeysTest, TextIsPairedOnlyWithTheKeyThatTypedIt) {
  KeyTranslator t;
  std::vector<KeyAction> got;
  t.KeyDown(SDL_SCANCODE_H, KMOD_NONE, got);
  t.TextInput("р", got);  // Russian layout
  // Text from an input method, with no key of its own, and a second
  // character of one text event get no scan code.
  t.TextInput("щЁ", got);
  // A key taken whole drops the text SDL sends after it...
  t.KeyDown(SDL_SCANCODE_X, KMOD_LALT, got);
  t.TextInput("x", got);
  // ...but not the text of the next key.
  t.KeyDown(SDL_SCANCODE_X, KMOD_NONE, got);
  // The same key and text as the dropped pair, now without Alt: a drop that outlived its own press
  // would swallow this x.
  t.TextInput("x", got);
  // The H press is used up by the first character, р (0xE0), so щ (0xE9) and Ё (0xF0) carry scan
  // 0. Alt+X leaves the single pair 0 and 0x2D, with no entry for its text.
  const std::vector<KeyAction> expected = {Bios(0xE0, 0x23), Bios(0xE9, 0), Bios(0xF0, 0),
                                           Bios(0, 0x2D), Bios('x', 0x2D)};
  EXPECT_EQ(got, expected);
}

}  // namespace
