#include "platform/present/common/fit.h"

#include <algorithm>

namespace platform::window {

namespace {

constexpr Size kPreferredWindowSize{1280, 960};
constexpr Size kSmallestWindowSize{320, 240};

Rect Centred(int out_w, int out_h, int w, int h) {
  return Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// 4:3 of a height, rounded to nearest.
int FourThirdsOf(int h) {
  return (h * 8 + 3) / 6;
}

Layout PlanInteger(int out_w, int out_h, int source_w, int source_h) {
  // The largest whole multiple of the rows whose 4:3 width fits too; at
  // least 1 (smaller than the source: centred and cut).
  int my = std::max(1, out_h / source_h);
  while (my > 1 && FourThirdsOf(source_h * my) > out_w) --my;
  const int h = source_h * my;
  const int w = FourThirdsOf(h);
  return Layout{Centred(out_w, out_h, w, h), std::max(1, w / source_w), my};
}

}  // namespace

Rect FitFourByThree(int out_w, int out_h) {
  int w, h;
  if (out_w * 3 <= out_h * 4) {
    w = out_w;
    h = (out_w * 6 + 4) / 8;  // 3/4 of the width, rounded to nearest
  } else {
    h = out_h;
    w = FourThirdsOf(out_h);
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
