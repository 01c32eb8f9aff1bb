// SPDX-License-Identifier: GPL-3.0-or-later
// Host keys to BIOS keystrokes: the one key table of the presenters that
// take keys by their physical position (the window, the page).
//
// A key is named by its position as the USB HID keyboard usage (the number
// SDL's scancodes and the browser's KeyboardEvent.code both stand for) and
// given the PC's set-1 scan code of that position, so the show sees the same
// pair a PC with that key pressed would give. The character of a key that
// types one comes from the host's text input in the user's own layout (a
// Russian layout gives code page 866 Cyrillic), paired with the scan code of
// the key that typed it. Shift, Ctrl and Alt give what the BIOS gives:
// Ctrl+letter its control character, Alt+letter (0, scan), extended keys
// (0, scan).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace platform::pc_keys {

// USB HID keyboard usages (page 07h) of the keys the table knows.
enum Usage : uint16_t {
  kUnknown = 0,
  kA = 0x04,  // ... kZ = 0x1D
  kC = 0x06,
  k1 = 0x1E,  // ... 9 = 0x26, then 0 = 0x27
  kReturn = 0x28,
  kEscape = 0x29,
  kBackspace = 0x2A,
  kTab = 0x2B,
  kSpace = 0x2C,
  kMinus = 0x2D,
  kEquals = 0x2E,
  kLeftbracket = 0x2F,
  kRightbracket = 0x30,
  kBackslash = 0x31,
  kSemicolon = 0x33,
  kApostrophe = 0x34,
  kGrave = 0x35,
  kComma = 0x36,
  kPeriod = 0x37,
  kSlash = 0x38,
  kF1 = 0x3A,  // ... kF12 = 0x45
  kF11 = 0x44,
  kF12 = 0x45,
  kScrolllock = 0x47,
  kPause = 0x48,
  kInsert = 0x49,
  kHome = 0x4A,
  kPageup = 0x4B,
  kDelete = 0x4C,
  kEnd = 0x4D,
  kPagedown = 0x4E,
  kRight = 0x4F,
  kLeft = 0x50,
  kDown = 0x51,
  kUp = 0x52,
  kKpDivide = 0x54,
  kKpMultiply = 0x55,
  kKpMinus = 0x56,
  kKpPlus = 0x57,
  kKpEnter = 0x58,
  kKp1 = 0x59,
  kKp2 = 0x5A,
  kKp3 = 0x5B,
  kKp4 = 0x5C,
  kKp5 = 0x5D,
  kKp6 = 0x5E,
  kKp7 = 0x5F,
  kKp8 = 0x60,
  kKp9 = 0x61,
  kKp0 = 0x62,
  kKpPeriod = 0x63,
  kNonusbackslash = 0x64,
};

// Modifier state of a key press, as bits.
inline constexpr unsigned kShift = 1;
inline constexpr unsigned kCtrl = 2;
inline constexpr unsigned kAlt = 4;  // Alt itself, not AltGr
inline constexpr unsigned kNumLock = 8;

struct KeyAction {
  enum class Kind {
    kBiosKey,           // key goes into the BIOS buffer
    kBreak,             // Ctrl+Break
    kToggleFullscreen,  // Alt+Enter, F11: the host's own
    kScreenshot,        // F12: the host's own
    kPause,             // Pause: the machine stops until the next key
  };
  Kind kind = Kind::kBiosKey;
  keyboard::Key key;
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// Turns key-down and text events into actions. A host reports a key that
// types something twice, first as a key-down, then as its text; the
// translator pairs the two.
class KeyTranslator {
 public:
  void KeyDown(Usage scancode, unsigned modifiers, std::vector<KeyAction>& actions);
  void TextInput(std::string_view utf8, std::vector<KeyAction>& actions);

 private:
  // The scan code of the key whose text comes next, 0 for none.
  uint8_t text_scan_ = 0;
  // The last key-down was taken whole (with Ctrl or Alt, say): text that
  // the host still sends for it is not a keystroke of its own.
  bool drop_text_ = false;
};

}  // namespace platform::pc_keys
