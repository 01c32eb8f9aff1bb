// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the page's keys: any run of key presses as the
// browser hands them over (KeyboardEvent.code, key, modifier bits). Input:
// records of a modifier byte, then code and key, each ended by a 0 byte (or
// the input's end). A key-down gives at most one action, a keystroke from a
// key's text is printable, never a control code, and the page takes only
// keys of a PC position, never one with Alt.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/present/page/keys.h"

using platform::pc_keys::KeyAction;
using platform::pc_keys::KeyTranslator;

namespace {

std::string NextField(const uint8_t* data, std::size_t size, std::size_t& i) {
  std::string field;
  while (i < size && data[i] != 0) field += static_cast<char>(data[i++]);
  if (i < size) ++i;
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyTranslator translator;
  std::vector<KeyAction> actions;
  std::size_t i = 0;
  while (i < size) {
    unsigned modifiers = data[i++] & 0x0F;
    std::string code = NextField(data, size, i);
    std::string key = NextField(data, size, i);
    // The page takes only keys of a PC position, and none with Alt (the
    // browser's menus and history).
    if (platform::page::PageTakesKey(code, modifiers) &&
        (platform::page::UsageOfCode(code) == platform::pc_keys::kUnknown ||
         (modifiers & platform::pc_keys::kAlt) != 0))
      std::abort();
    actions.clear();
    translator.KeyDown(platform::page::UsageOfCode(code), modifiers, actions);
    std::size_t from_key_down = actions.size();
    if (from_key_down > 1) std::abort();
    if (!key.empty()) translator.TextInput(key, actions);
    for (std::size_t k = from_key_down; k < actions.size(); ++k) {
      const KeyAction& a = actions[k];
      if (a.kind != KeyAction::Kind::kBiosKey) std::abort();
      if (a.key.character < 0x20 || a.key.character == 0x7F) std::abort();
    }
  }
  return 0;
}
