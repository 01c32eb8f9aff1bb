// SPDX-License-Identifier: GPL-3.0-or-later
// The recorders: a virtual run written down at the show's own pace, to
// share. An animated GIF (exact colours, at its smallest), a video (MP4 or
// WebM, through FFmpeg's libraries) or a folder of PNG frames. Each ends on
// the text-mode sign-off, held until the run's last key, so a recording
// lasts as long as the run.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/chapters.h"
#include "platform/output_file.h"
#include "platform/presenter.h"
#include "platform/subtitles.h"

namespace platform {

struct RecordingOptions {
  // The picture's size; 0 x 0 for the format's own (GIF, WebP and APNG
  // 640 x 480, video 1440 x 1080, frames 320 x 200).
  int width = 0;
  int height = 0;
  // GIF, WebP, APNG: how many times it plays; 0 for ever.
  int loops = 0;
  // The subtitles, in this language: a video's subtitle track (players can
  // switch it on), the frames' subtitles.vtt, or with subtitles_burn (a GIF)
  // a band under the picture, the picture's pixels above it exact.
  subtitles::Language subtitles = subtitles::Language::kOff;
  bool subtitles_burn = false;
  // An excerpt: only the run's time from from_us up to to_us, counted from
  // from_us.
  int64_t from_us = 0;
  int64_t to_us = std::numeric_limits<int64_t>::max();
  // The run's chapters, as marks in a video (times of the run).
  std::vector<Chapter> chapters;
  // Video: the colours at every pixel (4:4:4) instead of every 2 x 2.
  bool full_chroma = false;
};

// The sizes a recording can have, for --record-size: "640x480" and the like
// ("320x200|640x400|..." lists them).
bool ParseRecordingSize(const std::string& text, int& width, int& height);
std::string RecordingSizes();

// Each records into out (opened) and commits it when the program ends; a
// failed write ends the program with one line and exit code 1.
std::unique_ptr<Presenter> MakeGifRecorder(std::unique_ptr<OutputFile> out,
                                           const RecordingOptions& options = {});
// A lossless animated WebP, and an animated PNG (APNG).
std::unique_ptr<Presenter> MakeWebpRecorder(std::unique_ptr<OutputFile> out,
                                            const RecordingOptions& options = {});
std::unique_ptr<Presenter> MakeApngRecorder(std::unique_ptr<OutputFile> out,
                                            const RecordingOptions& options = {});

// A video, by the name's ending: MP4 (H.264) or WebM (VP9).
std::unique_ptr<Presenter> MakeMp4Recorder(std::unique_ptr<OutputFile> out,
                                           const RecordingOptions& options = {});
std::unique_ptr<Presenter> MakeWebmRecorder(std::unique_ptr<OutputFile> out,
                                            const RecordingOptions& options = {});
// Every frame as a PNG in folder, made when missing, with frames.txt (and
// subtitles.vtt with the subtitles on); the whole set takes the place of an
// earlier one at the end.
std::unique_ptr<Presenter> MakeFramesRecorder(const std::string& folder,
                                              const RecordingOptions& options = {});

// The run's subtitles alone, as a WebVTT file into out (opened), committed
// when the program ends.
std::unique_ptr<Presenter> MakeSubtitlesRecorder(std::unique_ptr<OutputFile> out,
                                                 subtitles::Language language);

}  // namespace platform
