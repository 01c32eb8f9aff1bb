// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/common/pc_keys.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/cp866.h"

namespace platform::pc_keys {

namespace {

using keyboard::Key;
using keyboard::KeyByName;

// What one physical key gives in the BIOS, plain and with each modifier. A
// key with text_scan set types a character: that comes from the host's text
// input (the user's layout), paired with this scan code.
struct KeyRow {
  Usage scancode = kUnknown;
  uint8_t text_scan = 0;
  std::optional<Key> plain;
  std::optional<Key> shift;
  std::optional<Key> ctrl;
  std::optional<Key> alt;
};

Key Extended(uint8_t scan) {
  return Key{0, scan};
}

// A key named in the keyboard's table, with its Shift, Ctrl and Alt pairs.
KeyRow Named(Usage sc, const char* name, std::optional<Key> shift, std::optional<Key> ctrl,
             std::optional<Key> alt) {
  std::optional<Key> plain = KeyByName(name);
  return KeyRow{sc, 0, plain, shift ? shift : plain, ctrl, alt};
}

// A key that types a character; ctrl_char 0 when Ctrl gives nothing.
KeyRow Typing(Usage sc, uint8_t scan, uint8_t ctrl_char, std::optional<Key> alt) {
  std::optional<Key> ctrl;
  if (ctrl_char != 0) ctrl = Key{ctrl_char, scan};
  return KeyRow{sc, scan, std::nullopt, std::nullopt, ctrl, alt};
}

std::vector<KeyRow> MakeKeyTable() {
  std::vector<KeyRow> rows;
  // Letters: the scan code is the one the keyboard's table gives Alt+letter.
  for (int i = 0; i < 26; ++i) {
    auto sc = static_cast<Usage>(kA + i);
    std::string alt_name = std::string("alt-") + static_cast<char>('a' + i);
    Key alt = *KeyByName(alt_name);
    rows.push_back(Typing(sc, alt.scan, static_cast<uint8_t>(i + 1), alt));
  }
  // The digit row 1 ... 9, 0 (scan 02h-0Bh); Ctrl gives only Ctrl+2 (NUL as
  // 0, 03h) and Ctrl+6 (RS).
  for (int i = 0; i < 10; ++i) {
    auto sc = static_cast<Usage>(k1 + i);
    auto scan = static_cast<uint8_t>(0x02 + i);
    std::string alt_name = std::string("alt-") + static_cast<char>(i == 9 ? '0' : '1' + i);
    KeyRow row = Typing(sc, scan, i == 5 ? 0x1E : 0, KeyByName(alt_name));
    if (i == 1) row.ctrl = Extended(0x03);
    rows.push_back(row);
  }
  // Punctuation, by US position.
  rows.push_back(Typing(kMinus, 0x0C, 0x1F, Extended(0x82)));
  rows.push_back(Typing(kEquals, 0x0D, 0, Extended(0x83)));
  rows.push_back(Typing(kLeftbracket, 0x1A, 0x1B, Extended(0x1A)));
  rows.push_back(Typing(kRightbracket, 0x1B, 0x1D, KeyByName("alt-]")));
  rows.push_back(Typing(kSemicolon, 0x27, 0, Extended(0x27)));
  rows.push_back(Typing(kApostrophe, 0x28, 0, Extended(0x28)));
  rows.push_back(Typing(kGrave, 0x29, 0, Extended(0x29)));
  rows.push_back(Typing(kBackslash, 0x2B, 0x1C, Extended(0x2B)));
  rows.push_back(Typing(kNonusbackslash, 0x56, 0x1C, Extended(0x2B)));
  rows.push_back(Typing(kComma, 0x33, 0, Extended(0x33)));
  rows.push_back(Typing(kPeriod, 0x34, 0, Extended(0x34)));
  rows.push_back(Typing(kSlash, 0x35, 0, Extended(0x35)));
  rows.push_back(Typing(kKpMultiply, 0x37, 0, std::nullopt));
  rows.push_back(Typing(kKpMinus, 0x4A, 0, std::nullopt));
  rows.push_back(Typing(kKpPlus, 0x4E, 0, std::nullopt));
  rows.push_back(Typing(kKpDivide, 0x35, 0, std::nullopt));

  // Keys without a character of their own, or with a fixed one.
  rows.push_back(Named(kEscape, "esc", std::nullopt, KeyByName("esc"), Extended(0x01)));
  rows.push_back(Named(kReturn, "enter", std::nullopt, Key{10, 0x1C}, std::nullopt));
  rows.push_back(Named(kKpEnter, "enter", std::nullopt, Key{10, 0x1C}, std::nullopt));
  rows.push_back(Named(kBackspace, "backspace", std::nullopt, Key{127, 0x0E}, Extended(0x0E)));
  rows.push_back(Named(kTab, "tab", Extended(0x0F), Extended(0x94), Extended(0xA5)));
  rows.push_back(Named(kSpace, "space", std::nullopt, KeyByName("space"), KeyByName("space")));
  for (int i = 0; i < 10; ++i) {
    auto sc = static_cast<Usage>(kF1 + i);
    char name[4];
    std::snprintf(name, sizeof name, "f%d", i + 1);
    rows.push_back(Named(sc, name, Extended(static_cast<uint8_t>(0x54 + i)),
                         Extended(static_cast<uint8_t>(0x5E + i)),
                         Extended(static_cast<uint8_t>(0x68 + i))));
  }
  // The grey editing and arrow keys.
  struct Grey {
    Usage sc;
    const char* name;
    uint8_t ctrl_scan, alt_scan;
  };
  constexpr Grey kGrey[] = {
      {kUp, "up", 0x8D, 0x98},       {kDown, "down", 0x91, 0xA0},     {kLeft, "left", 0x73, 0x9B},
      {kRight, "right", 0x74, 0x9D}, {kHome, "home", 0x77, 0x97},     {kEnd, "end", 0x75, 0x9F},
      {kPageup, "pgup", 0x84, 0x99}, {kPagedown, "pgdn", 0x76, 0xA1}, {kInsert, "ins", 0x92, 0xA2},
      {kDelete, "del", 0x93, 0xA3},
  };
  for (const Grey& g : kGrey)
    rows.push_back(Named(g.sc, g.name, std::nullopt, Extended(g.ctrl_scan), Extended(g.alt_scan)));
  return rows;
}

// The keypad's number keys type digits with Num Lock on and act as the grey
// keys with it off, with the same scan codes.
struct KeypadKey {
  Usage sc;
  uint8_t scan;
  Usage grey;
};
constexpr std::array<KeypadKey, 11> kKeypad = {{
    {kKp7, 0x47, kHome},
    {kKp8, 0x48, kUp},
    {kKp9, 0x49, kPageup},
    {kKp4, 0x4B, kLeft},
    {kKp5, 0x4C, kUnknown},
    {kKp6, 0x4D, kRight},
    {kKp1, 0x4F, kEnd},
    {kKp2, 0x50, kDown},
    {kKp3, 0x51, kPagedown},
    {kKp0, 0x52, kInsert},
    {kKpPeriod, 0x53, kDelete},
}};

const KeyRow* FindRow(Usage sc) {
  static const std::vector<KeyRow> kTable = MakeKeyTable();
  for (const KeyRow& row : kTable)
    if (row.scancode == sc) return &row;
  return nullptr;
}

bool IsBreak(Usage sc, bool ctrl) {
  // Break is Ctrl+Pause on the enhanced keyboard and Ctrl+Scroll Lock on the
  // original PC's; Ctrl+C stops a DOS program too.
  return ctrl && (sc == kPause || sc == kScrolllock || sc == kC);
}

}  // namespace

void KeyTranslator::KeyDown(Usage scancode, unsigned modifiers, std::vector<KeyAction>& actions) {
  const bool shift = (modifiers & kShift) != 0;
  const bool ctrl = (modifiers & kCtrl) != 0;
  // AltGr is not Alt: it types the layout's third character, which comes as
  // text.
  const bool alt = (modifiers & kAlt) != 0;
  const bool num_lock = (modifiers & kNumLock) != 0;

  auto take_whole = [this, &actions](KeyAction::Kind kind, Key key = {}) {
    actions.push_back(KeyAction{kind, key});
    text_scan_ = 0;
    drop_text_ = true;
  };
  if (scancode == kF11 || (alt && (scancode == kReturn || scancode == kKpEnter)))
    return take_whole(KeyAction::Kind::kToggleFullscreen);
  if (scancode == kF12) return take_whole(KeyAction::Kind::kScreenshot);
  if (IsBreak(scancode, ctrl)) return take_whole(KeyAction::Kind::kBreak);
  if (scancode == kPause) return take_whole(KeyAction::Kind::kPause);

  for (const KeypadKey& k : kKeypad) {
    if (k.sc != scancode) continue;
    if (num_lock && !alt && !ctrl) {
      text_scan_ = k.scan;
      drop_text_ = false;
      return;
    }
    scancode = k.grey;
    break;
  }
  const KeyRow* row = FindRow(scancode);
  if (row == nullptr) return;  // modifiers and keys the PC did not have

  std::optional<Key> key;
  if (alt)
    key = row->alt;
  else if (ctrl)
    key = row->ctrl;
  else if (row->text_scan != 0) {
    text_scan_ = row->text_scan;
    drop_text_ = false;
    return;
  } else {
    key = shift ? row->shift : row->plain;
  }
  text_scan_ = 0;
  drop_text_ = true;
  if (key) actions.push_back(KeyAction{KeyAction::Kind::kBiosKey, *key});
}

void KeyTranslator::TextInput(std::string_view utf8, std::vector<KeyAction>& actions) {
  if (drop_text_) {
    drop_text_ = false;
    return;
  }
  std::size_t i = 0;
  while (i < utf8.size()) {
    const Utf8Char c = Utf8CharAt(utf8, i);
    i += c.length != 0 ? c.length : 1;
    // A malformed sequence types nothing.
    int code = c.length != 0 ? Cp866FromUnicode(c.code_point) : -1;
    // Characters the code page lacks have no keystroke; control characters
    // never come as text.
    if (code < 0x20 || code == 0x7F) continue;
    actions.push_back(
        KeyAction{KeyAction::Kind::kBiosKey, Key{static_cast<uint8_t>(code), text_scan_}});
    text_scan_ = 0;
  }
}

}  // namespace platform::pc_keys
