// Host keys to BIOS keystrokes: the window's one key table.
//
// A key is taken by its physical position (SDL scancode) and given the PC's
// set-1 scan code of that position, so the show sees the same pair a PC with
// that key pressed would give. The character of a key that types one comes
// from the host's text input in the user's own layout (a Russian layout gives
// code page 866 Cyrillic), paired with the scan code of the key that typed it.
// Shift, Ctrl and Alt give what the BIOS gives: Ctrl+letter its control
// character, Alt+letter (0, scan), extended keys (0, scan).
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace platform::window {

struct KeyAction {
  enum class Kind {
    kBiosKey,           // key goes into the BIOS buffer
    kBreak,             // Ctrl+Break
    kToggleFullscreen,  // Alt+Enter, F11: the window's own
    kScreenshot,        // F12: the window's own
    kPause,             // Pause: the machine stops until the next key
  };
  Kind kind = Kind::kBiosKey;
  keyboard::Key key;
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// Turns SDL's key-down and text-input events into actions. SDL reports a key
// that types something twice, first as a key-down, then as text; the
// translator pairs the two.
class KeyTranslator {
 public:
  void KeyDown(SDL_Scancode scancode, uint16_t modifiers, std::vector<KeyAction>& actions);
  void TextInput(std::string_view utf8, std::vector<KeyAction>& actions);

 private:
  // The scan code of the key whose text comes next, 0 for none.
  uint8_t text_scan_ = 0;
  // The last key-down was taken whole (with Ctrl or Alt, say): text that
  // SDL still sends for it is not a keystroke of its own.
  bool drop_text_ = false;
};

}  // namespace platform::window
