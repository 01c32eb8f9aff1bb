// SPDX-License-Identifier: GPL-3.0-or-later
// Image blocks and clipped drawing.
#include <cstring>

#include "vga13/vga13.h"

namespace vga13 {

// Reads the size words at the head of an image block and copies its pixels into video memory.
// PutImage cuts the image to the 320 x 200 screen and passes the visible part to BlitImage, which
// does no clipping of its own.
uint16_t ImageWidth(const Image* img) {
  return static_cast<uint16_t>(img[0] | img[1] << 8);
}

uint16_t ImageHeight(const Image* img) {
  return static_cast<uint16_t>(img[2] | img[3] << 8);
}

void BlitImage(int16_t x, int16_t y, const Image* img, int16_t sx, int16_t sy, int16_t w,
               int16_t h) {
  const int stride = ImageWidth(img);
  // Skips sy whole rows and sx pixels: at width 100, sx 10 and sy 2 start 210 bytes past the
  // header.
  const Image* src = img + kImageHeaderBytes + sy * stride + sx;
  uint16_t dst = PixelOffset(x, y);
  for (int row = 0; row < h; ++row) {
    // A row that runs past the end of the window carries on at its start.
    int first = 65536 - dst < w ? 65536 - dst : w;
    std::memcpy(VideoSeg + dst, src, static_cast<std::size_t>(first));
    if (first < w) std::memcpy(VideoSeg, src + first, static_cast<std::size_t>(w - first));
    src += stride;
    dst = static_cast<uint16_t>(dst + 320);
  }
}

void PutImage(int16_t x, int16_t y, const Image* img) {
  if (img == nullptr) return;
  if (x > 319 || y > 199) return;
  int w = static_cast<int16_t>(ImageWidth(img));
  int h = static_cast<int16_t>(ImageHeight(img));
  int sx = 0, sy = 0, dx = x, dy = y;
  // At x = -10, a 50-wide image keeps w = 40 and starts at source column 10.
  if (dx < 0) {
    w += dx;
    sx = -dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy = -dy;
    dy = 0;
  }
  if (w <= 0 || h <= 0) return;
  if (dx + w > 320) w = 320 - dx;
  if (dy + h > 200) h = 200 - dy;
  BlitImage(static_cast<int16_t>(dx), static_cast<int16_t>(dy), img, static_cast<int16_t>(sx),
            static_cast<int16_t>(sy), static_cast<int16_t>(w), static_cast<int16_t>(h));
}

}  // namespace vga13
