// SPDX-License-Identifier: GPL-3.0-or-later
// Vga13: the graphics library for the 320 x 200 x 256 mode. Module state,
// mode switching, drawing primitives straight into video memory, bitmap
// text, images with clipping, the PCX loader, and palette control and fade.
//
// A pixel's offset is y * 320 + x taken modulo 65,536; the primitives do not
// clip and rely on that wrap, so no write ever leaves the window.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text.h"

namespace vga13 {

using platform::Text;

// --- Status ---
inline constexpr int16_t StatusOk = 0;
inline constexpr int16_t StatusNoMode = -1;
inline constexpr int16_t StatusLoadFailed = -3;

// --- Records ---
using Palette = std::array<uint8_t, 768>;

// Bitmap font record: width, height, then 256 glyphs of 8 row bytes (bit 7
// is the leftmost pixel).
struct Font {
  uint8_t width;
  uint8_t height;
  uint8_t glyphs[256][8];
};
static_assert(sizeof(Font) == 2050);

// An Image block: Width and Height as 16-bit little-endian words, then
// Width x Height pixel bytes row by row. Its size (Width * Height + 4) is kept
// by whoever allocated it.
using Image = uint8_t;
inline constexpr int kImageHeaderBytes = 4;
inline constexpr uint16_t kMaxImageBlockBytes = 64004;

// --- Module state ---
extern uint8_t* VideoSeg;
extern int16_t GraphStatus;
extern const Font* CurFont;
extern uint8_t FontWidth;
extern uint8_t FontHeight;

// --- State and primitives ---
void InitVga13();
void SetMode13();
void SetTextMode();
void ClearScreen(uint8_t color);
void PutPixel(int16_t x, int16_t y, uint8_t color);
uint8_t GetPixel(int16_t x, int16_t y);
void HLine(int16_t x, int16_t y, uint16_t len, uint8_t color);
void VLine(int16_t x, int16_t y, uint16_t len, uint8_t color);
void Rectangle(int16_t x, int16_t y, uint16_t w, uint16_t h, uint8_t color, bool filled);
// The offset in video memory of pixel (x, y).
constexpr uint16_t PixelOffset(int16_t x, int16_t y) {
  return static_cast<uint16_t>(y * 320 + x);
}

// --- Text ---
void SetFont(const Font& font);
void DrawChar(int16_t x, int16_t y, uint8_t back, uint8_t fore, uint8_t ch);
void DrawText(int16_t x, int16_t y, uint8_t back, uint8_t fore, Text text);

// --- Images ---
void BlitImage(int16_t x, int16_t y, const Image* img, int16_t sx, int16_t sy, int16_t w,
               int16_t h);
void PutImage(int16_t x, int16_t y, const Image* img);
uint16_t ImageWidth(const Image* img);
uint16_t ImageHeight(const Image* img);

// --- PCX loader ---
void LoadPcx(const Text& name, Image*& img, uint16_t& size, Palette& pal);

// --- Palette ---
void WaitRetrace();
void GetColor(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b);
void SetColor(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
void GetPalette(Palette& pal);
void SetPalette(const Palette& pal);
void FadeIn(Palette target);

}  // namespace vga13
