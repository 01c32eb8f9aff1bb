// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/record/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "platform/present/common/screen_pixels.h"
#include "platform/present/common/subtitle_band.h"
#include "platform/present/record/recording.h"
#include "platform/vga.h"

namespace platform {

namespace recording {

void CaptureScreen(int64_t t_us, Picture& out) {
  if (vga::BiosQueryMode() == vga::kModeGraphics) {
    out.width = vga::kScreenWidth;
    out.height = vga::kScreenHeight;
    out.indices.assign(vga::VideoMemory(), vga::VideoMemory() + vga::kVisibleBytes);
    for (int i = 0; i < 256; ++i) {
      auto rgb = vga::DacRgb8(static_cast<uint8_t>(i));
      out.colors[static_cast<std::size_t>(i)] = screen_pixels::Argb(rgb) & 0xFFFFFF;
    }
    return;
  }
  // Text mode: drawn as the window draws it, then each of its sixteen
  // colors given back its number.
  out.width = screen_pixels::kTextWidth;
  out.height = screen_pixels::kTextHeight;
  static std::vector<uint32_t> argb;
  argb.resize(static_cast<std::size_t>(out.width) * out.height);
  screen_pixels::DrawText(vga::TextScreenState(), screen_pixels::CursorShownAt(t_us), argb.data());
  out.colors = {};
  for (int c = 0; c < 16; ++c)
    out.colors[static_cast<std::size_t>(c)] =
        screen_pixels::Argb(vga::TextColorRgb8(static_cast<uint8_t>(c))) & 0xFFFFFF;
  out.indices.resize(argb.size());
  uint32_t last = 0;
  uint8_t last_index = 0;
  for (std::size_t i = 0; i < argb.size(); ++i) {
    uint32_t rgb = argb[i] & 0xFFFFFF;
    if (rgb != last || i == 0) {
      last = rgb;
      last_index = static_cast<uint8_t>(
          std::find(out.colors.begin(), out.colors.begin() + 16, rgb) - out.colors.begin());
    }
    out.indices[i] = last_index;
  }
}

bool Picture::LooksLike(const Picture& other) const {
  if (width != other.width || height != other.height) return false;
  // Mostly the palette is the same, and the numbers are compared at once.
  if (colors == other.colors) return indices == other.indices;
  // Where both pixels have the same number, only the two palettes' entry
  // for it need be compared (once for all such pixels).
  std::array<bool, 256> same{};
  for (std::size_t c = 0; c < same.size(); ++c) same[c] = colors[c] == other.colors[c];
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const uint8_t mine = indices[i], theirs = other.indices[i];
    if (mine == theirs ? !same[mine] : colors[mine] != other.colors[theirs]) return false;
  }
  return true;
}

std::vector<int> NearestMap(int source, int dest) {
  std::vector<int> map(static_cast<std::size_t>(dest));
  for (int o = 0; o < dest; ++o)
    map[static_cast<std::size_t>(o)] =
        std::min(source - 1, static_cast<int>((2LL * o + 1) * source / (2LL * dest)));
  return map;
}

}  // namespace recording

namespace {

using recording::Picture;

// How long a whole run of the show lasts on the virtual clock, the
// progress bar's full length (a run cut short by Esc just ends early).
constexpr int64_t kWholeRunUs = 181'424'285;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::string SizeText(int64_t bytes) {
  char text[32];
  if (bytes < 10'000'000)
    std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((bytes + 500) / 1000));
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Turns the machine's events into a list of pictures with the times they
// show, for a writer; a progress bar on a terminal, a summary line at the
// end.
// Nothing but the recording goes into the recording's own stream (as
// --record - or /dev/stdout): no progress or summary where it is standard
// error. (A recording's console lines are in the recording alone:
// platform/presenter.h.)
struct Streams {
  bool messages = true;
};
Streams StreamsBeside(const OutputFile& out) {
  return {!out.SameFileAs(STDERR_FILENO)};
}

class Recorder final : public Presenter {
 public:
  Recorder(std::unique_ptr<recording::Writer> writer, std::string name,
           const RecordingOptions& options, Streams streams = {})
      : writer_(std::move(writer)),
        name_(std::move(name)),
        streams_(streams),
        progress_(streams.messages && ::isatty(STDERR_FILENO) == 1),
        from_us_(options.from_us),
        to_us_(options.to_us),
        subtitles_(options.subtitles),
        burn_(options.subtitles_burn && options.subtitles != subtitles::Language::kOff) {
    writer_->Marks(MarksOf(options.chapters));
  }

