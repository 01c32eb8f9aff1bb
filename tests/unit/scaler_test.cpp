// SPDX-License-Identifier: GPL-3.0-or-later
// The sharp scaler on the CPU: the same picture a GPU makes of the nearest-
// neighbour step followed by bilinear filtering, and only changed rows redone.
#include "platform/present/common/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace platform::scaling;

uint32_t Argb(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r << 16 | g << 8 | b);
}

// Each channel advances by its own odd step, so it repeats only after 256 pixels and neighbours
// differ in all three channels. With seed 1, pixel 0 is (1, 3, 7) and pixel 1 is (38, 94, 60).
std::vector<uint32_t> Picture(int w, int h, int seed) {
  std::vector<uint32_t> p(static_cast<std::size_t>(w) * h);
  for (int i = 0; i < w * h; ++i)
    p[static_cast<std::size_t>(i)] =
        Argb((i * 37 + seed) % 256, (i * 91 + seed * 3) % 256, (i * 53 + seed * 7) % 256);
  return p;
}

// What a GPU shows: the source blown up by whole multiples (nearest), then
// sampled bilinearly at each output pixel's centre, edges clamped.
std::vector<uint32_t> Reference(const std::vector<uint32_t>& src, int sw, int sh, int mx, int my,
                                int dw, int dh) {
  int iw = sw * mx, ih = sh * my;
  // Reads one channel of the enlarged picture without building it: dividing by mx and my finds the
  // source pixel. The clamp comes first because the bilinear step asks for column -1 or iw at the
  // borders.
  auto at = [&](int x, int y, int shift) {
    x = std::clamp(x, 0, iw - 1);
    y = std::clamp(y, 0, ih - 1);
    return static_cast<double>((src[static_cast<std::size_t>(y / my * sw + x / mx)] >> shift) &
                               0xFF);
  };
  std::vector<uint32_t> out(static_cast<std::size_t>(dw) * dh);
  for (int oy = 0; oy < dh; ++oy)
    for (int ox = 0; ox < dw; ++ox) {
      // Maps the output pixel's centre into the enlarged picture. For 320 columns tripled to 960
      // and shown on 1200, ox = 0 gives u = 0.5 * 0.8 - 0.5 = -0.1.
      double u = (ox + 0.5) * iw / dw - 0.5, v = (oy + 0.5) * ih / dh - 0.5;
      // Floor, not a plain cast: -0.1 must give x0 = -1 and fx = 0.9, where truncation would give
      // 0 and a negative weight.
      int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
      double fx = u - x0, fy = v - y0;
      int c[3];
      for (int k = 0; k < 3; ++k) {
        int shift = 16 - 8 * k;
        double top = at(x0, y0, shift) * (1 - fx) + at(x0 + 1, y0, shift) * fx;
        double bottom = at(x0, y0 + 1, shift) * (1 - fx) + at(x0 + 1, y0 + 1, shift) * fx;
        // Rounded once, after both blends, so the reference gathers no intermediate rounding
        // error.
        c[k] = static_cast<int>(std::lround(top * (1 - fy) + bottom * fy));
      }
      out[static_cast<std::size_t>(oy * dw + ox)] = Argb(c[0], c[1], c[2]);
    }
  return out;
}

// Largest difference in any channel, alpha included. The length of a sets the loop, so b must be
// at least as long. The casts to int keep the difference signed before abs.
int WorstChannelError(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16, 24})
      worst = std::max(worst, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                       static_cast<int>((b[i] >> shift) & 0xFF)));
  return worst;
}

