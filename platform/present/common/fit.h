// Where the machine's screen goes in the window: always at 4:3, as a CRT
// showed 320 x 200 (and the 640 x 400 text screen), with black bars around.
// Pure arithmetic on sizes in drawable pixels, so it can be tested alone.
#pragma once

namespace platform::window {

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

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Layout {
  // Where the picture lands in the drawable; the rest is black.
  Rect dest;
  // Sharp and integer: the whole multiples of the nearest-neighbour step
  // before the linear one (for integer, multiple_y times the source's height
  // is the picture's). Nearest: 0 (no step).
  int multiple_x = 0;
  int multiple_y = 0;
  friend bool operator==(const Layout&, const Layout&) = default;
};

// The layout of a source_w x source_h screen (which a CRT showed at 4:3) in
// a drawable of out_w x out_h pixels.
Layout PlanLayout(ScaleMode mode, int out_w, int out_h, int source_w, int source_h);

// The largest 4:3 rectangle that fits in out_w x out_h, centred.
Rect FitFourByThree(int out_w, int out_h);

struct Size {
  int w = 0;
  int h = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Room left for the window manager's title bar and borders.
inline constexpr int kWindowFrameAllowancePx = 64;
// The window's starting size: 1280 x 960 when the desktop's usable area has
// room for it and a title bar, else the largest 4:3 size that does (and
// 1280 x 960 when the area is not known, as 0 x 0).
Size DefaultWindowSize(int usable_w, int usable_h);

}  // namespace platform::window
