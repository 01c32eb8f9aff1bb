// SPDX-License-Identifier: GPL-3.0-or-later
// tikholes-window: the show in a desktop window (SDL2, X11), started by the
// show's program when a window may show. It falls back to the terminal as
// the show's program would.
#include "platform/present/window/window.h"
#include "platform/startup/program.h"
#include "platform/startup/startup.h"

namespace platform {

void StartRuntime(int argc, char** argv, std::span<const Text> pictures,
                  std::span<const ChapterRule> chapters) {
  StartProgram({.make_window = MakeWindowPresenter, .helper = true}, argc, argv, pictures,
               chapters);
}

}  // namespace platform
