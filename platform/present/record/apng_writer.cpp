// SPDX-License-Identifier: GPL-3.0-or-later
// The APNG writer: an animated PNG from the same frames and delays as the
// GIF (animation.h), every pixel exact.
//
// Debian's libpng has no APNG, so libpng codes each frame as a PNG of its
// own (deflated, its rows unfiltered) and the writer moves the frame's
// image data into the animation's chunks itself: the first frame is the
// PNG's default image (IDAT), each later one a frame control chunk (fcTL)
// and frame data (fdAT) for the rectangle that changed. The count of
// frames comes first in the file (acTL), so the coded frames wait in
// memory until the run ends.
//
// One palette serves a whole PNG, and the show changes its palette all
// the time (2,326 colours in all), so the pixels are RGBA: a frame either
// replaces its rectangle, or is blended over the one before with the
// pixels that stay the same transparent, whichever deflates shorter.
// Frames are coded on worker threads.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

#include "platform/present/record/animation.h"
#include "platform/present/record/ordered_work.h"
#include "platform/present/record/recording.h"

namespace platform::recording {

namespace {

constexpr int kMostThreads = 8;
constexpr std::size_t kMostWaiting = 2 * kMostThreads;

// fcTL's dispose_op and blend_op.
constexpr uint8_t kDisposeNone = 0;
constexpr uint8_t kBlendSource = 0, kBlendOver = 1;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A chunk: length, type, data, CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, std::string_view type, const uint8_t* data,
              std::size_t n) {
  Put32(out, static_cast<uint32_t>(n));
  const std::size_t from = out.size();
  out.insert(out.end(), type.begin(), type.end());
  if (n > 0) out.insert(out.end(), data, data + n);
  Put32(out,
        static_cast<uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}
void PutChunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
  PutChunk(out, type, data.data(), data.size());
}

void AppendPng(png_structp png, png_bytep bytes, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + n);
}
void FlushNothing(png_structp) {}
// libpng's errors are only ever a fault of ours or out of memory.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  static_cast<OutputFile*>(png_get_error_ptr(png))->Fail(message);
}
void PngWarning(png_structp, png_const_charp) {}

// The image data (the IDAT chunks' contents, one zlib stream) libpng makes
// of width x height RGBA pixels.
std::vector<uint8_t> ImageData(const std::vector<uint8_t>& rgba, int width, int height,
                               OutputFile* errors) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, PngError, PngWarning);
  png_infop info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr) errors->Fail("out of memory");
  png_set_write_fn(png, &file, AppendPng, FlushNothing);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 9);
  // Unfiltered rows deflate shortest: the pixels are flat areas and
  // repeated blocks, which deflate finds as they are, and which differences
  // from the pixel to the left or above only break up (on the show, 17 %
  // shorter at 320 x 200 and 8 % at 640 x 480 than libpng's choice per row).
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, &rgba[static_cast<std::size_t>(y) * width * 4]);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // The PNG's chunks after its signature: keep what the IDATs hold.
  std::vector<uint8_t> data;
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const uint32_t n = static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 |
                       file[at + 2] << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
      data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  file.begin() + static_cast<std::ptrdiff_t>(at + 8 + n));
    at += 12 + n;
  }
  return data;
}

// One frame's rectangle, as the writer hands it to a worker.
struct FrameJob {
  int x = 0, y = 0, width = 0, height = 0;
  int64_t delay_cs = 0;
  std::vector<uint32_t> rgb;  // each pixel's colour
  std::vector<uint8_t> kept;  // 1 where it already shows it
  bool any_kept = false;
  bool first = false;
};

struct CodedFrame {
  int x = 0, y = 0, width = 0, height = 0;
  int64_t delay_cs = 0;
  uint8_t blend = kBlendSource;
  std::vector<uint8_t> data;
};

CodedFrame CodeFrame(const FrameJob& job, OutputFile* errors) {
  CodedFrame coded{job.x, job.y, job.width, job.height, job.delay_cs, kBlendSource, {}};
  std::vector<uint8_t> rgba(job.rgb.size() * 4);
  for (bool over : {false, true}) {
    if (over && !job.any_kept) break;
    for (std::size_t i = 0; i < job.rgb.size(); ++i) {
      const bool clear = over && job.kept[i];
      rgba[4 * i] = clear ? 0 : static_cast<uint8_t>(job.rgb[i] >> 16);
      rgba[4 * i + 1] = clear ? 0 : static_cast<uint8_t>(job.rgb[i] >> 8);
      rgba[4 * i + 2] = clear ? 0 : static_cast<uint8_t>(job.rgb[i]);
      rgba[4 * i + 3] = clear ? 0 : 255;
    }
    std::vector<uint8_t> data = ImageData(rgba, job.width, job.height, errors);
    if (coded.data.empty() || data.size() < coded.data.size()) {
      coded.data = std::move(data);
      coded.blend = over ? kBlendOver : kBlendSource;
    }
  }
  return coded;
}

