// SPDX-License-Identifier: GPL-3.0-or-later
// One program's share of the ways of showing (platform/startup/helpers.h):
// the show's program and each helper that plays the show give StartRuntime
// their own table of what they have linked; a way a program lacks goes to
// the helper that has it, as soon as the command line is accepted.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/chapters.h"
#include "platform/output_file.h"
#include "platform/present/record/recorder.h"
#include "platform/present/window/window.h"
#include "platform/presenter.h"
#include "platform/text.h"

namespace platform {

using MakeRecorder = std::unique_ptr<Presenter> (*)(std::unique_ptr<OutputFile> out,
                                                    const RecordingOptions& options);
using MakeWindow = std::unique_ptr<Presenter> (*)(const WindowOptions& options, std::string& error);

struct ProgramWays {
  // The window: tikholes-window's.
  MakeWindow make_window = nullptr;
  // The videos: tikholes-video's.
  MakeRecorder make_mp4 = nullptr;
  MakeRecorder make_webm = nullptr;
  // A helper finds the installed pictures from the show's program.
  bool helper = false;
};

// StartRuntime (platform/startup/startup.h) for the program with these ways.
void StartProgram(const ProgramWays& ways, int argc, char** argv, std::span<const Text> pictures,
                  std::span<const ChapterRule> chapters);

}  // namespace platform
