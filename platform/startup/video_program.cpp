// SPDX-License-Identifier: GPL-3.0-or-later
// tikholes-video: the show recorded to MP4 or WebM (FFmpeg's libraries),
// started by the show's program for a --record that names a video.
#include "platform/present/record/recorder.h"
#include "platform/startup/program.h"
#include "platform/startup/startup.h"

namespace platform {

void StartRuntime(int argc, char** argv, std::span<const Text> pictures,
                  std::span<const ChapterRule> chapters) {
  StartProgram({.make_mp4 = MakeMp4Recorder, .make_webm = MakeWebmRecorder, .helper = true}, argc,
               argv, pictures, chapters);
}

}  // namespace platform
