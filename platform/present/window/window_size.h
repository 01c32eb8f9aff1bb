// SPDX-License-Identifier: GPL-3.0-or-later
// The window's size when it opens.
#pragma once

namespace platform::window {

struct Size {
  int w = 0;
  int h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Room left for the window manager's title bar and borders.
inline constexpr int kWindowFrameAllowancePx = 64;
// The window's starting size: 1280 x 960 when the desktop's usable area has
// room for it and a title bar, else the largest 4:3 size that does (and
// 1280 x 960 when the area is not known, as 0 x 0). With a band for the
// subtitles under the picture, taller by it (a fifth of the picture's
// height: 1280 x 1152).
Size DefaultWindowSize(int usable_w, int usable_h, bool band = false);
// The smallest the window may be: 320 x 240, with the band 320 x 288.
Size SmallestWindowSize(bool band = false);

}  // namespace platform::window
