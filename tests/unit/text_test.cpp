// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap text: transparent and solid cells, the run-on past the right edge,
// the advance, and no drawing before a font is set.
#include "show/showfont.h"
#include "tests/support/test_machine.h"

namespace {

using namespace vga13;
using platform::operator""_cp866;
using tikholes_test::MachineTest;

class TextTest : public MachineTest {
 protected:
  // The set bits of a ShowFont glyph's 6 x 7 cell.
  static bool Bit(uint8_t code, int col, int row) {
    return (show::ShowFont.glyphs[code][row] & (0x80 >> col)) != 0;
  }
};

TEST_F(TextTest, TransparentCellColorsOnlyTheSetBits) {
  ClearScreen(3);
  SetFont(show::ShowFont);
  DrawChar(0, 0, 14, 14, 'A');
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      bool set = x < 6 && y < 7 && Bit('A', x, y);
      EXPECT_EQ(Pixel(x, y), set ? 14 : 3) << x << "," << y;
    }
  // "A" is 38 58 98 F8 98 98: its top row covers x 2-4.
  EXPECT_EQ(Pixel(1, 0), 3);
  EXPECT_EQ(Pixel(2, 0), 14);
  EXPECT_EQ(Pixel(4, 0), 14);
}

TEST_F(TextTest, SolidCellPaintsTheWholeSixBySeven) {
  ClearScreen(3);
  SetFont(show::ShowFont);
  DrawChar(10, 10, 0, 14, 'A');
  for (int y = 9; y < 19; ++y)
    for (int x = 9; x < 19; ++x) {
      bool inside = x >= 10 && x < 16 && y >= 10 && y < 17;
      uint8_t expected = !inside ? 3 : Bit('A', x - 10, y - 10) ? 14 : 0;
      EXPECT_EQ(Pixel(x, y), expected) << x << "," << y;
    }
}

TEST_F(TextTest, CellPastTheRightEdgeRunsOnIntoTheNextRow) {
  SetFont(show::ShowFont);
  DrawChar(318, 0, 0, 14, 'A');  // columns 2-5 of the cell land on row 1, x 0-3
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 6; ++col) {
      int offset = row * 320 + 318 + col;
      EXPECT_EQ(VideoMemory()[offset], Bit('A', col, row) ? 14 : 0) << col << "," << row;
    }
  EXPECT_EQ(Pixel(2, 1), 14);  // row 0 of "A", column 4
}

TEST_F(TextTest, SpaceDrawsNothingButAdvances) {
  ClearScreen(3);
  SetFont(show::ShowFont);
  DrawText(0, 0, 14, 14, "A A"_cp866);
  for (int x = 6; x < 12; ++x)
    for (int y = 0; y < 7; ++y) EXPECT_EQ(Pixel(x, y), 3) << x << "," << y;
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 7; ++y) EXPECT_EQ(Pixel(x + 12, y), Pixel(x, y)) << x << "," << y;
}

TEST_F(TextTest, NothingIsDrawnBeforeAFontIsSet) {
  std::vector<uint8_t> before(VideoMemory(), VideoMemory() + 65536);
  DrawText(0, 0, 0, 14, "Тихолес"_cp866);
  DrawChar(0, 0, 0, 14, 'A');
  EXPECT_EQ(std::vector<uint8_t>(VideoMemory(), VideoMemory() + 65536), before);
  EXPECT_EQ(FontWidth, 0);
}

TEST_F(TextTest, SetFontCopiesTheHeaderAndFontsOfNoSizeDrawNothing) {
  Font tiny{};
  tiny.width = 0;
  tiny.height = 7;
  for (auto& glyph : tiny.glyphs)
    for (auto& row : glyph) row = 0xFF;
  SetFont(tiny);
  EXPECT_EQ(CurFont, &tiny);
  EXPECT_EQ(FontWidth, 0);
  EXPECT_EQ(FontHeight, 7);
  DrawText(0, 0, 0, 14, "AB"_cp866);
  tiny.width = 8;
  tiny.height = 0;
  SetFont(tiny);
  DrawChar(0, 0, 0, 14, 'A');
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(VideoMemory()[i], 0) << i;
}

}  // namespace
