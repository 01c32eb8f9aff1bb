// SPDX-License-Identifier: GPL-3.0-or-later
// The show's own program: the terminal, the trace, GIF and frames, and no
// window or video of its own (platform/startup/helpers.h). Each program
// links one such start-up: this one, window_program.cpp or video_program.cpp.
#include "platform/startup/program.h"
#include "platform/startup/startup.h"

namespace platform {

void StartRuntime(int argc, char** argv, std::span<const Text> pictures,
                  std::span<const ChapterRule> chapters) {
  StartProgram(ProgramWays{}, argc, argv, pictures, chapters);
}

}  // namespace platform
