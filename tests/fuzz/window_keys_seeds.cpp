// SPDX-License-Identifier: GPL-3.0-or-later
// Writes seeds for window_keys_fuzz into the directory given: typing with a
// Russian layout, Ctrl and Alt with letters, the keypad with and without Num
// Lock, the window's own keys, Ctrl+Break, and text SDL sends unasked.
#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/pcx_builder.h"

namespace {

// One key-down record.
std::string Down(SDL_Scancode sc, uint16_t modifiers = KMOD_NONE) {
  std::string r;
  r += static_cast<char>(((sc >> 1) & 0x80));
  r += static_cast<char>(sc & 0xFF);
  r += static_cast<char>(modifiers & 0xFF);
  r += static_cast<char>(modifiers >> 8);
  return r;
}

// One text-input record (up to 15 bytes).
std::string Text(std::string_view utf8) {
  std::string r(1, static_cast<char>(1 | (utf8.size() << 1)));
  r += utf8;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_keys_seeds DIRECTORY\n");
    return 2;
  }
  std::vector<std::pair<const char*, std::string>> seeds = {
      {"typing", Down(SDL_SCANCODE_H) + Text("h") + Down(SDL_SCANCODE_I) + Text("i")},
      {"russian", Down(SDL_SCANCODE_F) + Text("а") + Down(SDL_SCANCODE_GRAVE) + Text("ё")},
      {"ctrl-alt", Down(SDL_SCANCODE_C, KMOD_LCTRL) + Text("c") + Down(SDL_SCANCODE_Q, KMOD_LALT) +
                       Down(SDL_SCANCODE_2, KMOD_RCTRL)},
      {"keypad", Down(SDL_SCANCODE_KP_7, KMOD_NUM) + Text("7") + Down(SDL_SCANCODE_KP_7) +
                     Down(SDL_SCANCODE_KP_ENTER, KMOD_LALT)},
      {"window-keys", Down(SDL_SCANCODE_F11) + Down(SDL_SCANCODE_F12) +
                          Down(SDL_SCANCODE_PAUSE, KMOD_LCTRL) + Down(SDL_SCANCODE_PAUSE)},
      {"extended", Down(SDL_SCANCODE_UP) + Down(SDL_SCANCODE_F1, KMOD_LSHIFT) +
                       Down(SDL_SCANCODE_TAB, KMOD_LALT) + Down(SDL_SCANCODE_ESCAPE)},
      {"text-alone", Text("Жё€\xff\xc0") + Text("\x1b\x7f")},
  };
  for (const auto& [name, contents] : seeds)
    tikholes_test::WriteFile(std::string(argv[1]) + "/" + name, contents);
  return 0;
}
