// SPDX-License-Identifier: GPL-3.0-or-later
// The window's size when it opens.
#include "platform/present/window/window_size.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
