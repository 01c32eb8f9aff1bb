/*
 * Turns the VGA screen into GIF frames through giflib, holding back one picture until its length
 * is known. Elapsed compares the live screen with the held picture and writes the held one out
 * when a different one appears. Emit stores just the rectangle that differs from the last written
 * frame, so frames must go out in order. Finish writes the last held picture, closes the GIF and
 * then commits the output file.
 */
#include "platform/present/recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "platform/output_file.h"
#include "platform/vga.h"

namespace platform {

namespace {

constexpr int kWidth = vga::kScreenWidth;
constexpr int kHeight = vga::kScreenHeight;
// Frames sit on a grid of 2 centiseconds: browsers slow down shorter delays.
constexpr int64_t kFrameGridUs = 20'000;

using Rgb = std::array<uint8_t, 3>;

struct Screen {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight, 0);
  std::array<uint8_t, vga::kDacBytes> dac{};
  bool operator==(const Screen&) const = default;
  // A pixel is an index into the DAC's triples: pixel 5 reads bytes 15, 16 and 17, each widened
  // from 6 bits to 8.
  Rgb Color(int i) const {
    const uint8_t* e = &dac[static_cast<std::size_t>(pixels[static_cast<std::size_t>(i)]) * 3];
    return {vga::Dac6To8(e[0]), vga::Dac6To8(e[1]), vga::Dac6To8(e[2])};
  }
};

Screen Capture() {
  Screen s;
  std::copy(vga::Window(), vga::Window() + kWidth * kHeight, s.pixels.begin());
  s.dac = vga::Dac();
  return s;
}

class GifRecorder final : public Presenter {
 public:
  GifRecorder(GifFileType* gif, std::unique_ptr<OutputFile> out)
      : gif_(gif), out_(std::move(out)) {}
  ~GifRecorder() override { Finish(); }

  void ModeSet(uint8_t mode) override { graphics_ = mode == vga::kModeGraphics; }

  void Elapsed(int64_t from_us, int64_t to_us) override {
    // Time spent outside graphics mode is not seen here; if graphics resume, the held picture's
    // duration stretches over the gap.
    if (gif_ == nullptr || !graphics_) return;
    Screen now = Capture();
    if (!pending_ || !(now == *pending_)) {
      // The state shown from from_us on: the frame before ends there.
      int64_t at = Grid(from_us);
      // A picture replaced within its own grid step is dropped: with starts at 31,000 and 45,000
      // us both round to step 2, so the later one takes over that start.
      if (pending_ && at > pending_start_) {
        Emit(*pending_, pending_start_, at);
        pending_start_ = at;
      } else if (!pending_) {
        pending_start_ = at;
      }
      pending_ = std::move(now);
    }
    pending_end_ = to_us;
  }

  void Exiting(int /*code*/) override { Finish(); }

 private:
  // Rounds to the nearest step: 29,999 us gives 1 and 30,000 gives 2. Absolute times are rounded,
  // not durations, so errors do not add up over a long run.
  static int64_t Grid(int64_t t_us) { return (t_us + kFrameGridUs / 2) / kFrameGridUs; }

  // One frame from grid step `from` to `to`: the rectangle whose colours
  // changed since the last frame, with its own colour table.
  void Emit(const Screen& s, int64_t from, int64_t to) {
    int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        int i = y * kWidth + x;
        // Colours are compared, not indices, because a palette change alone can alter the picture.
        // With no frame written yet, every pixel counts as changed.
        if (shown_ && s.Color(i) == shown_->Color(i)) continue;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    int delay_cs = static_cast<int>((to - from) * (kFrameGridUs / 10'000));
    // A GIF delay needs an image to belong to, so one unchanged corner pixel is redrawn to carry
    // it.
    if (x1 < 0) {  // nothing changed on screen: the last frame lasts longer
      x0 = y0 = x1 = y1 = 0;
    }
    GraphicsControlBlock gcb{};
    // Earlier frames must stay on the canvas, since each rectangle covers only what changed.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.DelayTime = delay_cs;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    GifColorType colors[256];
    // The table keeps DAC order, so the screen's bytes serve as colour indices unchanged.
    for (int c = 0; c < 256; ++c) {
      const uint8_t* e = &s.dac[static_cast<std::size_t>(c) * 3];
      colors[c] = {vga::Dac6To8(e[0]), vga::Dac6To8(e[1]), vga::Dac6To8(e[2])};
    }
    ColorMapObject* map = GifMakeMapObject(256, colors);
    int w = x1 - x0 + 1, h = y1 - y0 + 1;
    EGifPutImageDesc(gif_, x0, y0, w, h, false, map);
    std::vector<GifPixelType> line(static_cast<std::size_t>(w));
    for (int y = y0; y <= y1; ++y) {
      std::copy_n(&s.pixels[static_cast<std::size_t>(y * kWidth + x0)], w, line.begin());
      EGifPutLine(gif_, line.data(), w);
    }
    GifFreeMapObject(map);
    shown_ = s;
  }

  void Finish() {
    // Both Exiting and the destructor come here; the null pointer makes the second call do
    // nothing.
    if (gif_ == nullptr) return;
    if (pending_) {
      // The last picture gets at least one step, even if it appeared just before the end.
      int64_t end = std::max(Grid(pending_end_), pending_start_ + 1);
      Emit(*pending_, pending_start_, end);
    }
    int error = 0;
    // Closing still writes the GIF's trailer through out_, so it has to come before the commit.
    EGifCloseFile(gif_, &error);
    gif_ = nullptr;
    if (!out_->Commit()) out_->Fail();
  }

  GifFileType* gif_;
  std::unique_ptr<OutputFile> out_;
  bool graphics_ = false;
  std::optional<Screen> pending_;
  int64_t pending_start_ = 0;
  int64_t pending_end_ = 0;
  std::optional<Screen> shown_;
};

// giflib's output: every write checked; a failed one ends the program.
int WriteToOutput(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* out = static_cast<OutputFile*>(gif->UserData);
  if (!out->Write(bytes, static_cast<std::size_t>(n))) out->Fail();
  return n;
}

}  // namespace

std::unique_ptr<Presenter> MakeGifRecorder(std::unique_ptr<OutputFile> out) {
  int gif_error = 0;
  // giflib keeps this raw pointer as UserData; it stays valid when the unique_ptr moves into the
  // recorder.
  GifFileType* gif = EGifOpen(out.get(), WriteToOutput, &gif_error);
  if (gif == nullptr) {
    std::fprintf(stderr, "tikholes: cannot record: %s\n", GifErrorString(gif_error));
    std::exit(kExitFailure);
  }
  // Frame delays need GIF89a, and the version must be set before the screen descriptor writes the
  // header.
  EGifSetGifVersion(gif, true);
  GifColorType black[2] = {{0, 0, 0}, {0, 0, 0}};
  ColorMapObject* global = GifMakeMapObject(2, black);
  EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, global);
  GifFreeMapObject(global);
  // No looping extension: the show is a story with an end, played once.
  return std::make_unique<GifRecorder>(gif, std::move(out));
}

}  // namespace platform
