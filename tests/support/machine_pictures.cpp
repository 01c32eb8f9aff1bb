// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/machine_pictures.h"

#include <cmath>
#include <cstring>

#include "platform/present/common/scaler.h"
#include "platform/present/common/screen_pixels.h"
#include "platform/vga.h"
#include "tests/support/captured_show.h"

namespace tikholes_test {

namespace {

namespace screen_pixels = platform::screen_pixels;
namespace vga = platform::vga;

// Each picture taken as a record: its moment's index, its size, its pixels.
struct PictureHeader {
  uint32_t index;
  int32_t width;
  int32_t height;
};

}  // namespace

// Reads the video memory and mode of the calling process, so it tells of the show only when called
// inside the show's own process, as the capture callbacks do. In graphics mode t_us has no effect.
RgbPicture TakePicture(int64_t t_us) {
  RgbPicture p;
  std::vector<uint32_t> argb;
  if (vga::BiosQueryMode() == vga::kModeGraphics) {
    p.width = vga::kScreenWidth;
    p.height = vga::kScreenHeight;
    argb.resize(vga::kVisibleBytes);
    screen_pixels::DrawGraphics(vga::VideoMemory(), argb.data());
  } else {
    p.width = screen_pixels::kTextWidth;
    p.height = screen_pixels::kTextHeight;
    argb.resize(static_cast<std::size_t>(p.width) * p.height);
    screen_pixels::DrawText(vga::TextScreenState(), screen_pixels::CursorShownAt(t_us),
                            argb.data());
  }
  // Each value holds red in bits 16-23, green in 8-15 and blue in 0-7; the casts keep the low 8
  // bits, so the top byte is dropped.
  for (uint32_t c : argb) {
    p.rgb.push_back(static_cast<uint8_t>(c >> 16));
    p.rgb.push_back(static_cast<uint8_t>(c >> 8));
    p.rgb.push_back(static_cast<uint8_t>(c));
  }
  return p;
}

std::vector<RgbPicture> MachinePicturesAt(const std::vector<int64_t>& moments_us) {
  // The screen whenever time passes over one of the moments.
  const auto bytes =
      CaptureShow([&moments_us](const platform::Stretch& s, const CaptureWrite& write) {
        // One stretch can cover several moments or none. Its end is exclusive, so a moment on the
        // border of two adjoining stretches is taken once, in the later one.
        for (std::size_t i = 0; i < moments_us.size(); ++i)
          if (moments_us[i] >= s.from_us && moments_us[i] < s.to_us) {
            const RgbPicture p = TakePicture(moments_us[i]);
            // The index goes along because records come in the order time passes, which need not
            // be the order of moments_us.
            const PictureHeader header{static_cast<uint32_t>(i), p.width, p.height};
            write(&header, sizeof header);
            write(p.rgb.data(), p.rgb.size());
          }
        return true;
      });
  if (!bytes) return {};
  // One slot per moment: a moment the run never reached keeps an empty 0 x 0 picture, and the
  // others stay at their own index.
  std::vector<RgbPicture> pictures(moments_us.size());
  for (std::size_t at = 0; at + sizeof(PictureHeader) <= bytes->size();) {
    PictureHeader header;
    std::memcpy(&header, bytes->data() + at, sizeof header);
    at += sizeof header;
    const std::size_t size = static_cast<std::size_t>(header.width) * header.height * 3;
    // The pixel count comes from the header, so it is checked against the bytes left before
    // anything is copied; one bad or cut-off record gives up all the pictures.
    if (header.index >= pictures.size() || at + size > bytes->size()) return {};
    const auto* rgb = reinterpret_cast<const uint8_t*>(bytes->data() + at);
    pictures[header.index] = {header.width, header.height, {rgb, rgb + size}};
    at += size;
  }
  return pictures;
}

RgbPicture ScaledNearest(const RgbPicture& p, int width, int height) {
  RgbPicture out{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The centre of output pixel x is (x + 1/2) * p.width / width, doubled above and below to
      // stay in whole numbers. From 320 to 640 wide, x = 1 gives 960 / 1280 = 0, x = 2 gives 1600
      // / 1280 = 1, and the last, x = 639, gives 319, still inside the source. The 64-bit product
      // leaves room for large sizes.
      int sx = static_cast<int>((2LL * x + 1) * p.width / (2LL * width));
      int sy = static_cast<int>((2LL * y + 1) * p.height / (2LL * height));
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            p.rgb[(static_cast<std::size_t>(sy) * p.width + sx) * 3 + c];
    }
  return out;
}

RgbPicture ScaledSharp(const RgbPicture& p, int width, int height) {
  std::vector<uint32_t> argb(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | uint32_t{p.rgb[3 * i]} << 16 | uint32_t{p.rgb[3 * i + 1]} << 8 |
              p.rgb[3 * i + 2];
  platform::scaling::Scaler scaler;
  // The last two arguments are the whole-number factors that fit, at least 1: 320 to 800 wide
  // gives 2.
  scaler.Configure(p.width, p.height, width, height, platform::scaling::ScaleMode::kSharp,
                   std::max(1, width / p.width), std::max(1, height / p.height));
  std::vector<uint32_t> scaled(static_cast<std::size_t>(width) * height);
  std::vector<platform::scaling::RowSpan> redone;
  scaler.Scale(argb.data(), {}, scaled.data(), redone);
  RgbPicture out{width, height, {}};
  for (uint32_t c : scaled) {
    out.rgb.push_back(static_cast<uint8_t>(c >> 16));
    out.rgb.push_back(static_cast<uint8_t>(c >> 8));
    out.rgb.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

double Psnr(const RgbPicture& a, const RgbPicture& b) {
  double sum = 0;
  // The loop stops at the shorter picture, but the mean is taken over a's size, so the result
  // means something only for equal sizes.
  for (std::size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) {
    double d = static_cast<double>(a.rgb[i]) - static_cast<double>(b.rgb[i]);
    sum += d * d;
  }
  double mse = sum / static_cast<double>(std::max<std::size_t>(1, a.rgb.size()));
  // Equal pictures would divide by zero, so they get 99 dB. A mean squared error of 1 gives about
  // 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tikholes_test
