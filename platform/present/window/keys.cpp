// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/window/keys.h"

namespace platform::window {

// Folds SDL's modifier bits into the key table's flags before handing the key on. The Shift, Ctrl
// and Alt masks cover both sides, so left or right counts alike; Caps Lock is dropped.
void KeyTranslator::KeyDown(SDL_Scancode scancode, uint16_t modifiers,
                            std::vector<KeyAction>& actions) {
  // AltGr arrives as KMOD_MODE, not as Alt.
  unsigned mods = ((modifiers & KMOD_SHIFT) != 0 ? pc_keys::kShift : 0) |
                  ((modifiers & KMOD_CTRL) != 0 ? pc_keys::kCtrl : 0) |
                  ((modifiers & KMOD_ALT) != 0 ? pc_keys::kAlt : 0) |
                  ((modifiers & KMOD_NUM) != 0 ? pc_keys::kNumLock : 0);
  keys_.KeyDown(static_cast<pc_keys::Usage>(scancode), mods, actions);
}

}  // namespace platform::window