TEST(ScalerTest, SharpAndIntegerAreNearestToWholeMultiplesThenBilinear) {
  struct Case {
    const char* what;
    ScaleMode mode;
    int sw, sh, dw, dh, mx, my;
  };
  // The multiples mx and my are the whole part of output over source, but at least 1: 933 / 320
  // gives 2, 700 / 200 gives 3, and 200 / 320 is raised to 1.
  const Case cases[] = {
      {"4 across exactly, 4.8 down", ScaleMode::kSharp, 320, 200, 1280, 960, 4, 4},
      {"both axes blended", ScaleMode::kSharp, 320, 200, 1200, 900, 3, 4},
      {"an odd size", ScaleMode::kSharp, 320, 200, 933, 700, 2, 3},
      {"the text screen, less than 2 across", ScaleMode::kSharp, 640, 400, 1200, 900, 1, 2},
      {"smaller than the source", ScaleMode::kSharp, 320, 200, 200, 150, 1, 1},
      {"integer: 4 rows a pixel, 3.33 columns", ScaleMode::kInteger, 320, 200, 1067, 800, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> src = Picture(c.sw, c.sh, 1);
    Scaler s;
    s.Configure(c.sw, c.sh, c.dw, c.dh, c.mode, c.mx, c.my);
    std::vector<uint32_t> out(static_cast<std::size_t>(c.dw) * c.dh);
    std::vector<RowSpan> redone;
    s.Scale(src.data(), {}, out.data(), redone);
    // One level of slack leaves room for rounding that differs from the double arithmetic of
    // Reference.
    EXPECT_LE(WorstChannelError(out, Reference(src, c.sw, c.sh, c.mx, c.my, c.dw, c.dh)), 1);
    // An empty list of changed rows means the whole picture, reported as a single span of dh rows
    // from row 0.
    EXPECT_EQ(redone, (std::vector<RowSpan>{{0, c.dh}}));
  }
}

TEST(ScalerTest, NearestAndIntegerRepeatWholeSourcePixels) {
  std::vector<uint32_t> src = Picture(320, 200, 2);
  Scaler s;
  // 1600 / 320 = 5 and 1200 / 200 = 6 exactly, so no output pixel straddles two source pixels and
  // the match must be exact, without tolerance.
  s.Configure(320, 200, 1600, 1200, ScaleMode::kInteger, 5, 6);
  std::vector<uint32_t> out(1600 * 1200);
  std::vector<RowSpan> redone;
  s.Scale(src.data(), {}, out.data(), redone);
  for (int y = 0; y < 1200; ++y)
    for (int x = 0; x < 1600; ++x)
      ASSERT_EQ(out[static_cast<std::size_t>(y * 1600 + x)],
                src[static_cast<std::size_t>(y / 6 * 320 + x / 5)])
          << x << "," << y;
  // Nearest to an uneven size: each output pixel is the source pixel under
  // its centre.
  s.Configure(320, 200, 1280, 960, ScaleMode::kNearest, 0, 0);
  // Cleared so that pixels left from the previous scaling can't satisfy the checks.
  out.assign(1280 * 960, 0);
  s.Scale(src.data(), {}, out.data(), redone);
  // Rows 4 and 5 lie either side of the first source row boundary at 4.8: 9 * 200 / 1920 gives 0
  // and 11 * 200 / 1920 gives 1.
  for (int y : {0, 4, 5, 479, 959})
    for (int x : {0, 3, 4, 1279})
      EXPECT_EQ(out[static_cast<std::size_t>(y * 1280 + x)],
                src[static_cast<std::size_t>((2 * y + 1) * 200 / 1920 * 320 + x / 4)])
          << x << "," << y;
}

TEST(ScalerTest, ChangedRowsRedoOnlyTheBandTheyFeed) {
  std::vector<uint32_t> before = Picture(320, 200, 3);
  std::vector<uint32_t> after = before;
  for (int x = 0; x < 320; ++x) after[static_cast<std::size_t>(100 * 320 + x)] = Argb(255, 255, 85);
  Scaler s;
  s.Configure(320, 200, 1280, 960, ScaleMode::kSharp, 4, 4);
  std::vector<uint32_t> out(1280 * 960), full(1280 * 960);
  std::vector<RowSpan> redone;
  // Fills out with the old picture, which the partial pass below relies on for the rows it leaves
  // alone.
  s.Scale(before.data(), {}, out.data(), redone);
  std::vector<bool> changed(200, false);
  changed[100] = true;
  s.Scale(after.data(), changed, out.data(), redone);
  s.Scale(after.data(), {}, full.data(), redone);
  EXPECT_EQ(out, full);
  // The full pass has overwritten redone, so the partial one runs again to get its span back.
  s.Scale(after.data(), changed, out.data(), redone);
  // Source row 100 covers output rows 480-484.8, and the blended rows at
  // its edges read it too.
  ASSERT_EQ(redone.size(), 1u);
  // The span must start by row 480 and end no earlier than 485, its end being exclusive; the outer
  // limits of 477 and 488 allow three extra rows on each side.
  EXPECT_GE(redone[0].first, 477);
  EXPECT_LE(redone[0].first, 480);
  EXPECT_LE(redone[0].first + redone[0].count, 488);
  EXPECT_GE(redone[0].first + redone[0].count, 485);
}

}  // namespace
