// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/window/window_size.h"

#include <algorithm>

#include "platform/present/common/fit.h"
#include "platform/present/common/subtitle_band.h"

namespace platform::window {

namespace {

// Works out how large the window opens and how small it may become, with or without a subtitle
// band. Both sizes are settled for the picture alone at 4:3, and the band's height is added last,
// so the band never changes the picture's shape.
constexpr Size kPreferredWindowSize{1280, 960};
constexpr Size kSmallestWindowSize{320, 240};

}  // namespace

Size DefaultWindowSize(int usable_w, int usable_h, bool band) {
  // The picture's size; the band then adds its fifth.
  const auto with_band = [band](Size s) {
    return band ? Size{s.w, s.h + subtitle_band::HeightFor(s.h)} : s;
  };
  if (usable_w <= 0 || usable_h <= 0) return with_band(kPreferredWindowSize);
  int room_h = usable_h - kWindowFrameAllowancePx;
  // Keeps a sixth of the room for the band: of 704 rows the picture may take 586.
  if (band) room_h = room_h * 5 / 6;
  if (usable_w >= kPreferredWindowSize.w && room_h >= kPreferredWindowSize.h)
    return with_band(kPreferredWindowSize);
  // An area no taller than the frame allowance still gives a height of 1 to fit.
  scaling::Rect fit = scaling::FitFourByThree(usable_w, std::max(room_h, 1));
  return with_band(
      Size{std::max(fit.w, kSmallestWindowSize.w), std::max(fit.h, kSmallestWindowSize.h)});
}

Size SmallestWindowSize(bool band) {
  return band ? Size{kSmallestWindowSize.w,
                     kSmallestWindowSize.h + subtitle_band::HeightFor(kSmallestWindowSize.h)}
              : kSmallestWindowSize;
}

}  // namespace platform::window
