// SPDX-License-Identifier: GPL-3.0-or-later
// Where the machine's screen goes on a host's surface: always at 4:3, as a
// CRT showed 320 x 200 (and the 640 x 400 text screen), with black around.
// The window and the terminal's pictures, in cells or in pixels, all fit it
// here. Pure arithmetic on sizes, so it can be tested alone.
#pragma once

namespace platform::scaling {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest 4:3 box of whole units that fits in room_w x room_h of them,
// centred. A unit is unit_w x unit_h in shape: a pixel is 1 x 1, a
// terminal's cell its size in pixels. The box has the most rows that fit,
// and the width those rows give at 4:3, to the nearest unit; nothing (0 x 0)
// when not even that fits.
Rect FitFourByThree(int room_w, int room_h, int unit_w = 1, int unit_h = 1);

enum class ScaleMode {
  // Nearest-neighbour to the largest whole multiple per axis that fits, then
  // linear to the final size: every source pixel keeps hard edges and all
  // rows come out the same height (within a blended seam).
  kSharp,
  // Nearest-neighbour straight to the final size: crisp, rows uneven.
  kNearest,
  // Whole multiples vertically, every row the same height; the width from
  // 4:3, drawn as sharp draws it. Where the height is a multiple of 6 rows a
  // pixel, the width is a whole multiple too (1600 x 1200 is exactly 5 x 6).
  kInteger,
};

struct Layout {
  // Where the picture lands on the surface; the rest is black.
  Rect dest;
  // Sharp and integer: the whole multiples of the nearest-neighbour step
  // before the linear one (for integer, multiple_y times the source's height
  // is the picture's). Nearest: 0 (no step).
  int multiple_x = 0;
  int multiple_y = 0;
  friend bool operator==(const Layout&, const Layout&) = default;
};

// The layout of a source_w x source_h screen (which a CRT showed at 4:3) on
// a surface of out_w x out_h pixels.
Layout PlanLayout(ScaleMode mode, int out_w, int out_h, int source_w, int source_h);

}  // namespace platform::scaling
