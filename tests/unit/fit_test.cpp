// SPDX-License-Identifier: GPL-3.0-or-later
// Where the 4:3 picture lands: in whole units of any shape, and on a surface
// of pixels for each scale mode and size.
#include "platform/present/common/fit.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::scaling;

// Runs two tables of worked sizes through PlanLayout and FitFourByThree and compares the
// rectangles they return with exact numbers. The tests share no state, so a case can be added or
// moved on its own. The expected values fix the rounding too: widths go to the nearest unit, and
// half of an odd remainder is rounded down for the left or top bar.
struct LayoutCase {
  const char* what;
  ScaleMode mode;
  // The surface may be smaller than the source: the 300 x 150 integer case expects y = -25,
  // because one row a pixel already needs a height of 200.
  int out_w, out_h;
  int source_w, source_h;
  // The multiples are rounded down from the fit: 1200 x 900 over 320 x 200 is 3.75 by 4.5, so 3
  // and 4. The 200 x 150 sharp case still expects 1 and 1, and nearest expects 0 and 0.
  Layout expected;
};

// Integer mode settles the height first. On 1280 x 960, 960 / 200 allows 4 rows a pixel, so 800;
// 800 * 4 / 3 = 1066.7 gives a width of 1067, and (1280 - 1067) / 2 gives x = 106.
TEST(FitTest, PictureIsFourByThreeLetterboxedWithTheRightMultiples) {
  const LayoutCase cases[] = {
      // Sharp: the 4:3 fit, with the largest whole multiples inside it.
      {"sharp, default window", ScaleMode::kSharp, 1280, 960, 320, 200, {{0, 0, 1280, 960}, 4, 4}},
      {"sharp, exact 5 x 6", ScaleMode::kSharp, 1600, 1200, 320, 200, {{0, 0, 1600, 1200}, 5, 6}},
      {"sharp, wide: bars left and right",
       ScaleMode::kSharp,
       1500,
       900,
       320,
       200,
       {{150, 0, 1200, 900}, 3, 4}},
      {"sharp, tall: bars top and bottom",
       ScaleMode::kSharp,
       1280,
       1024,
       320,
       200,
       {{0, 32, 1280, 960}, 4, 4}},
      {"sharp, full HD", ScaleMode::kSharp, 1920, 1080, 320, 200, {{240, 0, 1440, 1080}, 4, 5}},
      {"sharp, odd size rounds to nearest",
       ScaleMode::kSharp,
       1001,
       700,
       320,
       200,
       {{34, 0, 933, 700}, 2, 3}},
      {"sharp, odd size one pixel off 4:3",
       ScaleMode::kSharp,
       641,
       481,
       320,
       200,
       {{0, 0, 641, 481}, 2, 2}},
      {"sharp, smaller than the screen",
       ScaleMode::kSharp,
       200,
       150,
       320,
       200,
       {{0, 0, 200, 150}, 1, 1}},
      {"sharp, text screen", ScaleMode::kSharp, 1600, 1200, 640, 400, {{0, 0, 1600, 1200}, 2, 3}},
      // Nearest: the same 4:3 fit, no intermediate step.
      {"nearest, wide", ScaleMode::kNearest, 1500, 900, 320, 200, {{150, 0, 1200, 900}, 0, 0}},
      {"nearest, default window",
       ScaleMode::kNearest,
       1280,
       960,
       320,
       200,
       {{0, 0, 1280, 960}, 0, 0}},
      // Integer: whole multiples vertically, the width 4:3 of the height.
      {"integer, exact 5 x 6",
       ScaleMode::kInteger,
       1600,
       1200,
       320,
       200,
       {{0, 0, 1600, 1200}, 5, 6}},
      {"integer, default window: 4 rows a pixel",
       ScaleMode::kInteger,
       1280,
       960,
       320,
       200,
       {{106, 80, 1067, 800}, 3, 4}},
      {"integer, full HD: 5 rows a pixel",
       ScaleMode::kInteger,
       1920,
       1080,
       320,
       200,
       {{293, 40, 1333, 1000}, 4, 5}},
      {"integer, 1000 x 700: 3 rows a pixel",
       ScaleMode::kInteger,
       1000,
       700,
       320,
       200,
       {{100, 50, 800, 600}, 2, 3}},
      {"integer, 1280 x 1024: 5 rows would be too wide",
       ScaleMode::kInteger,
       1280,
       1024,
       320,
       200,
       {{106, 112, 1067, 800}, 3, 4}},
      {"integer, tall and narrow: the width decides",
       ScaleMode::kInteger,
       1000,
       1200,
       320,
       200,
       {{100, 300, 800, 600}, 2, 3}},
      {"integer, 2560 x 1440: 7 rows a pixel",
       ScaleMode::kInteger,
       2560,
       1440,
       320,
       200,
       {{346, 20, 1867, 1400}, 5, 7}},
      {"integer, text screen",
       ScaleMode::kInteger,
       1600,
       1200,
       640,
       400,
       {{0, 0, 1600, 1200}, 2, 3}},
      {"integer, smaller than the screen: 1 x 1 rows, cut",
       ScaleMode::kInteger,
       300,
       150,
       320,
       200,
       {{16, -25, 267, 200}, 1, 1}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    Layout got = PlanLayout(c.mode, c.out_w, c.out_h, c.source_w, c.source_h);
    EXPECT_EQ(got.dest, c.expected.dest)
        << got.dest.x << "," << got.dest.y << " " << got.dest.w << "x" << got.dest.h;
    EXPECT_EQ(got.multiple_x, c.expected.multiple_x);
    EXPECT_EQ(got.multiple_y, c.expected.multiple_y);
  }
}

// The rounded width decides whether a row count fits. A room of one pixel shows it: one row is
// 1.33 wide, rounds to 1 and fits, while cutting 1 * 3 / 4 down would leave no row. When not even
// one row fits, the whole rectangle is zero, position included.
TEST(FitTest, TheMostRowsThatFitAndTheirWidthAt4To3) {
  struct Case {
    const char* what;
    // The room is counted in units and a unit is measured in pixels: 50 rows of 8 x 16 cells are
    // 800 pixels high, 1066.7 wide, so 133 cells.
    int room_w, room_h, unit_w, unit_h;
    Rect expected;
  };
  const Case cases[] = {
      {"pixels, limited by the height", 1920, 1080, 1, 1, {240, 0, 1440, 1080}},
      {"pixels, limited by the width", 1280, 1024, 1, 1, {0, 32, 1280, 960}},
      {"pixels, a width 4:3 rounds up to", 1000, 750, 1, 1, {0, 0, 1000, 750}},
      {"pixels, 66.7 wide rounds to 67", 80, 50, 1, 1, {6, 0, 67, 50}},
      {"cells of 8 x 16, limited by the height", 160, 50, 8, 16, {13, 0, 133, 50}},
      // 7.5 rows would be 20 cells wide: 7 rows, 18.7 cells rounded to 19.
      {"cells of 8 x 16, limited by the width", 20, 10, 8, 16, {0, 1, 19, 7}},
      {"cells of 10 x 20", 300, 40, 10, 20, {96, 0, 107, 40}},
      {"one pixel", 1, 1, 1, 1, {0, 0, 1, 1}},
      {"no room across", 0, 100, 1, 1, {0, 0, 0, 0}},
      {"no room down", 100, 0, 1, 1, {0, 0, 0, 0}},
      {"a cell too narrow for a row at 4:3", 1, 10, 8, 32, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rect got = FitFourByThree(c.room_w, c.room_h, c.unit_w, c.unit_h);
    EXPECT_EQ(got, c.expected) << got.x << "," << got.y << " " << got.w << "x" << got.h;
    // Rounding the width up must not push the picture past the room; this also checks the expected
    // numbers themselves.
    EXPECT_LE(got.x + got.w, c.room_w);
    EXPECT_LE(got.y + got.h, c.room_h);
  }
}

}  // namespace
