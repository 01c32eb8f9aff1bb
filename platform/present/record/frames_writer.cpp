// SPDX-License-Identifier: GPL-3.0-or-later
// The frames writer: every picture that shows something new as an indexed
// PNG (the palette at 8 bits, the pixels' shape in pHYs), and frames.txt,
// each frame's file, start and length in microseconds, one a line; with the
// subtitles, subtitles.vtt beside it, on the same clock. The set is made in
// a new folder that takes the old one's place once it is whole, so a folder
// never holds frames of two runs.
#include <png.h>

#include <cstdio>
#include <numeric>

#include "platform/present/record/recording.h"

namespace platform::recording {

namespace {

void WriteToOutput(png_structp png, png_bytep bytes, png_size_t n) {
  auto* out = static_cast<OutputFile*>(png_get_io_ptr(png));
  if (!out->Write(bytes, n)) out->Fail();
}

void FlushNothing(png_structp) {}

// libpng's errors (only ever a fault of ours or out of memory) end the
// program; nothing is ever jumped over.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  static_cast<OutputFile*>(png_get_error_ptr(png))->Fail(message);
}

void PngWarning(png_structp, png_const_charp) {}

constexpr char kFrameList[] = "frames.txt";
constexpr char kSubtitles[] = "subtitles.vtt";

// What a set of frames holds: frame-NNNNN.png, the list and the subtitles.
bool InFrameSet(std::string_view name) {
  if (name == kFrameList || name == kSubtitles) return true;
  if (!name.starts_with("frame-") || !name.ends_with(".png")) return false;
  std::string_view number = name.substr(6, name.size() - 10);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

class FramesWriter final : public Writer {
 public:
  FramesWriter(std::unique_ptr<OutputFolder> folder, int width, int height, bool with_subtitles)
      : folder_(std::move(folder)),
        width_(width),
        height_(height),
        with_subtitles_(with_subtitles) {
    // The pixels' shape as a CRT showed the picture at 4:3, as pHYs has
    // it: pixels per unit across and down (6 : 5 at 320 x 200, whose pixels
    // are 5 wide and 6 high).
    int x = 3 * width, y = 4 * height, d = std::gcd(x, y);
    pixels_per_unit_x_ = x / d;
    pixels_per_unit_y_ = y / d;
  }

  void Frame(const Picture& p, int64_t start_us, int64_t end_us) override {
    if (p.width != source_w_ || p.height != source_h_) {
      source_w_ = p.width;
      source_h_ = p.height;
      columns_ = NearestMap(p.width, width_);
      rows_ = NearestMap(p.height, height_);
    }
    indices_.resize(static_cast<std::size_t>(width_) * height_);
    rgb_.resize(indices_.size());
    int used = 0;
    for (int y = 0; y < height_; ++y) {
      std::size_t row = static_cast<std::size_t>(rows_[static_cast<std::size_t>(y)]) * p.width;
      for (int x = 0; x < width_; ++x) {
        std::size_t o = static_cast<std::size_t>(y) * width_ + x;
        indices_[o] =
            p.indices[row + static_cast<std::size_t>(columns_[static_cast<std::size_t>(x)])];
        rgb_[o] = p.colors[indices_[o]];
        used = std::max(used, indices_[o] + 1);
      }
    }
    if (!entries_.empty() && rgb_ == shown_) {  // nothing new to see
      entries_.back().length_us += end_us - start_us;
      return;
    }
    shown_ = rgb_;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", entries_.size() + 1);
    entries_.push_back({name, start_us, end_us - start_us});
    WritePng(name, p, used);
  }

  void Subtitle(const subtitles::Cue& cue) override { cues_.push_back(cue); }

  void Finish() override {
    if (with_subtitles_) {
      OutputFile vtt(folder_->WorkingPath() + "/" + kSubtitles, "the subtitles",
                     {.binary = false, .shown_as = folder_->Shown(kSubtitles)});
      if (!vtt.Open() || !vtt.Write(subtitles::WebVtt(cues_)) || !vtt.Commit()) vtt.Fail();
      bytes_ += vtt.Size();
    }
    OutputFile list(folder_->WorkingPath() + "/" + kFrameList, "the frame list",
                    {.binary = false, .shown_as = folder_->Shown(kFrameList)});
    if (!list.Open()) list.Fail();
    for (const Entry& e : entries_) {
      char line[96];
      int n =
          std::snprintf(line, sizeof line, "%s %lld %lld\n", e.name.c_str(),
                        static_cast<long long>(e.start_us), static_cast<long long>(e.length_us));
      if (!list.Write(line, static_cast<std::size_t>(n))) list.Fail();
    }
    if (!list.Commit()) list.Fail();
    bytes_ += list.Size();
    if (!folder_->Commit()) folder_->Fail();
  }

  int64_t BytesSoFar() const override { return bytes_; }
  int FramesSoFar() const override { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    std::string name;
    int64_t start_us;
    int64_t length_us;
  };

  void WritePng(const std::string& name, const Picture& p, int colors) {
    OutputFile out(folder_->WorkingPath() + "/" + name, "the frame",
                   {.binary = true, .shown_as = folder_->Shown(name)});
    if (!out.Open()) out.Fail();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, PngError, PngWarning);
    png_infop info = png_create_info_struct(png);
    if (png == nullptr || info == nullptr) out.Fail();
    png_set_write_fn(png, &out, WriteToOutput, FlushNothing);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int c = 0; c < colors; ++c) {
      uint32_t rgb = p.colors[static_cast<std::size_t>(c)];
      palette[c] = {static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                    static_cast<png_byte>(rgb)};
    }
    png_set_PLTE(png, info, palette, colors);
    png_set_pHYs(png, info, static_cast<png_uint_32>(pixels_per_unit_x_),
                 static_cast<png_uint_32>(pixels_per_unit_y_), PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < height_; ++y)
      png_write_row(png, &indices_[static_cast<std::size_t>(y) * width_]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (!out.Commit()) out.Fail();
    bytes_ += out.Size();
  }

  std::unique_ptr<OutputFolder> folder_;
  const int width_;
  const int height_;
  int pixels_per_unit_x_ = 1;
  int pixels_per_unit_y_ = 1;
  int source_w_ = 0;
  int source_h_ = 0;
  std::vector<int> columns_, rows_;
  std::vector<uint8_t> indices_;
  std::vector<uint32_t> rgb_, shown_;
  std::vector<Entry> entries_;
  int64_t bytes_ = 0;
  bool with_subtitles_;
  std::vector<subtitles::Cue> cues_;
};

}  // namespace

std::unique_ptr<Writer> MakeFramesWriter(const std::string& folder, int width, int height,
                                         bool with_subtitles) {
  auto set = std::make_unique<OutputFolder>(folder, "the frames", InFrameSet);
  if (!set->Open()) set->Fail();
  return std::make_unique<FramesWriter>(std::move(set), width, height, with_subtitles);
}

}  // namespace platform::recording
