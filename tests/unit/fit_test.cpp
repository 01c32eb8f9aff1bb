// Where the 4:3 picture lands in the window for each scale mode and size.
#include "platform/present/common/fit.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::window;

struct LayoutCase {
  const char* what;
  ScaleMode mode;
  int out_w, out_h;
  int source_w, source_h;
  Layout expected;
};

TEST(WindowGeometryTest, PictureIsFourByThreeLetterboxedWithTheRightMultiples) {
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

TEST(WindowGeometryTest, DefaultWindowFitsTheDesktop) {
  struct Case {
    int usable_w, usable_h;
    Size expected;
  };
  const Case cases[] = {
      {1600, 1200, {1280, 960}}, {1920, 1050, {1280, 960}},  // a panel takes 30 rows
      {1366, 740, {901, 676}},  // a laptop: the largest 4:3 with a title bar
      {0, 0, {1280, 960}},      // not known
      {300, 200, {320, 240}},   // never below 320 x 240
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.usable_w) + "x" + std::to_string(c.usable_h));
    EXPECT_EQ(DefaultWindowSize(c.usable_w, c.usable_h), c.expected);
  }
}

}  // namespace
