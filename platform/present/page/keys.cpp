// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/page/keys.h"

#include <array>
#include <utility>

namespace platform::page {

using namespace pc_keys;

Usage UsageOfCode(std::string_view code) {
  // Counts on the usages of a run (letters, digits, keypad digits, function keys) being
  // consecutive.
  auto offset = [](Usage first, int i) { return static_cast<Usage>(first + i); };
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return offset(kA, code[3] - 'A');
  // The digit row's usages run 1 to 9 and then 0, so "Digit3" is k1 + 2 and "Digit0" is k1 + 9.
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return offset(k1, code[5] == '0' ? 9 : code[5] - '1');
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return code[6] == '0' ? kKp0 : offset(kKp1, code[6] - '1');
  // A lone "F" falls through to the table. "F12" gives n = 12 and kF1 + 11, while "F13" is out of
  // range and unknown.
  if (code.size() >= 2 && code[0] == 'F' && code.size() <= 3) {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return kUnknown;
      n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 12 ? offset(kF1, n - 1) : kUnknown;
  }
  // Searched in order for an exact name. The size is written out, so a new entry needs it raised.
  // Keys left out, such as CapsLock, come back as kUnknown and so stay the browser's.
  static constexpr std::array<std::pair<std::string_view, Usage>, 36> kNamed = {{
      {"Enter", kReturn},
      {"Escape", kEscape},
      {"Backspace", kBackspace},
      {"Tab", kTab},
      {"Space", kSpace},
      {"Minus", kMinus},
      {"Equal", kEquals},
      {"BracketLeft", kLeftbracket},
      {"BracketRight", kRightbracket},
      {"Backslash", kBackslash},
      {"Semicolon", kSemicolon},
      {"Quote", kApostrophe},
      {"Backquote", kGrave},
      {"Comma", kComma},
      {"Period", kPeriod},
      {"Slash", kSlash},
      {"IntlBackslash", kNonusbackslash},
      {"ScrollLock", kScrolllock},
      {"Pause", kPause},
      {"Insert", kInsert},
      {"Home", kHome},
      {"PageUp", kPageup},
      {"Delete", kDelete},
      {"End", kEnd},
      {"PageDown", kPagedown},
      {"ArrowRight", kRight},
      {"ArrowLeft", kLeft},
      {"ArrowDown", kDown},
      {"ArrowUp", kUp},
      {"NumpadDivide", kKpDivide},
      {"NumpadMultiply", kKpMultiply},
      {"NumpadSubtract", kKpMinus},
      {"NumpadAdd", kKpPlus},
      {"NumpadEnter", kKpEnter},
      {"NumpadDecimal", kKpPeriod},
      // Ctrl+Pause gives "Cancel" on some systems, with the same position.
      {"Cancel", kPause},
  }};
  for (const auto& [name, usage] : kNamed)
    if (name == code) return usage;
  return kUnknown;
}

// The order of the tests matters: unknown keys, Tab and the function keys are refused whatever the
// modifiers, and Alt is refused before Ctrl is looked at, so Ctrl+Alt+C is not taken though Ctrl+C
// is. Shift alone changes nothing.
bool PageTakesKey(std::string_view code, unsigned modifiers) {
  const Usage usage = UsageOfCode(code);
  if (usage == kUnknown || usage == kTab || (usage >= kF1 && usage <= kF12)) return false;
  if ((modifiers & kAlt) != 0) return false;
  if ((modifiers & kCtrl) != 0) return usage == kC || usage == kPause || usage == kLeftbracket;
  return true;
}

}  // namespace platform::page
