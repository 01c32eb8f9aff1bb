// SPDX-License-Identifier: GPL-3.0-or-later
// ShowFont: the record's shape, the telling glyphs, and the rules the glyphs
// keep so that letters share one line and box drawing joins from cell to cell.
#include "show/showfont.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <set>

#include "platform/text.h"

namespace {

using platform::operator""_cp866;
using platform::Text;
using show::ShowFont;

// The leftmost column is the high bit of a row's byte: 0x78 is 01111000, so columns 1 to 4 are
// set. Nothing checks the ranges, so code must index a glyph and row one of its bytes.
bool Pixel(int code, int col, int row) {
  return (ShowFont.glyphs[code][row] & (0x80 >> col)) != 0;
}

// Bit k set when pixel k of the given drawn column (or row) is set.
unsigned ColumnMask(int code, int col) {
  unsigned mask = 0;
  for (int row = 0; row < ShowFont.height; ++row)
    if (Pixel(code, col, row)) mask |= 1u << row;
  return mask;
}
// Turns the stored byte round, so that bit 0 is the left column: 0x78 gives 0x1E. The byte's two
// low bits lie past the drawn width and are dropped.
unsigned RowMask(int code, int row) {
  unsigned mask = 0;
  for (int col = 0; col < ShowFont.width; ++col)
    if (Pixel(code, col, row)) mask |= 1u << col;
  return mask;
}

int InkCount(int code) {
  int n = 0;
  for (int row = 0; row < ShowFont.height; ++row) n += std::popcount(RowMask(code, row));
  return n;
}

// Gives -1 for a blank glyph, which is neither 0 nor 1, so the tests on starting rows fail for a
// letter with no ink.
int FirstInkedRow(int code) {
  for (int row = 0; row < ShowFont.height; ++row)
    if (RowMask(code, row) != 0) return row;
  return -1;
}

uint8_t Code(const Text& one) {
  return one.chars[0];
}

// Only the first length entries of chars belong to the text, hence the end at begin plus length.
std::set<int> Codes(const Text& text) {
  return {text.chars.begin(), text.chars.begin() + text.length};
}

// Letters, digits and punctuation: the codes a show text is written in.
std::set<int> TextCodes() {
  std::set<int> codes;
  // The gap between the two loops, 176 to 223, holds CP866's shades, box lines and blocks. A
  // vertical line has ink in row 6, which the rules for text below forbid.
  for (int c = 32; c <= 175; ++c) codes.insert(c);
  for (int c = 224; c <= 239; ++c) codes.insert(c);
  return codes;
}

TEST(ShowFont, DrawsSixBySevenCells) {
  EXPECT_EQ(ShowFont.width, 6);
  EXPECT_EQ(ShowFont.height, 7);
}

// Pins whole glyphs byte for byte, so a shifted or mirrored bitmap fails. In the A, 0x38 sets
// columns 2 to 4, 0x58 columns 1, 3 and 4, and 0xF8 the bar across columns 0 to 4.
TEST(ShowFont, TellingGlyphsKeepTheirRows) {
  struct Case {
    int code;
    // Eight bytes, one more than the drawn height, so the undrawn last row is pinned as well.
    std::array<uint8_t, 8> rows;
  };
  const Case cases[] = {
      {1, {0x78, 0x84, 0xCC, 0x84, 0xB4, 0x78, 0x00, 0x00}},
      {Code("!"_cp866), {0x30, 0x30, 0x30, 0x30, 0x30, 0x00, 0x30, 0x00}},
      {Code("0"_cp866), {0x70, 0xC8, 0xD8, 0xE8, 0xC8, 0x70, 0x00, 0x00}},
      {Code("A"_cp866), {0x38, 0x58, 0x98, 0xF8, 0x98, 0x98, 0x00, 0x00}},
      {Code("С"_cp866), {0x70, 0xC8, 0xC0, 0xC0, 0xC8, 0x70, 0x00, 0x00}},
      {Code("с"_cp866), {0x00, 0x70, 0xC8, 0xC0, 0xC8, 0x70, 0x00, 0x00}},
  };
  for (const Case& c : cases)
    for (int row = 0; row < 8; ++row)
      EXPECT_EQ(ShowFont.glyphs[c.code][row], c.rows[static_cast<size_t>(row)])
          << "code " << c.code << " row " << row;
}

TEST(ShowFont, OnlyNulSpaceAndCode255AreBlank) {
  for (int code = 0; code < 256; ++code) {
    bool blank = code == 0 || code == 32 || code == 255;
    EXPECT_EQ(InkCount(code) == 0, blank) << "code " << code;
    if (!blank) continue;
    // InkCount doesn't see the eighth byte or the two low bits, so the blank codes have their raw
    // bytes checked too.
    for (int row = 0; row < 8; ++row) EXPECT_EQ(ShowFont.glyphs[code][row], 0) << "code " << code;
  }
}

TEST(ShowFont, TextGlyphsStayInsideTheDrawnCell) {
  for (int code : TextCodes()) {
    // Byte 7 is below the drawn rows, and mask 0x03 covers columns 6 and 7, right of the drawn
    // ones. Ink there would be lost when only the 6 by 7 cell is drawn.
    EXPECT_EQ(ShowFont.glyphs[code][7], 0) << "code " << code;
    for (int row = 0; row < 7; ++row)
      EXPECT_EQ(ShowFont.glyphs[code][row] & 0x03, 0) << "code " << code << " row " << row;
  }
}

TEST(ShowFont, RowSixHoldsOnlyDescendersAndLowPunctuation) {
  const std::set<int> low = Codes("gpqдрцщДЦЩ!$,.;?_"_cp866);
  // Holds in both directions: a listed glyph must reach row 6, and the other text glyphs must stay
  // out of it. The exclamation mark is listed for its dot, 0x30 in row 6.
  for (int code : TextCodes())
    EXPECT_EQ(RowMask(code, 6) != 0, low.contains(code)) << "code " << code;
}

TEST(ShowFont, SmallLettersStartInRowOneUnlessTheyRise) {
  const std::set<int> small =
      Codes("abcdefghijklmnopqrstuvwxyzабвгдежзийклмнопрстуфхцчшщъыьэюя"_cp866);
  const std::set<int> rising = Codes("bdfhijkltбйкф"_cp866);
  for (int code : small)
    EXPECT_EQ(FirstInkedRow(code), rising.contains(code) ? 0 : 1) << "code " << code;
}

TEST(ShowFont, CapitalsAndDigitsStartInRowZero) {
  for (int code :
       Codes("ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ0123456789"_cp866))
    EXPECT_EQ(FirstInkedRow(code), 0) << "code " << code;
}

TEST(ShowFont, LettersAndDigitsLeaveColumnFiveAsSpacing) {
  const std::set<int> codes = Codes(
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
      "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя"_cp866);
  // Column 5 is the last of the six drawn, so letters have columns 0 to 4 and two side by side
  // keep an empty column between them.
  for (int code : codes) EXPECT_EQ(ColumnMask(code, 5), 0u) << "code " << code;
}

// The values index the horizontal and vertical arrays below, and kNone counts as false in the edge
// checks, so kNone must stay 0 and the order must match those arrays.
enum Line { kNone, kSingle, kDouble };

TEST(ShowFont, StraightLinesRunThroughTheWholeCell) {
  struct Case {
    Text glyph;
    bool vertical;
    int strokes;
  };
  const Case cases[] = {
      {"│"_cp866, true, 1},
      {"║"_cp866, true, 2},
      {"─"_cp866, false, 1},
      {"═"_cp866, false, 2},
  };
  for (const Case& c : cases) {
    int code = Code(c.glyph);
    // The first row of a vertical line, or the first column of a horizontal one, is the pattern
    // that each later one must repeat, so a gap or a sideways step fails.
    unsigned first = c.vertical ? RowMask(code, 0) : ColumnMask(code, 0);
    EXPECT_EQ(std::popcount(first), c.strokes) << "code " << code;
    int length = c.vertical ? ShowFont.height : ShowFont.width;
    for (int k = 1; k < length; ++k)
      EXPECT_EQ(c.vertical ? RowMask(code, k) : ColumnMask(code, k), first)
          << "code " << code << " at " << k;
  }
}

// Each box glyph's lines must leave the cell exactly where the straight line
// of the same weight enters the neighbouring cell, so that any two box glyphs
// placed side by side or one above the other join.
TEST(ShowFont, BoxLinesMeetTheirNeighboursAtEveryEdge) {
  struct Case {
    Text glyph;
    // The weight of the line leaving through each side: ╡ is single up and down, double to the
    // left and has none to the right.
    Line up, down, left, right;
  };
  const Case cases[] = {
      {"│"_cp866, kSingle, kSingle, kNone, kNone},
      {"┤"_cp866, kSingle, kSingle, kSingle, kNone},
      {"╡"_cp866, kSingle, kSingle, kDouble, kNone},
      {"╢"_cp866, kDouble, kDouble, kSingle, kNone},
      {"╖"_cp866, kNone, kDouble, kSingle, kNone},
      {"╕"_cp866, kNone, kSingle, kDouble, kNone},
      {"╣"_cp866, kDouble, kDouble, kDouble, kNone},
      {"║"_cp866, kDouble, kDouble, kNone, kNone},
      {"╗"_cp866, kNone, kDouble, kDouble, kNone},
      {"╝"_cp866, kDouble, kNone, kDouble, kNone},
      {"╜"_cp866, kDouble, kNone, kSingle, kNone},
      {"╛"_cp866, kSingle, kNone, kDouble, kNone},
      {"┐"_cp866, kNone, kSingle, kSingle, kNone},
      {"└"_cp866, kSingle, kNone, kNone, kSingle},
      {"┴"_cp866, kSingle, kNone, kSingle, kSingle},
      {"┬"_cp866, kNone, kSingle, kSingle, kSingle},
      {"├"_cp866, kSingle, kSingle, kNone, kSingle},
      {"─"_cp866, kNone, kNone, kSingle, kSingle},
      {"┼"_cp866, kSingle, kSingle, kSingle, kSingle},
      {"╞"_cp866, kSingle, kSingle, kNone, kDouble},
      {"╟"_cp866, kDouble, kDouble, kNone, kSingle},
      {"╚"_cp866, kDouble, kNone, kNone, kDouble},
      {"╔"_cp866, kNone, kDouble, kNone, kDouble},
      {"╩"_cp866, kDouble, kNone, kDouble, kDouble},
      {"╦"_cp866, kNone, kDouble, kDouble, kDouble},
      {"╠"_cp866, kDouble, kDouble, kNone, kDouble},
      {"═"_cp866, kNone, kNone, kDouble, kDouble},
      {"╬"_cp866, kDouble, kDouble, kDouble, kDouble},
      {"╧"_cp866, kSingle, kNone, kDouble, kDouble},
      {"╨"_cp866, kDouble, kNone, kSingle, kSingle},
      {"╤"_cp866, kNone, kSingle, kDouble, kDouble},
      {"╥"_cp866, kNone, kDouble, kSingle, kSingle},
      {"╙"_cp866, kDouble, kNone, kNone, kSingle},
      {"╘"_cp866, kSingle, kNone, kNone, kDouble},
      {"╒"_cp866, kNone, kSingle, kNone, kDouble},
      {"╓"_cp866, kNone, kDouble, kNone, kSingle},
      {"╫"_cp866, kDouble, kDouble, kSingle, kSingle},
      {"╪"_cp866, kSingle, kSingle, kDouble, kDouble},
      {"┘"_cp866, kSingle, kNone, kSingle, kNone},
      {"┌"_cp866, kNone, kSingle, kNone, kSingle},
  };
  const int last_col = ShowFont.width - 1;
  const int last_row = ShowFont.height - 1;
  // Entry 0 only fills the place of kNone and isn't looked up, because the checks below test for
  // kNone first.
  const int horizontal[] = {0, Code("─"_cp866), Code("═"_cp866)};
  const int vertical[] = {0, Code("│"_cp866), Code("║"_cp866)};
  auto left = [](int code) { return ColumnMask(code, 0); };
  auto right = [&](int code) { return ColumnMask(code, last_col); };
  auto top = [](int code) { return RowMask(code, 0); };
  auto bottom = [&](int code) { return RowMask(code, last_row); };
  std::set<int> seen;
  for (const Case& c : cases) {
    int code = Code(c.glyph);
    seen.insert(code);
    // Opposite edges are compared: the left column of ╡ must equal the right column of ═, and its
    // right column must be 0. A line one pixel off, or a stub on a closed side, fails.
    EXPECT_EQ(left(code), c.left ? right(horizontal[c.left]) : 0u) << "code " << code;
    EXPECT_EQ(right(code), c.right ? left(horizontal[c.right]) : 0u) << "code " << code;
    EXPECT_EQ(top(code), c.up ? bottom(vertical[c.up]) : 0u) << "code " << code;
    EXPECT_EQ(bottom(code), c.down ? top(vertical[c.down]) : 0u) << "code " << code;
  }
  // The range has 40 codes and the table 40 rows, so a row repeated by mistake leaves some code
  // unseen and is reported here.
  for (int code = 179; code <= 218; ++code) EXPECT_TRUE(seen.contains(code)) << "code " << code;
}

TEST(ShowFont, BlockHalvesTogetherFillTheFullBlock) {
  const int full = Code("█"_cp866);
  EXPECT_EQ(InkCount(full), ShowFont.width * ShowFont.height);
  struct Case {
    Text first, second;  // upper and lower, or left and right
  };
  const Case cases[] = {{"▀"_cp866, "▄"_cp866}, {"▌"_cp866, "▐"_cp866}};
  for (const Case& c : cases) {
    int a = Code(c.first);
    int b = Code(c.second);
    // Without these two checks an empty half paired with a full one would pass the loop.
    EXPECT_GT(InkCount(a), 0) << "code " << a;
    EXPECT_GT(InkCount(b), 0) << "code " << b;
    for (int row = 0; row < ShowFont.height; ++row) {
      EXPECT_EQ(RowMask(a, row) & RowMask(b, row), 0u) << "codes " << a << ", " << b;
      EXPECT_EQ(RowMask(a, row) | RowMask(b, row), RowMask(full, row)) << a << ", " << b;
    }
  }
  // The loop can't tell which half is which and would pass with ▀ and ▄ exchanged, so these checks
  // tie each half to its own edge.
  EXPECT_EQ(RowMask(Code("▀"_cp866), 0), RowMask(full, 0));
  EXPECT_EQ(RowMask(Code("▄"_cp866), ShowFont.height - 1), RowMask(full, 0));
  EXPECT_EQ(ColumnMask(Code("▌"_cp866), 0), ColumnMask(full, 0));
  EXPECT_EQ(ColumnMask(Code("▐"_cp866), ShowFont.width - 1), ColumnMask(full, 0));
}

TEST(ShowFont, ShadesDarkenInOrder) {
  // The steps are strict and end at the full block's 42 pixels. Only the amount of ink is
  // compared, not the pattern.
  EXPECT_LT(InkCount(Code("░"_cp866)), InkCount(Code("▒"_cp866)));
  EXPECT_LT(InkCount(Code("▒"_cp866)), InkCount(Code("▓"_cp866)));
  EXPECT_LT(InkCount(Code("▓"_cp866)), InkCount(Code("█"_cp866)));
}

}  // namespace
