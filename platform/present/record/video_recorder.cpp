// SPDX-License-Identifier: GPL-3.0-or-later
// The video recorders, apart from the others: they alone need FFmpeg's
// libraries (tikholes_video, linked by the video program only).
#include "platform/present/record/recorder.h"
#include "platform/present/record/recording.h"

namespace platform {

namespace {

std::unique_ptr<Presenter> MakeVideoRecorder(std::unique_ptr<OutputFile> out,
                                             const RecordingOptions& options, bool webm) {
  // Both are read here because the call below moves out into the writer, leaving this pointer
  // null.
  const std::string target = out->Path();
  const bool messages = recording::MessagesBeside(*out);
  // Width alone decides for both: 0 gives 1440 x 1080 even if a height was set, while 640 with 480
  // is taken as is.
  int w = options.width ? options.width : 1440;
  int h = options.width ? options.height : 1080;
  // The subtitle language is needed twice: here it makes the writer add a track, and in options it
  // makes the recorder collect the cues that fill it.
  recording::VideoFormat format{
      .webm = webm, .full_chroma = options.full_chroma, .subtitles = options.subtitles};
  return recording::MakeRecorder(recording::MakeVideoWriter(std::move(out), w, h, format), target,
                                 options, messages);
}

}  // namespace

std::unique_ptr<Presenter> MakeMp4Recorder(std::unique_ptr<OutputFile> out,
                                           const RecordingOptions& options) {
  return MakeVideoRecorder(std::move(out), options, false);
}

std::unique_ptr<Presenter> MakeWebmRecorder(std::unique_ptr<OutputFile> out,
                                            const RecordingOptions& options) {
  // The true picks WebM, and with it VP9 and WebVTT cues.
  return MakeVideoRecorder(std::move(out), options, true);
}

}  // namespace platform
