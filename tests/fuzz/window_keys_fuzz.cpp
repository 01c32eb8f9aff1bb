// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the window's key translation: any run of key-down and
// text-input events, as SDL might send them. Input: records of one op byte;
// an even op is a key-down (scan code: the op's top bit and the next byte;
// modifiers: the two bytes after), an odd op a text of (op >> 1) & 15 bytes.
// A key-down gives at most one action; text gives at most one keystroke per
// byte, each a printable character, never a control code.
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/present/window/keys.h"

using platform::window::KeyAction;
using platform::window::KeyTranslator;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyTranslator translator;
  std::vector<KeyAction> actions;
  std::size_t i = 0;
  while (i < size) {
    uint8_t op = data[i++];
    std::size_t before = actions.size();
    if ((op & 1) == 0) {
      if (size - i < 3) break;
      int scancode = ((op & 0x80) << 1) | data[i];
      auto modifiers = static_cast<uint16_t>(data[i + 1] | (data[i + 2] << 8));
      i += 3;
      translator.KeyDown(static_cast<SDL_Scancode>(scancode), modifiers, actions);
      if (actions.size() > before + 1) std::abort();
    } else {
      std::size_t n = std::min<std::size_t>((op >> 1) & 15, size - i);
      std::string_view text(reinterpret_cast<const char*>(data) + i, n);
      i += n;
      translator.TextInput(text, actions);
      if (actions.size() > before + n) std::abort();
      for (std::size_t k = before; k < actions.size(); ++k) {
        const KeyAction& a = actions[k];
        if (a.kind != KeyAction::Kind::kBiosKey) std::abort();
        if (a.key.character < 0x20 || a.key.character == 0x7F) std::abort();
      }
    }
  }
  return 0;
}
