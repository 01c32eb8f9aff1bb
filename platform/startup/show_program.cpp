// SPDX-License-Identifier: GPL-3.0-or-later
// The show's own program: the terminal, the trace, GIF and frames, and no
// window or video of its own. A helper program (window_program.cpp,
// video_program.cpp) defines StartRuntime in an object file of its own, so
// that the linker never takes this one from the library.
#include "platform/startup/program.h"
#include "platform/startup/startup.h"

namespace platform {

void StartRuntime(int argc, char** argv, std::span<const Text> pictures) {
  StartProgram(ProgramWays{}, argc, argv, pictures);
}

}  // namespace platform
