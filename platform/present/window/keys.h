// SPDX-License-Identifier: GPL-3.0-or-later
// Host keys to BIOS keystrokes in the window: SDL's key events through the
// presenters' one key table (pc_keys.h). SDL's scancodes are the USB HID
// usages that table is keyed by.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/present/common/pc_keys.h"

namespace platform::window {

using KeyAction = pc_keys::KeyAction;

// Turns SDL's key-down and text-input events into actions. SDL reports a key
// that types something twice, first as a key-down, then as text; the
// translator pairs the two.
class KeyTranslator {
 public:
  void KeyDown(SDL_Scancode scancode, uint16_t modifiers, std::vector<KeyAction>& actions);
  void TextInput(std::string_view utf8, std::vector<KeyAction>& actions) {
    keys_.TextInput(utf8, actions);
  }

 private:
  pc_keys::KeyTranslator keys_;
};

}  // namespace platform::window
