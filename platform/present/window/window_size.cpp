// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/window/window_size.h"

#include <algorithm>

#include "platform/present/common/fit.h"

namespace platform::window {

namespace {

constexpr Size kPreferredWindowSize{1280, 960};
constexpr Size kSmallestWindowSize{320, 240};

}  // namespace

Size DefaultWindowSize(int usable_w, int usable_h) {
  if (usable_w <= 0 || usable_h <= 0) return kPreferredWindowSize;
  int room_h = usable_h - kWindowFrameAllowancePx;
  if (usable_w >= kPreferredWindowSize.w && room_h >= kPreferredWindowSize.h)
    return kPreferredWindowSize;
  scaling::Rect fit = scaling::FitFourByThree(usable_w, std::max(room_h, 1));
  return Size{std::max(fit.w, kSmallestWindowSize.w), std::max(fit.h, kSmallestWindowSize.h)};
}

}  // namespace platform::window