  void WordsShown(const Words& words, int64_t frame_us) override {
    subtitles_.Shown(words, frame_us);
  }
  void WordsMoved(const Words& words, int64_t frame_us) override {
    subtitles_.Moved(words, frame_us);
  }
  void WordsGone(const Words& words, int64_t frame_us) override {
    subtitles_.Gone(words, frame_us);
  }

  void Elapsed(int64_t from_us, int64_t to_us) override {
    PassSubtitles();
    // The text cursor blinks while time passes: a picture for each phase.
    for (int64_t t = from_us; t < to_us;) {
      int64_t next = to_us;
      if (vga::BiosQueryMode() != vga::kModeGraphics)
        next = std::min(to_us, screen_pixels::NextCursorChangeAfter(t));
      Shown(t);
      t = next;
    }
    ShowProgress(to_us);
  }

  void Exiting(int /*code*/) override {
    if (finished_) return;
    finished_ = true;
    int64_t end_us = std::min(clock::NowUs(), to_us_);
    subtitles_.End(end_us);
    PassSubtitles();
    if (pending_) Emit(*pending_, pending_start_us_, std::max(end_us, pending_start_us_));
    if (progress_) std::fputs("\r\x1b[K", stderr);
    if (writer_->FramesSoFar() == 0) {
      std::fprintf(stderr, "tikholes: nothing to record from %s on: the run ends at %s\n",
                   MomentText(from_us_).c_str(), MomentText(clock::NowUs()).c_str());
      std::exit(kExitFailure);
    }
    writer_->Finish();
    if (!streams_.messages) return;
    std::fprintf(stderr, "%s: %.1f s, %d frames, %s\n", name_.c_str(),
                 static_cast<double>(end_us - from_us_) / 1e6, writer_->FramesSoFar(),
                 SizeText(writer_->BytesSoFar()).c_str());
  }

 private:
  // The cues that have ended, to a writer that keeps them, as much of
  // each as falls in the excerpt.
  void PassSubtitles() {
    if (subtitles_.language() == subtitles::Language::kOff) return;
    for (subtitles::Cue cue : subtitles_.TakeEnded()) {
      cue.start_us = std::max(cue.start_us, from_us_) - from_us_;
      cue.end_us = std::min(cue.end_us, to_us_) - from_us_;
      if (cue.end_us > cue.start_us) writer_->Subtitle(cue);
    }
  }

  // The chapters as marks of the excerpt: those that begin in it, and the
  // one it begins in.
  std::vector<recording::Mark> MarksOf(const std::vector<Chapter>& chapters) const {
    std::vector<recording::Mark> marks;
    for (const Chapter& c : chapters) {
      if (c.at_us >= to_us_) break;
      int64_t start_us = std::max<int64_t>(0, c.at_us - from_us_);
      if (!marks.empty() && marks.back().start_us == start_us) marks.pop_back();
      marks.push_back({c.name, start_us});
    }
    return marks;
  }

  // A picture shown over [start_us, end_us) of the run, as much of it as
  // falls in the excerpt.
  void Emit(const Picture& picture, int64_t start_us, int64_t end_us) {
    start_us = std::max(start_us, from_us_);
    end_us = std::min(end_us, to_us_);
    if (end_us > start_us) writer_->Frame(picture, start_us - from_us_, end_us - from_us_);
  }

  // The screen as it is from t_us on.
  void Shown(int64_t t_us) {
    recording::CaptureScreen(t_us, scratch_);
    if (burn_) recording::AddSubtitleBand(scratch_, subtitles_.Now());
    // A change nobody can see (a palette entry no pixel uses) is no picture.
    if (pending_ && scratch_.LooksLike(*pending_)) return;
    if (pending_ && t_us > pending_start_us_) Emit(*pending_, pending_start_us_, t_us);
    if (!pending_ || t_us > pending_start_us_) pending_start_us_ = t_us;
    pending_ = scratch_;
  }

