#include "platform/present/window_geometry.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace platform::window {

namespace {

constexpr Size kPreferredWindowSize{1280, 960};
constexpr Size kSmallestWindowSize{320, 240};

// A whole-multiple scale is taken when its pixels are within this much of
// the 4:3 pixel shape (4 x 5 for 320 x 200 is 4% off, 5 x 6 exact).
constexpr double kIntegerAspectTolerance = 0.125;

Rect Centred(int out_w, int out_h, int w, int h) {
  return Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

Layout PlanInteger(int out_w, int out_h, int source_w, int source_h) {
  // A source pixel shows at 4:3 / (source_w : source_h), for 320 x 200
  // 1.2 times as tall as wide; the multiples should give that shape.
  const double wanted_shape = 3.0 * source_w / (4.0 * source_h);
  const int max_x = out_w / source_w;
  const int max_y = out_h / source_h;
  // Close enough to the shape: the biggest wins. Otherwise the closest,
  // then the biggest.
  auto rank = [wanted_shape](int mx, int my) {
    double error = std::abs((static_cast<double>(my) / mx) / wanted_shape - 1.0);
    bool close = error <= kIntegerAspectTolerance;
    return std::tuple{!close, close ? 0.0 : error, -mx * my};
  };
  int best_x = 1;
  int best_y = 1;
  for (int mx = 1; mx <= max_x; ++mx)
    for (int my = 1; my <= max_y; ++my)
      if (rank(mx, my) < rank(best_x, best_y)) {
        best_x = mx;
        best_y = my;
      }
  // Smaller than the source: shown at 1 x 1, centred and cut.
  return Layout{Centred(out_w, out_h, source_w * best_x, source_h * best_y), best_x, best_y};
}

}  // namespace

Rect FitFourByThree(int out_w, int out_h) {
  int w, h;
  if (out_w * 3 <= out_h * 4) {
    w = out_w;
    h = (out_w * 6 + 4) / 8;  // 3/4 of the width, rounded to nearest
  } else {
    h = out_h;
    w = (out_h * 8 + 3) / 6;  // 4/3 of the height, rounded to nearest
  }
  return Centred(out_w, out_h, w, h);
}

Layout PlanLayout(ScaleMode mode, int out_w, int out_h, int source_w, int source_h) {
  switch (mode) {
    case ScaleMode::kSharp: {
      Rect dest = FitFourByThree(out_w, out_h);
      return Layout{dest, std::max(1, dest.w / source_w), std::max(1, dest.h / source_h)};
    }
    case ScaleMode::kNearest:
      return Layout{FitFourByThree(out_w, out_h), 0, 0};
    case ScaleMode::kInteger:
      return PlanInteger(out_w, out_h, source_w, source_h);
  }
  return {};
}

Size DefaultWindowSize(int usable_w, int usable_h) {
  if (usable_w <= 0 || usable_h <= 0) return kPreferredWindowSize;
  int room_h = usable_h - kWindowFrameAllowancePx;
  if (usable_w >= kPreferredWindowSize.w && room_h >= kPreferredWindowSize.h)
    return kPreferredWindowSize;
  Rect fit = FitFourByThree(usable_w, std::max(room_h, 1));
  return Size{std::max(fit.w, kSmallestWindowSize.w), std::max(fit.h, kSmallestWindowSize.h)};
}

}  // namespace platform::window
