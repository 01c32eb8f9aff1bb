// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing primitives on the wrapping 64 KB window.
#include <set>
#include <utility>
#include <vector>

#include "tests/support/test_machine.h"

namespace {

using namespace vga13;
using tikholes_test::MachineTest;

// The tests count on a window of zeros at the start: several expect untouched pixels to read 0
// without clearing first.
class PrimitivesTest : public MachineTest {};

struct WrapCase {
  const char* what;
  int16_t x, y;
  // The expected offset is y * 320 + x modulo 65536: row 205 at x 10 is 65,610, which leaves 74,
  // and row -1 is 65536 - 320 = 65,216.
  int offset;
};

TEST_F(PrimitivesTest, PixelOffsetsWrapModulo65536) {
  const WrapCase cases[] = {
      {"x 320 continues on the next row", 320, 0, 320},
      {"row 205 wraps to the top row", 10, 205, 74},
      {"row 200 is in the hidden tail", 0, 200, 64000},
      {"row 203's last pixel ends the tail", 319, 203, 65279},
      {"row 204 from x 256 wraps to offset 0", 256, 204, 0},
      {"row -1 is in the hidden tail", 0, -1, 65216},
      {"row -4 is in the hidden tail", 0, -4, 64256},
      {"row -5 reaches the bottom rows", 0, -5, 63936},
      {"negative x runs back into the row above", -1, 1, 319},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared first, so that the 77 found below can only come from this PutPixel.
    VideoMemory()[c.offset] = 0;
    PutPixel(c.x, c.y, 77);
    EXPECT_EQ(VideoMemory()[c.offset], 77);
    EXPECT_EQ(GetPixel(c.x, c.y), 77);
  }
}

// The visible picture ends at offset 63,999. The 1,536 bytes after it must survive, so both sides
// of that border are checked.
TEST_F(PrimitivesTest, ClearScreenKeepsTheHiddenTail) {
  VideoMemory()[63999] = 1;
  VideoMemory()[64000] = 9;
  VideoMemory()[65535] = 9;
  ClearScreen(5);
  EXPECT_EQ(VideoMemory()[0], 5);
  EXPECT_EQ(VideoMemory()[63999], 5);
  EXPECT_EQ(VideoMemory()[64000], 9);
  EXPECT_EQ(VideoMemory()[65535], 9);
}

TEST_F(PrimitivesTest, HLineRunsOnIntoTheNextRowAndRoundTheWindow) {
  // Offsets 318 to 321: two pixels end row 0 and two begin row 1.
  HLine(318, 0, 4, 3);
  EXPECT_EQ(Pixel(318, 0), 3);
  EXPECT_EQ(Pixel(319, 0), 3);
  EXPECT_EQ(Pixel(0, 1), 3);
  EXPECT_EQ(Pixel(1, 1), 3);
  EXPECT_EQ(Pixel(2, 1), 0);

  HLine(0, -1, 400, 8);  // offset 65,216 on, 320 bytes in the tail then 80 at the top
  EXPECT_EQ(VideoMemory()[65535], 8);
  EXPECT_EQ(VideoMemory()[79], 8);
  EXPECT_EQ(VideoMemory()[80], 0);

  HLine(5, 5, 0, 9);
  EXPECT_EQ(Pixel(5, 5), 0);
}

TEST_F(PrimitivesTest, VLineStepsOneRowAndWraps) {
  VLine(7, 198, 8, 4);  // rows 198-205: 198, 199, the tail's 200-203, then the top
  EXPECT_EQ(Pixel(7, 198), 4);
  EXPECT_EQ(Pixel(7, 199), 4);
  EXPECT_EQ(VideoMemory()[203 * 320 + 7], 4);
  // Row 204 at column 7 is offset 65,287, still inside the window. Row 205 is 65,607 and comes
  // round to 71, in the top row.
  EXPECT_EQ(VideoMemory()[(204 * 320 + 7) & 0xFFFF], 4);
  EXPECT_EQ(VideoMemory()[(205 * 320 + 7) & 0xFFFF], 4);
  // The whole window is compared, so a line of length zero may not touch the tail either.
  std::vector<uint8_t> before(VideoMemory(), VideoMemory() + 65536);
  VLine(0, 0, 0, 6);
  EXPECT_EQ(std::vector<uint8_t>(VideoMemory(), VideoMemory() + 65536), before);
}

// Every pixel set by the rectangle, as (x, y) pairs in the visible area.
std::set<std::pair<int, int>> Painted(const uint8_t* window, uint8_t color) {
  // The pairs sort by x and then y, so for a filled rectangle the first is the top left corner and
  // the last the bottom right.
  std::set<std::pair<int, int>> s;
  for (int i = 0; i < 64000; ++i)
    if (window[i] == color) s.insert({i % 320, i / 320});
  return s;
}

TEST_F(PrimitivesTest, OutlineCoversTheSameAreaAsTheFilledForm) {
  Rectangle(10, 20, 5, 4, 1, false);
  auto outline = Painted(VideoMemory(), 1);
  ClearScreen(0);
  Rectangle(10, 20, 5, 4, 2, true);
  auto filled = Painted(VideoMemory(), 2);
  EXPECT_EQ(filled.size(), 20u);
  // Two sides of 5 and two of 4 make 18, less the four corners counted twice.
  EXPECT_EQ(outline.size(), 14u);  // the border of a 5 x 4 area
  for (auto p : outline) EXPECT_TRUE(filled.count(p)) << p.first << "," << p.second;
  EXPECT_EQ(*filled.begin(), std::make_pair(10, 20));
  EXPECT_EQ(*filled.rbegin(), std::make_pair(14, 23));
  EXPECT_TRUE(outline.count({14, 23}));
  EXPECT_FALSE(outline.count({11, 21}));
}

TEST_F(PrimitivesTest, OnePixelOutlineIsOnePixel) {
  Rectangle(33, 44, 1, 1, 7, false);
  EXPECT_EQ(Painted(VideoMemory(), 7), (std::set<std::pair<int, int>>{{33, 44}}));
}

TEST_F(PrimitivesTest, RectanglesWithAnEmptySideDrawNothing) {
  struct Case {
    uint16_t w, h;
    bool filled;
  };
  // Sides are unsigned, and 0 - 1 kept in 16 bits is 65,535, so a zero side needs care in both
  // forms. The window is not cleared between cases: once one draws, those after it fail too.
  for (Case c : {Case{0, 0, false}, Case{0, 0, true}, Case{0, 5, true}, Case{5, 0, true},
                 Case{0, 5, false}, Case{5, 0, false}}) {
    Rectangle(50, 50, c.w, c.h, 9, c.filled);
    EXPECT_TRUE(Painted(VideoMemory(), 9).empty()) << c.w << "x" << c.h << " filled " << c.filled;
  }
}

TEST_F(PrimitivesTest, FilledRowsWrapRoundTheWindow) {
  Rectangle(0, 198, 2, 10, 3, true);  // rows 198-207: the tail, then the top rows
  EXPECT_EQ(Pixel(1, 199), 3);
  EXPECT_EQ(VideoMemory()[202 * 320 + 1], 3);
  // Row 207 at x 1 is offset 66,241, which wraps to 705, in row 2.
  EXPECT_EQ(VideoMemory()[(207 * 320 + 1) & 0xFFFF], 3);
}

TEST_F(PrimitivesTest, ModeSwitchesSetTheStatus) {
  SetMode13();
  EXPECT_EQ(GraphStatus, StatusOk);
  EXPECT_EQ(platform::vga::BiosQueryMode(), 0x13);
  SetTextMode();
  EXPECT_EQ(GraphStatus, StatusOk);
  EXPECT_EQ(platform::vga::BiosQueryMode(), 3);
  // Refused last, so that the switches above run on a machine that still accepts the mode.
  platform::vga::RefuseGraphicsMode(true);
  SetMode13();
  EXPECT_EQ(GraphStatus, StatusNoMode);
}

TEST_F(PrimitivesTest, InitResetsTheLibraryState) {
  // Status and font width are spoiled beforehand, so that their checks prove InitVga13 writes
  // them.
  GraphStatus = StatusLoadFailed;
  FontWidth = 6;
  InitVga13();
  EXPECT_EQ(GraphStatus, StatusOk);
  EXPECT_EQ(CurFont, nullptr);
  EXPECT_EQ(FontWidth, 0);
  EXPECT_EQ(FontHeight, 0);
  EXPECT_EQ(VideoSeg, platform::vga::VideoMemory());
}

}  // namespace
