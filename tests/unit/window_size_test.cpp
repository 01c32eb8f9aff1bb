// SPDX-License-Identifier: GPL-3.0-or-later
// The window's size when it opens.
#include "platform/present/window/window_size.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/present/window/band.h"

namespace {

using namespace platform::window;

TEST(WindowSizeTest, DefaultWindowFitsTheDesktop) {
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

TEST(WindowSizeTest, WithSubtitlesTheWindowIsTallerByTheBand) {
  struct Case {
    int usable_w, usable_h;
    Size expected;
  };
  const Case cases[] = {
      {1920, 1300, {1280, 1152}},  // the picture 1280 x 960, the band 192
      {1920, 1050, {1095, 985}},   // the picture 1095 x 821, the band 164
      {0, 0, {1280, 1152}},
      {300, 200, {320, 288}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.usable_w) + "x" + std::to_string(c.usable_h));
    EXPECT_EQ(DefaultWindowSize(c.usable_w, c.usable_h, true), c.expected);
  }
  EXPECT_EQ(SmallestWindowSize(true), (Size{320, 288}));
}

TEST(WindowSizeTest, TheBandGoesUnderThePictureAndBothAreCentred) {
  using platform::scaling::Rect;
  struct Case {
    int out_w, out_h;
    Rect picture, band;
  };
  const Case cases[] = {
      {1280, 1152, {0, 0, 1280, 960}, {0, 960, 1280, 192}},        // the window's own size
      {1920, 1080, {360, 0, 1200, 900}, {360, 900, 1200, 180}},    // full screen, 16:9
      {1600, 1200, {133, 0, 1333, 1000}, {133, 1000, 1333, 200}},  // full screen, 4:3
      {1280, 1600, {0, 224, 1280, 960}, {0, 1184, 1280, 192}},     // taller: centred
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
    platform::scaling::Layout layout;
    Rect band;
    PlanLayoutWithBand(platform::scaling::ScaleMode::kSharp, c.out_w, c.out_h, 320, 200, layout,
                       band);
    EXPECT_EQ(layout.dest, c.picture);
    EXPECT_EQ(band, c.band);
  }
}

}  // namespace
