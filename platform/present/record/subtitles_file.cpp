// SPDX-License-Identifier: GPL-3.0-or-later
// The subtitles of a run on their own: a WebVTT file, for a video made some
// other way or a player that takes its subtitles beside the video.
#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/present/record/recorder.h"
#include "platform/present/record/recording.h"

namespace platform {

namespace {

class SubtitlesRecorder final : public Presenter {
 public:
  SubtitlesRecorder(std::unique_ptr<OutputFile> out, subtitles::Language language)
      : out_(std::move(out)), follower_(language), messages_(recording::MessagesBeside(*out_)) {}

  void WordsShown(const Words& words, int64_t frame_us) override {
    follower_.Shown(words, frame_us);
  }
  void WordsMoved(const Words& words, int64_t frame_us) override {
    follower_.Moved(words, frame_us);
  }
  void WordsGone(const Words& words, int64_t frame_us) override { follower_.Gone(words, frame_us); }

  void Exiting(int /*code*/) override {
    if (done_) return;
    done_ = true;
    const int64_t end_us = clock::NowUs();
    follower_.End(end_us);
    const std::vector<subtitles::Cue> cues = follower_.TakeEnded();
    const std::string vtt = subtitles::WebVtt(cues);
    if (!out_->Write(vtt.data(), vtt.size()) || !out_->Commit()) out_->Fail();
    if (!messages_) return;
    std::fprintf(stderr, "%s: %.1f s, %zu subtitles\n", out_->Path().c_str(),
                 static_cast<double>(end_us) / 1e6, cues.size());
  }

 private:
  std::unique_ptr<OutputFile> out_;
  subtitles::Follower follower_;
  bool messages_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<Presenter> MakeSubtitlesRecorder(std::unique_ptr<OutputFile> out,
                                                 subtitles::Language language) {
  return std::make_unique<SubtitlesRecorder>(std::move(out), language);
}

}  // namespace platform
