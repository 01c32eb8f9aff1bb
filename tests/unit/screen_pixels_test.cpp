// SPDX-License-Identifier: GPL-3.0-or-later
// Text mode in the window: code page 866 codes to VGA glyphs, cells to
// pixels, the blinking cursor; and the graphics screen through the DAC.
#include "platform/present/common/screen_pixels.h"

#include <algorithm>
#include <vector>

#include "platform/present/common/text_font.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using text_font::Glyph;
using text_font::GlyphCodePoint;
using text_font::Glyphs;

const Glyph& G(uint8_t code) {
  return Glyphs()[code];
}

TEST(TextFontTest, CodesShowAsThePcShowedThem) {
  struct Case {
    uint8_t code;
    char32_t shown_as;
  };
  const Case cases[] = {
      {0x00, U' '}, {0x01, U'☺'}, {0x10, U'►'}, {0x1F, U'▼'}, {0x41, U'A'},
      {0x7F, U'⌂'}, {0x80, U'А'}, {0xAF, U'п'}, {0xB0, U'░'}, {0xC4, U'─'},
      {0xDB, U'█'}, {0xE0, U'р'}, {0xF0, U'Ё'}, {0xFC, U'№'},
  };
  for (const Case& c : cases) EXPECT_EQ(GlyphCodePoint(c.code), c.shown_as) << int{c.code};
}

TEST(TextFontTest, GlyphsSitAtTheirCodePage866Codes) {
  // Cyrillic letters shaped like Latin ones are drawn the same in a VGA font:
  // a shifted or wrong code page would pair other glyphs.
  EXPECT_EQ(G(0x80), G('A'));  // А
  EXPECT_EQ(G(0x91), G('C'));  // С
  EXPECT_EQ(G(0xA5), G('e'));  // е
  EXPECT_EQ(G(0xE0), G('p'));  // р, after the box drawing block
  EXPECT_NE(G(0x80), G(0x81));
  const Glyph blank{};
  EXPECT_EQ(G(0x00), blank);
  EXPECT_EQ(G(' '), blank);
  EXPECT_EQ(G(0xFF), blank);  // no-break space
  EXPECT_NE(G(0x01), blank);  // the smiley
  // Block elements: full, left and right halves; the upper block from the
  // top and the lower one to the bottom, never overlapping.
  Glyph full, left, right;
  full.fill(0xFF);
  left.fill(0xF0);
  right.fill(0x0F);
  EXPECT_EQ(G(0xDB), full);
  EXPECT_EQ(G(0xDD), left);
  EXPECT_EQ(G(0xDE), right);
  EXPECT_EQ(G(0xDF)[0], 0xFF);
  EXPECT_EQ(G(0xDC)[15], 0xFF);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(G(0xDF)[y] & G(0xDC)[y], 0) << y;
  // Box lines run edge to edge so that boxes join: ─ across, │ down.
  EXPECT_EQ(std::count(G(0xC4).begin(), G(0xC4).end(), 0xFF), 1);
  EXPECT_EQ(std::count(G(0xC4).begin(), G(0xC4).end(), 0x00), 15);
  EXPECT_EQ(std::count(G(0xB3).begin(), G(0xB3).end(), G(0xB3)[0]), 16);
  EXPECT_NE(G(0xB3)[0], 0);
  // Ё has its dots above where Е is empty.
  EXPECT_NE(G(0xF0)[0] | G(0xF0)[1], 0);
  EXPECT_EQ(G(0x85)[0] | G(0x85)[1], 0);
}

class ScreenPixelsTest : public tikholes_test::MachineTest {};

uint32_t Argb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r << 16 | g << 8 | b);
}

TEST_F(ScreenPixelsTest, TextCellsShowTheirGlyphInTheirColorsWithTheCursorUnderneath) {
  vga::TextScreen screen;
  screen.cells[1 * 80 + 2] = vga::TextCell{'A', 0x1E};  // yellow on blue
  screen.cursor_x = 5;
  screen.cursor_y = 3;
  std::vector<uint32_t> lit(640 * 400), unlit(640 * 400);
  screen_pixels::DrawText(screen, true, lit.data());
  screen_pixels::DrawText(screen, false, unlit.data());
  auto at = [](const std::vector<uint32_t>& p, int x, int y) { return p[y * 640 + x]; };
  const Glyph& a = G('A');
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      bool set = a[y] & (0x80 >> x);
      EXPECT_EQ(at(lit, 16 + x, 16 + y), set ? Argb(255, 255, 85) : Argb(0, 0, 170))
          << x << "," << y;
    }
  // The cursor: rows 13 and 14 of its cell, in the cell's colour (light grey
  // on a blank screen), only while it is lit.
  for (int y = 0; y < 16; ++y) {
    uint32_t expected = (y == 13 || y == 14) ? Argb(170, 170, 170) : Argb(0, 0, 0);
    EXPECT_EQ(at(lit, 40 + 3, 48 + y), expected) << y;
    EXPECT_EQ(at(unlit, 40 + 3, 48 + y), Argb(0, 0, 0)) << y;
  }
  EXPECT_EQ(at(lit, 639, 399), Argb(0, 0, 0));
}

TEST(ScreenPixelsCursorTest, CursorBlinksEveryEightRetraces) {
  // Retrace 8 starts at 114,285 us, retrace 16 at 228,571 us.
  EXPECT_TRUE(screen_pixels::CursorShownAt(0));
  EXPECT_TRUE(screen_pixels::CursorShownAt(114'284));
  EXPECT_FALSE(screen_pixels::CursorShownAt(114'285));
  EXPECT_FALSE(screen_pixels::CursorShownAt(228'570));
  EXPECT_TRUE(screen_pixels::CursorShownAt(228'571));
  EXPECT_EQ(screen_pixels::NextCursorChangeAfter(0), 114'285);
  EXPECT_EQ(screen_pixels::NextCursorChangeAfter(114'285), 228'571);
}

TEST_F(ScreenPixelsTest, GraphicsPixelsComeThroughTheDac) {
  vga::BiosSetMode(vga::kModeGraphics);
  VideoMemory()[0] = 14;        // the BIOS palette's yellow
  VideoMemory()[63'999] = 200;  // set below
  vga::PortOut(vga::kPortDacWriteIndex, 200);
  for (int v : {1, 42, 63}) vga::PortOut(vga::kPortDacData, static_cast<uint8_t>(v));
  std::vector<uint32_t> pixels(320 * 200);
  screen_pixels::DrawGraphics(VideoMemory(), pixels.data());
  EXPECT_EQ(pixels[0], Argb(255, 255, 85));
  EXPECT_EQ(pixels[1], Argb(0, 0, 0));
  EXPECT_EQ(pixels[63'999], Argb(4, 170, 255));
}

}  // namespace