  void ShowProgress(int64_t done_us) {
    if (!progress_) return;
    auto now = std::chrono::steady_clock::now();
    if (now < next_progress_) return;
    next_progress_ = now + kProgressInterval;
    constexpr int kBarWidth = 30;
    int filled = static_cast<int>(std::min<int64_t>(kBarWidth, done_us * kBarWidth / kWholeRunUs));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\r%s [%s] %5.1f of %.1f s, %s\x1b[K", name_.c_str(), bar.c_str(),
                 static_cast<double>(done_us) / 1e6, static_cast<double>(kWholeRunUs) / 1e6,
                 SizeText(writer_->BytesSoFar()).c_str());
  }

  std::unique_ptr<recording::Writer> writer_;
  std::string name_;
  Streams streams_;
  bool progress_;
  std::chrono::steady_clock::time_point next_progress_{};
  bool finished_ = false;
  const int64_t from_us_;
  const int64_t to_us_;
  Picture scratch_;
  std::optional<Picture> pending_;
  int64_t pending_start_us_ = 0;
  subtitles::Follower subtitles_;
  bool burn_;
};

struct Size {
  int width;
  int height;
};
constexpr Size kSizes[] = {{320, 200}, {640, 400}, {640, 480}, {1280, 960}, {1600, 1200}};

std::string NameOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return std::filesystem::path(path).filename().string();
}

}  // namespace

bool ParseRecordingSize(const std::string& text, int& width, int& height) {
  for (Size s : kSizes)
    if (text == std::to_string(s.width) + "x" + std::to_string(s.height)) {
      width = s.width;
      height = s.height;
      return true;
    }
  return false;
}

std::string RecordingSizes() {
  std::string list;
  for (Size s : kSizes) {
    if (!list.empty()) list.append("|");
    list.append(std::to_string(s.width)).append("x").append(std::to_string(s.height));
  }
  return list;
}

namespace {
// The animated pictures: GIF, WebP, APNG.
using MakeAnimationWriter = std::unique_ptr<recording::Writer> (*)(std::unique_ptr<OutputFile>, int,
                                                                   int, int);
std::unique_ptr<Presenter> MakeAnimationRecorder(std::unique_ptr<OutputFile> out,
                                                 const RecordingOptions& options,
                                                 MakeAnimationWriter make) {
  std::string name = NameOf(out->Path());
  Streams streams = StreamsBeside(*out);
  int w = options.width ? options.width : 640;
  int h = options.width ? options.height : 480;
  // The band below the picture, at the picture's scale.
  if (options.subtitles_burn) h += subtitle_band::HeightFor(h);
  return std::make_unique<Recorder>(make(std::move(out), w, h, options.loops), name, options,
                                    streams);
}

}  // namespace

std::unique_ptr<Presenter> MakeGifRecorder(std::unique_ptr<OutputFile> out,
                                           const RecordingOptions& options) {
  return MakeAnimationRecorder(std::move(out), options, recording::MakeGifWriter);
}

std::unique_ptr<Presenter> MakeWebpRecorder(std::unique_ptr<OutputFile> out,
                                            const RecordingOptions& options) {
  return MakeAnimationRecorder(std::move(out), options, recording::MakeWebpWriter);
}

std::unique_ptr<Presenter> MakeApngRecorder(std::unique_ptr<OutputFile> out,
                                            const RecordingOptions& options) {
  return MakeAnimationRecorder(std::move(out), options, recording::MakeApngWriter);
}

std::unique_ptr<Presenter> recording::MakeRecorder(std::unique_ptr<Writer> writer,
                                                   const std::string& target,
                                                   const RecordingOptions& options, bool messages) {
  return std::make_unique<Recorder>(std::move(writer), NameOf(target), options, Streams{messages});
}

bool recording::MessagesBeside(const OutputFile& out) {
  return StreamsBeside(out).messages;
}

std::unique_ptr<Presenter> MakeFramesRecorder(const std::string& folder,
                                              const RecordingOptions& options) {
  int w = options.width ? options.width : 320;
  int h = options.width ? options.height : 200;
  return std::make_unique<Recorder>(
      recording::MakeFramesWriter(folder, w, h, options.subtitles != subtitles::Language::kOff),
      NameOf(folder) + "/", options);
}

}  // namespace platform
