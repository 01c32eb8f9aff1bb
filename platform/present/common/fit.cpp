// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/common/fit.h"

#include <algorithm>
#include <cstdint>

namespace platform::scaling {

namespace {

Rect Centred(int out_w, int out_h, int w, int h) {
  return Rect{(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// The width of rows units tall at 4:3, in units of unit_w x unit_h,
// rounded to nearest: rows * unit_h * 4 / (3 * unit_w).
int FourThirdsOf(int64_t rows, int64_t unit_w, int64_t unit_h) {
  return static_cast<int>((8 * rows * unit_h + 3 * unit_w) / (6 * unit_w));
}

Layout PlanInteger(int out_w, int out_h, int source_w, int source_h) {
  // The largest whole multiple of the rows whose 4:3 width fits too; at
  // least 1 (smaller than the source: centred and cut).
  int my = std::max(1, out_h / source_h);
  while (my > 1 && FourThirdsOf(source_h * my, 1, 1) > out_w) --my;
  const int h = source_h * my;
  const int w = FourThirdsOf(h, 1, 1);
  return Layout{Centred(out_w, out_h, w, h), std::max(1, w / source_w), my};
}

}  // namespace

Rect FitFourByThree(int room_w, int room_h, int unit_w, int unit_h) {
  if (room_w <= 0 || room_h <= 0 || unit_w <= 0 || unit_h <= 0) return {};
  // The rounded width stays within room_w while 2 * rows * unit_h * 4 <
  // (2 * room_w + 1) * 3 * unit_w.
  const int64_t most_rows = ((2 * int64_t{room_w} + 1) * 3 * unit_w - 1) / (8 * int64_t{unit_h});
  const int h = static_cast<int>(std::min<int64_t>(room_h, most_rows));
  const int w = FourThirdsOf(h, unit_w, unit_h);
  if (w == 0 || h == 0) return {};
  return Centred(room_w, room_h, w, h);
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

}  // namespace platform::scaling
