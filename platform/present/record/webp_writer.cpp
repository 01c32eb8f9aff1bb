// SPDX-License-Identifier: GPL-3.0-or-later
// The WebP writer: a lossless animated WebP, by libwebp's animation encoder
// (WebPAnimEncoder), from the same frames and delays as the GIF
// (animation.h). libwebp finds each frame's changed rectangle and whether
// to blend it over the frame before; every frame is coded losslessly, so
// it shows exactly the machine's colours.
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/present/record/animation.h"
#include "platform/present/record/recording.h"

namespace platform::recording {

namespace {

// How hard libwebp tries: the lossless effort (0 to 100) and method (0 to
// 6), measured on the show (tests/bench/recording_bench.sh).
constexpr float kEffort = 75;
constexpr int kMethod = 4;
// Up to this many pixels a frame, every way of coding each frame is tried
// (whole or changed rectangle, blended or not: libwebp's minimize_size) at
// a method more: at 320 x 200 that takes 4.6 % off the show's file, in
// 7.5 s instead of 0.5 s. At 640 x 480 the file is a third of the GIF's
// already.
constexpr int kSmallPixels = 320 * 200;
constexpr int kSmallMethod = 5;

class WebpWriter final : public Writer, private Animation {
 public:
  WebpWriter(std::unique_ptr<OutputFile> out, int width, int height, int loops)
      : Animation(width, height),
        out_(std::move(out)),
        canvas_(static_cast<std::size_t>(width) * height) {
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_) ||
        !WebPPictureInit(&picture_))
      out_->Fail("libwebp is not the version the program was built with");
    options.anim_params.loop_count = loops;
    options.anim_params.bgcolor = 0xFF000000;
    // Key frames only where libwebp finds them shorter: the pictures are
    // never sought in.
    options.kmax = INT_MAX;
    options.kmin = INT_MAX - 1;
    options.allow_mixed = 0;
    const bool small = width * height <= kSmallPixels;
    options.minimize_size = small ? 1 : 0;
    encoder_ = WebPAnimEncoderNew(width, height, &options);
    if (encoder_ == nullptr) out_->Fail("out of memory");
    config_.lossless = 1;
    config_.quality = kEffort;
    config_.method = small ? kSmallMethod : kMethod;
    config_.exact = 1;
    picture_.use_argb = 1;
    picture_.width = width;
    picture_.height = height;
    picture_.argb = canvas_.data();
    picture_.argb_stride = width;
  }
  ~WebpWriter() override { WebPAnimEncoderDelete(encoder_); }

  void Frame(const Picture& picture, int64_t start_us, int64_t end_us) override {
    Add(picture, start_us, end_us);
  }

  void Finish() override {
    Animation::Finish();
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAdd(encoder_, nullptr, Milliseconds(), nullptr) ||
        !WebPAnimEncoderAssemble(encoder_, &data))
      out_->Fail(WebPAnimEncoderGetError(encoder_));
    const bool written = out_->Write(data.bytes, data.size);
    WebPDataClear(&data);
    if (!written || !out_->Commit()) out_->Fail();
  }

  int64_t BytesSoFar() const override { return out_->Size(); }
  int FramesSoFar() const override { return Animation::FramesSoFar(); }

 private:
  int Milliseconds() const { return static_cast<int>(std::min<int64_t>(INT_MAX, shown_cs_ * 10)); }

  void Frame(const AnimationFrame& f) override {
    for (int y = f.y; y < f.y + f.height; ++y)
      for (int x = f.x; x < f.x + f.width; ++x)
        canvas_[static_cast<std::size_t>(y) * Width() + x] =
            0xFF000000u | f.picture->Rgb(f.SourceOf(x, y));
    if (!WebPAnimEncoderAdd(encoder_, &picture_, Milliseconds(), &config_))
      out_->Fail(WebPAnimEncoderGetError(encoder_));
    shown_cs_ += f.delay_cs;
  }

  std::unique_ptr<OutputFile> out_;
  WebPAnimEncoder* encoder_ = nullptr;
  WebPConfig config_;
  WebPPicture picture_;
  std::vector<uint32_t> canvas_;  // ARGB, as libwebp takes it
  int64_t shown_cs_ = 0;          // where the next frame starts
};

}  // namespace

std::unique_ptr<Writer> MakeWebpWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                       int loops) {
  return std::make_unique<WebpWriter>(std::move(out), width, height, loops);
}

}  // namespace platform::recording
