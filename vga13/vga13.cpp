// SPDX-License-Identifier: GPL-3.0-or-later
// Module state, mode switching and the drawing primitives.
#include "vga13/vga13.h"

#include <cstring>

#include "platform/vga.h"

namespace vga13 {

// Holds the module's shared state, switches video modes and draws pixels, lines and rectangles
// through VideoSeg. InitVga13 has to run before drawing, since it points VideoSeg at video memory.
// Coordinates become a 16-bit offset without clipping, so a line past the right edge continues on
// the next row.
uint8_t* VideoSeg = nullptr;
int16_t GraphStatus = StatusOk;

namespace {

constexpr int kVideoMemoryBytes = platform::vga::kVideoMemoryBytes;
constexpr int kRowBytes = 320;

// Fills len bytes from offset on, running round the end of the window.
void FillRun(uint16_t offset, uint32_t len, uint8_t color) {
  while (len > 0) {
    // In a 65,536-byte window, a run of 10 from offset 65530 writes 6 bytes, then the cast below
    // brings the offset to 0 for the other 4.
    uint32_t chunk =
        len < uint32_t(kVideoMemoryBytes - offset) ? len : uint32_t(kVideoMemoryBytes - offset);
    std::memset(VideoSeg + offset, color, chunk);
    offset = static_cast<uint16_t>(offset + chunk);
    len -= chunk;
  }
}

}  // namespace

void InitVga13() {
  GraphStatus = StatusOk;
  CurFont = nullptr;
  FontWidth = 0;
  FontHeight = 0;
  VideoSeg = platform::vga::VideoMemory();
}

void SetMode13() {
  platform::vga::BiosSetMode(platform::vga::kModeGraphics);
  // The mode is read back, so GraphStatus tells whether the switch took effect.
  GraphStatus =
      platform::vga::BiosQueryMode() == platform::vga::kModeGraphics ? StatusOk : StatusNoMode;
}

void SetTextMode() {
  platform::vga::BiosSetMode(platform::vga::kModeText);
}

void ClearScreen(uint8_t color) {
  // Covers the visible bytes only; the rest of the window keeps its contents.
  std::memset(VideoSeg, color, platform::vga::kVisibleBytes);
}

void PutPixel(int16_t x, int16_t y, uint8_t color) {
  VideoSeg[PixelOffset(x, y)] = color;
}

uint8_t GetPixel(int16_t x, int16_t y) {
  return VideoSeg[PixelOffset(x, y)];
}

void HLine(int16_t x, int16_t y, uint16_t len, uint8_t color) {
  FillRun(PixelOffset(x, y), len, color);
}

void VLine(int16_t x, int16_t y, uint16_t len, uint8_t color) {
  uint16_t offset = PixelOffset(x, y);
  for (uint16_t i = 0; i < len; ++i) {
    VideoSeg[offset] = color;
    offset = static_cast<uint16_t>(offset + kRowBytes);
  }
}

void Rectangle(int16_t x, int16_t y, uint16_t w, uint16_t h, uint8_t color, bool filled) {
  // An empty side means an empty rectangle, outline or filled.
  if (w == 0 || h == 0) return;
  if (filled) {
    uint16_t offset = PixelOffset(x, y);
    for (uint16_t row = 0; row < h; ++row) {
      FillRun(offset, w, color);
      offset = static_cast<uint16_t>(offset + kRowBytes);
    }
    return;
  }
  // The last row and column are inclusive: y = 10 with h = 5 ends on row 14.
  auto bottom = static_cast<int16_t>(y + h - 1);
  auto right = static_cast<int16_t>(x + w - 1);
  HLine(x, y, w, color);
  HLine(x, bottom, w, color);
  VLine(x, y, h, color);
  VLine(right, y, h, color);
}

}  // namespace vga13
