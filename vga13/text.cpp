// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap text.
#include <algorithm>

#include "platform/words.h"
#include "vga13/vga13.h"

namespace vga13 {

// Draws bitmap glyphs into video memory with the font chosen last. SetFont fills the shared font
// state, DrawChar paints one cell from it, and DrawText repeats that along a line and then reports
// the text to the platform layer. Until a font is set, nothing is drawn.
const Font* CurFont = nullptr;
uint8_t FontWidth = 0;
uint8_t FontHeight = 0;

namespace {
// A glyph is eight rows of eight bits; nothing outside them is drawn.
constexpr int kGlyphCells = 8;
}  // namespace

void SetFont(const Font& font) {
  FontWidth = font.width;
  FontHeight = font.height;
  // Only the address is kept, so the font must outlive its use here.
  CurFont = &font;
}

void DrawChar(int16_t x, int16_t y, uint8_t back, uint8_t fore, uint8_t ch) {
  if (CurFont == nullptr) return;
  int width = FontWidth < kGlyphCells ? FontWidth : kGlyphCells;
  int height = FontHeight < kGlyphCells ? FontHeight : kGlyphCells;
  // Equal colours mean transparent: clear bits leave the screen as it was.
  bool transparent = back == fore;
  uint16_t row_start = PixelOffset(x, y);
  for (int row = 0; row < height; ++row) {
    uint8_t bits = CurFont->glyphs[ch][row];
    uint16_t offset = row_start;
    for (int k = 0; k < width; ++k) {
      if (bits & (0x80 >> k))
        VideoSeg[offset] = fore;
      else if (!transparent)
        VideoSeg[offset] = back;
      offset = static_cast<uint16_t>(offset + 1);
    }
    row_start = static_cast<uint16_t>(row_start + 320);
  }
}

void DrawText(int16_t x, int16_t y, uint8_t back, uint8_t fore, Text text) {
  const uint16_t start = PixelOffset(x, y);
  for (int i = 0; i < text.length; ++i) {
    DrawChar(x, y, back, fore, text.chars[static_cast<std::size_t>(i)]);
    // Advances by the full FontWidth: a width of 10 leaves two untouched columns after each glyph.
    x = static_cast<int16_t>(x + FontWidth);
  }
  // The machine learns what was written where, for whoever reads the screen.
  if (CurFont != nullptr && text.length > 0)
    platform::words::TextDrawn({text, start, FontWidth, std::min<int>(FontWidth, kGlyphCells),
                                std::min<int>(FontHeight, kGlyphCells), fore, CurFont->glyphs});
}

}  // namespace vga13
