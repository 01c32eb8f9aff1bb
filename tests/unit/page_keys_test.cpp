// SPDX-License-Identifier: GPL-3.0-or-later
// The page's keys: KeyboardEvent.code and key through the presenters' one
// key table to BIOS keystrokes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/present/page/keys.h"

namespace {

using platform::keyboard::Key;
using platform::pc_keys::KeyAction;
using platform::pc_keys::KeyTranslator;
using namespace platform::pc_keys;
using Kind = KeyAction::Kind;

// Builds the expected action for an ordinary keystroke. A key with no character has 0 in the first
// byte and is told apart by its scan code alone: f1 is {0, 0x3B} and f10 is {0, 0x44}.
KeyAction Bios(uint8_t character, uint8_t scan) {
  return KeyAction{Kind::kBiosKey, Key{character, scan}};
}

// One key press and the complete list of actions it must give. An empty expected list is a real
// expectation too: f13 or a lone shift must add nothing.
struct Case {
  const char* what;
  // The physical position, which the layout does not change: the Russian а still arrives as KeyF
  // and keeps scan code 0x21, while its character comes from key.
  const char* code;
  unsigned mods;
  const char* key;  // KeyboardEvent.key when it is one character, else ""
  std::vector<KeyAction> expected;
};

TEST(PageKeysTest, BrowserKeysGiveTheBiosPairs) {
  const Case cases[] = {
      {"letter", "KeyA", 0, "a", {Bios('a', 0x1E)}},
      {"last letter", "KeyZ", kShift, "Z", {Bios('Z', 0x2C)}},
      {"Russian layout: а on the F key", "KeyF", 0, "а", {Bios(0xA0, 0x21)}},
      {"Russian layout: ё on the backquote key", "Backquote", 0, "ё", {Bios(0xF1, 0x29)}},
      {"ctrl+letter", "KeyA", kCtrl, "a", {Bios(1, 0x1E)}},
      {"alt+letter", "KeyQ", kAlt, "q", {Bios(0, 0x10)}},
      {"digit 1", "Digit1", 0, "1", {Bios('1', 0x02)}},
      {"digit 0", "Digit0", 0, "0", {Bios('0', 0x0B)}},
      {"esc", "Escape", 0, "", {Bios(27, 0x01)}},
      {"enter", "Enter", 0, "", {Bios(13, 0x1C)}},
      {"space: its key dropped", "Space", 0, " ", {Bios(' ', 0x39)}},
      {"f1", "F1", 0, "", {Bios(0, 0x3B)}},
      {"f10", "F10", 0, "", {Bios(0, 0x44)}},
      {"f12 is the host's own (the page leaves it to the browser)",
       "F12",
       0,
       "",
       {KeyAction{Kind::kScreenshot, {}}}},
      {"f13: no PC key", "F13", 0, "", {}},
      {"up", "ArrowUp", 0, "", {Bios(0, 0x48)}},
      {"page down", "PageDown", 0, "", {Bios(0, 0x51)}},
      {"keypad 8 without num lock is up", "Numpad8", 0, "", {Bios(0, 0x48)}},
      {"keypad 8 with num lock", "Numpad8", kNumLock, "8", {Bios('8', 0x48)}},
      {"keypad 0 with num lock", "Numpad0", kNumLock, "0", {Bios('0', 0x52)}},
      {"keypad plus", "NumpadAdd", 0, "+", {Bios('+', 0x4E)}},
      {"ctrl+pause is break", "Pause", kCtrl, "", {KeyAction{Kind::kBreak, {}}}},
      {"ctrl+pause as Cancel is break", "Cancel", kCtrl, "", {KeyAction{Kind::kBreak, {}}}},
      {"ctrl+c is break", "KeyC", kCtrl, "c", {KeyAction{Kind::kBreak, {}}}},
      {"pause holds the machine", "Pause", 0, "", {KeyAction{Kind::kPause, {}}}},
      {"a key of no PC position", "Lang1", 0, "", {}},
      {"modifier alone", "ShiftLeft", kShift, "", {}},
      {"not a code", "Key", 0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh translator for each row, so that nothing remembered from one press can change the
    // result of the next.
    KeyTranslator t;
    std::vector<KeyAction> got;
    // KeyDown goes first and TextInput second, both appending to the same list, because one press
    // may be reported both ways. Ctrl+A shows the rule: the text "a" follows the key, yet the list
    // must hold the single pair {1, 0x1E} and no second keystroke for the letter.
    t.KeyDown(platform::page::UsageOfCode(c.code), c.mods, got);
    if (*c.key != '\0') t.TextInput(c.key, got);
    // The whole list is compared, so a doubled keystroke fails as surely as a missing one.
    EXPECT_EQ(got, c.expected);
  }
}

// Which presses the page keeps from the browser for the show: the keys the
// show reads, never the browser's own (reload, address bar, zoom, history,
// tabs, focus, developer tools).
TEST(PageKeysTest, ThePageTakesOnlyTheKeysTheShowReads) {
  // One press and whether the page keeps it. The modifiers count as much as the code: KeyC with
  // ctrl is taken, KeyR with ctrl is left to the browser.
  struct Press {
    const char* what;
    const char* code;
    unsigned mods;
    bool taken;
  };
  // Having a keystroke in the table above is not enough to be taken. F1 translates to {0, 0x3B}
  // and F12 to a screenshot, yet both are false here, since the browser has its own use for them.
  const Press presses[] = {
      {"a letter", "KeyA", 0, true},
      {"a capital", "KeyA", kShift, true},
      {"esc", "Escape", 0, true},
      {"enter", "Enter", 0, true},
      {"space", "Space", 0, true},
      {"an arrow", "ArrowDown", 0, true},
      {"keypad 8 with num lock", "Numpad8", kNumLock, true},
      {"pause holds the show", "Pause", 0, true},
      {"ctrl+c is the show's break", "KeyC", kCtrl, true},
      {"ctrl+pause is the show's break", "Pause", kCtrl, true},
      {"ctrl+[ is an esc", "BracketLeft", kCtrl, true},
      {"f5 reloads", "F5", 0, false},
      {"ctrl+r reloads", "KeyR", kCtrl, false},
      {"ctrl+shift+r reloads", "KeyR", kCtrl | kShift, false},
      {"ctrl+l: the address bar", "KeyL", kCtrl, false},
      {"alt+d: the address bar", "KeyD", kAlt, false},
      {"f6: the address bar", "F6", 0, false},
      {"ctrl+=: zoom", "Equal", kCtrl, false},
      {"ctrl+-: zoom", "Minus", kCtrl, false},
      {"ctrl+0: zoom", "Digit0", kCtrl, false},
      {"alt+left: back", "ArrowLeft", kAlt, false},
      {"ctrl+tab: the next tab", "Tab", kCtrl, false},
      {"ctrl+page down: the next tab", "PageDown", kCtrl, false},
      {"ctrl+w: close the tab", "KeyW", kCtrl, false},
      {"tab moves the focus", "Tab", 0, false},
      {"shift+tab moves it back", "Tab", kShift, false},
      {"f1: help", "F1", 0, false},
      {"f12: developer tools", "F12", 0, false},
      {"a key of no PC position", "AudioVolumeUp", 0, false},
      {"a modifier alone", "ControlLeft", kCtrl, false},
  };
  for (const Press& p : presses) {
    SCOPED_TRACE(p.what);
    // The question is asked with the code and modifiers alone; the typed character is not passed,
    // so the answer cannot depend on the keyboard layout.
    EXPECT_EQ(platform::page::PageTakesKey(p.code, p.mods), p.taken);
  }
}

}  // namespace
