// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's screen as host pixels (ARGB8888): the 320 x 200 graphics
// screen through the DAC, or the 80 x 25 text screen drawn in the VGA font at
// 640 x 400. What the window shows and what a screenshot saves.
#pragma once

#include <array>
#include <cstdint>

#include "platform/vga.h"

namespace platform::screen_pixels {

inline constexpr int kTextWidth = vga::kTextColumns * 8;  // 640
inline constexpr int kTextHeight = vga::kTextRows * 16;   // 400
// The text cursor: the underline of the VGA BIOS's default cursor (scan
// lines 13-14 of the 16), blinking on and off every 8 retraces.
inline constexpr int kCursorFirstRow = 13;
inline constexpr int kCursorLastRow = 14;
inline constexpr int kCursorBlinkRetraces = 8;

constexpr uint32_t Argb(const std::array<uint8_t, 3>& rgb) {
  return 0xFF000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

// 320 x 200 pixels from the visible bytes of video memory and the DAC.
void DrawGraphics(const uint8_t* video, uint32_t* pixels);
// 640 x 400 pixels of the text screen, with the cursor when cursor_shown.
void DrawText(const vga::TextScreen& screen, bool cursor_shown, uint32_t* pixels);

// Whether the blinking cursor is lit at machine time t_us, and when that
// next changes.
bool CursorShownAt(int64_t t_us);
int64_t NextCursorChangeAfter(int64_t t_us);

}  // namespace platform::screen_pixels
