// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/common/screen_pixels.h"

#include <array>

#include "platform/present/common/text_font.h"

namespace platform::screen_pixels {

// Fills a caller's buffer with opaque pixels, row after row without padding, from either video
// memory or text cells. Both drawing functions overwrite the whole picture, so the buffer needs no
// clearing. The cursor functions work out the blink from retrace counts, and their answer suits
// DrawText's cursor_shown.
void DrawGraphics(const uint8_t* video, uint32_t* pixels) {
  std::array<uint32_t, 256> argb;
  for (int i = 0; i < 256; ++i)
    argb[static_cast<std::size_t>(i)] = Argb(vga::DacRgb8(static_cast<uint8_t>(i)));
  for (int i = 0; i < vga::kVisibleBytes; ++i) pixels[i] = argb[video[i]];
}

void DrawText(const vga::TextScreen& screen, bool cursor_shown, uint32_t* pixels) {
  const auto& glyphs = text_font::Glyphs();
  for (int row = 0; row < vga::kTextRows; ++row)
    for (int col = 0; col < vga::kTextColumns; ++col) {
      const vga::TextCell& cell =
          screen.cells[static_cast<std::size_t>(row * vga::kTextColumns + col)];
      uint32_t fore = Argb(vga::TextColorRgb8(cell.attribute & 0x0F));
      // Bit 7 is the blink bit in the BIOS's setting, not a bright background.
      uint32_t back = Argb(vga::TextColorRgb8((cell.attribute >> 4) & 0x07));
      bool cursor_here = cursor_shown && row == screen.cursor_y && col == screen.cursor_x;
      const text_font::Glyph& glyph = glyphs[cell.code];
      for (int y = 0; y < text_font::kGlyphHeight; ++y) {
        unsigned bits = glyph[static_cast<std::size_t>(y)];
        if (cursor_here && y >= kCursorFirstRow && y <= kCursorLastRow) bits = 0xFF;
        // With glyphs 16 lines high, row 1, column 2, y 3 starts at (16 + 3) * 640 + 16 = 12176.
        uint32_t* out = pixels + (row * text_font::kGlyphHeight + y) * kTextWidth + col * 8;
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80u >> x)) ? fore : back;
      }
    }
}

bool CursorShownAt(int64_t t_us) {
  if (t_us < 0) return true;
  return (vga::RetraceIndexAt(t_us) / kCursorBlinkRetraces) % 2 == 0;
}

int64_t NextCursorChangeAfter(int64_t t_us) {
  if (t_us < 0) return 0;
  int64_t phase = vga::RetraceIndexAt(t_us) / kCursorBlinkRetraces;
  // Rounds up to the next multiple of 8 retraces: during retrace 10 the phase is 1, so the change
  // comes at the start of retrace 16.
  return vga::RetraceStartUs((phase + 1) * kCursorBlinkRetraces);
}

}  // namespace platform::screen_pixels