class ApngWriter final : public Writer, private Animation {
 public:
  ApngWriter(std::unique_ptr<OutputFile> out, int width, int height, int loops)
      : Animation(width, height),
        out_(std::move(out)),
        loops_(loops),
        work_(WorkerThreads(kMostThreads)) {}

  void Frame(const Picture& picture, int64_t start_us, int64_t end_us) override {
    Add(picture, start_us, end_us);
  }

  void Finish() override {
    Animation::Finish();
    while (auto frame = work_.Take(true)) Keep(std::move(*frame));
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> chunk;
    Put32(chunk, static_cast<uint32_t>(Width()));
    Put32(chunk, static_cast<uint32_t>(Height()));
    chunk.insert(chunk.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
    PutChunk(file, "IHDR", chunk);
    // The pixels' shape as a CRT showed the picture at 4:3: pixels per
    // unit across and down (6 : 5 at 320 x 200).
    chunk.clear();
    const int across = 3 * Width(), down = 4 * Height(), d = std::gcd(across, down);
    Put32(chunk, static_cast<uint32_t>(across / d));
    Put32(chunk, static_cast<uint32_t>(down / d));
    chunk.push_back(PNG_RESOLUTION_UNKNOWN);
    PutChunk(file, "pHYs", chunk);
    chunk.clear();
    Put32(chunk, static_cast<uint32_t>(frames_.size()));
    Put32(chunk, static_cast<uint32_t>(loops_));
    PutChunk(file, "acTL", chunk);
    Write(file);
    uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const CodedFrame& f = frames_[i];
      file.clear();
      chunk.clear();
      Put32(chunk, sequence++);
      Put32(chunk, static_cast<uint32_t>(f.width));
      Put32(chunk, static_cast<uint32_t>(f.height));
      Put32(chunk, static_cast<uint32_t>(f.x));
      Put32(chunk, static_cast<uint32_t>(f.y));
      Put16(chunk, static_cast<uint32_t>(std::min<int64_t>(f.delay_cs, 65535)));
      Put16(chunk, 100);
      chunk.insert(chunk.end(), {kDisposeNone, f.blend});
      PutChunk(file, "fcTL", chunk);
      if (i == 0) {
        PutChunk(file, "IDAT", f.data);
      } else {
        chunk.clear();
        Put32(chunk, sequence++);
        chunk.insert(chunk.end(), f.data.begin(), f.data.end());
        PutChunk(file, "fdAT", chunk);
      }
      Write(file);
    }
    file.clear();
    PutChunk(file, "IEND", nullptr, 0);
    Write(file);
    frames_.clear();
    kept_bytes_ = 0;
    if (!out_->Commit()) out_->Fail();
  }

  int64_t BytesSoFar() const override { return out_->Size() + kept_bytes_; }
  int FramesSoFar() const override { return Animation::FramesSoFar(); }

 private:
  void Write(const std::vector<uint8_t>& bytes) {
    if (!out_->Write(bytes.data(), bytes.size())) out_->Fail();
  }

  void Keep(CodedFrame&& frame) {
    kept_bytes_ += static_cast<int64_t>(frame.data.size());
    frames_.push_back(std::move(frame));
  }

  void Frame(const AnimationFrame& f) override {
    FrameJob job;
    job.x = f.x;
    job.y = f.y;
    job.width = f.width;
    job.height = f.height;
    job.delay_cs = f.delay_cs;
    job.first = frames_given_++ == 0;
    job.rgb.resize(static_cast<std::size_t>(f.width) * f.height);
    job.kept = *f.kept;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        job.rgb[static_cast<std::size_t>(y) * f.width + x] =
            f.picture->Rgb(f.SourceOf(f.x + x, f.y + y));
    job.any_kept = !job.first && std::find(job.kept.begin(), job.kept.end(), 1) != job.kept.end();
    work_.Give([job = std::move(job), errors = out_.get()] { return CodeFrame(job, errors); });
    while (auto frame = work_.Take(work_.Untaken() > kMostWaiting)) Keep(std::move(*frame));
  }

  std::unique_ptr<OutputFile> out_;
  const int loops_;
  int frames_given_ = 0;
  std::vector<CodedFrame> frames_;
  int64_t kept_bytes_ = 0;
  OrderedWork<CodedFrame> work_;
};

}  // namespace

std::unique_ptr<Writer> MakeApngWriter(std::unique_ptr<OutputFile> out, int width, int height,
                                       int loops) {
  return std::make_unique<ApngWriter>(std::move(out), width, height, loops);
}

}  // namespace platform::recording
