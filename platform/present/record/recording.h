// SPDX-License-Identifier: GPL-3.0-or-later
// What the recorders share: the machine's screen captured as a paletted
// picture at its own size, scaled the nearest way to a recording's size, and
// the interface through which a recorder's writer receives the run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.h"
#include "platform/present/record/recorder.h"
#include "platform/presenter.h"
#include "platform/subtitles.h"

namespace platform::recording {

// The screen as it shows: 320 x 200 graphics through the DAC, or the 80 x 25
// text screen drawn in the window's 8 x 16 font at 640 x 400 (cursor
// included), as palette indices and the colors they stand for.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;
  std::array<uint32_t, 256> colors{};  // 0xRRGGBB
  bool operator==(const Picture&) const = default;
  uint32_t Rgb(std::size_t i) const { return colors[indices[i]]; }
  // The same on screen (the indices may differ where the colors agree).
  bool LooksLike(const Picture& other) const;
};

// The machine's screen at time t_us (which decides the text cursor's blink).
void CaptureScreen(int64_t t_us, Picture& out);

// For each of dest output positions, the source position under its centre
// (as the window's nearest scaling picks it).
std::vector<int> NearestMap(int source, int dest);

// A chapter mark: its title and where it starts (microseconds of the
// recording).
struct Mark {
  std::string title;
  int64_t start_us = 0;
};

// The recording's frames, in order, each with the time it is shown from and
// the time the next one replaces it (microseconds of virtual time).
class Writer {
 public:
  virtual ~Writer() = default;
  // The recording's chapters, before its first frame; a format without
  // chapters ignores them.
  virtual void Marks(std::vector<Mark> /*marks*/) {}
  virtual void Frame(const Picture& picture, int64_t start_us, int64_t end_us) = 0;
  // A subtitle that has ended, in order (given only to a writer made with
  // subtitles; frames and cues come each in their own order).
  virtual void Subtitle(const subtitles::Cue& /*cue*/) {}
  // Completes and commits the output; a failure ends the program.
  virtual void Finish() = 0;
  // For the progress bar and the summary.
  virtual int64_t BytesSoFar() const = 0;
  virtual int FramesSoFar() const = 0;
};

// The presenter that records the run through writer, naming target (a file
// or a folder) in its progress and summary, which go to standard error when
// messages is set: unless that is the recording's own stream, as
// MessagesBeside(out) tells before out is handed to the writer.
std::unique_ptr<Presenter> MakeRecorder(std::unique_ptr<Writer> writer, const std::string& target,
                                        const RecordingOptions& options, bool messages = true);
bool MessagesBeside(const OutputFile& out);

// The writers, each into out (opened), its pictures at width x height.
std::unique_ptr<Writer> MakeGifWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                      int loops);
std::unique_ptr<Writer> MakeWebpWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                       int loops);
std::unique_ptr<Writer> MakeApngWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                       int loops);
// A video: an MP4 (H.264) or a WebM (VP9), its colours at half the
// resolution (yuv420p, which every player takes) or, with full_chroma, at
// every pixel (yuv444p); with a subtitle track in the language unless it is
// off (MP4: mov_text, WebM: WebVTT).
struct VideoFormat {
  bool webm = false;
  bool full_chroma = false;
  subtitles::Language subtitles = subtitles::Language::kOff;
};
std::unique_ptr<Writer> MakeVideoWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                        const VideoFormat& format);
// The frames go into folder (made when missing), a whole new set at once;
// with_subtitles, their subtitles into its subtitles.vtt.
std::unique_ptr<Writer> MakeFramesWriter(const std::string& folder, int width, int height,
                                         bool with_subtitles = false);

// A band under the picture with the subtitle in it: the picture a fifth
// taller, its pixels above the band as they were; the text in the lightest
// of its colours on the darkest.
void AddSubtitleBand(Picture& picture, std::string_view subtitle);

}  // namespace platform::recording
