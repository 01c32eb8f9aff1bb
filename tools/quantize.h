// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a painted canvas into a 256-colour picture whose palette is made from
// the canvas's own colours, leaving alone the entries the show draws with.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tools/paint.h"

namespace tools {

// Red, green, blue for entries 0-255 as the display shows them, 0-63 each.
using Palette6 = std::array<uint8_t, 768>;

struct IndexedPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  Palette6 palette{};
};

// The canvas's colours, reduced by median cut and refined by k-means, fill
// every entry of `palette` not listed in `reserved`, darkest first; the
// reserved entries keep the colours they have. `weight` says how much each
// pixel (row by row) counts when the colours are chosen, so that a face can
// get more shades than the wall behind it. Pixels are mapped to the free
// entries with Floyd-Steinberg error diffusion, so no pixel uses a reserved
// entry.
IndexedPicture Quantize(const Canvas& canvas, std::span<const int> weight, const Palette6& palette,
                        std::span<const int> reserved);

}  // namespace tools
