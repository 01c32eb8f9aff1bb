// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's size as anyone may report it (TIOCGWINSZ's cells and
// pixels, the probe's cell and text-area sizes): any four numbers. The
// picture always lies within the terminal, stays 4:3, never grows past the
// caps, and the encoders take its geometry (kitty's a frame too) within
// libFuzzer's memory limit. A frame in cells or sixel costs what its cells
// or pixels are, bounded above: encoding one at the largest size (where most
// inputs land) would take too long to do for each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/present/terminal/cell_encoder.h"
#include "platform/present/terminal/pixel_encoders.h"
#include "platform/vga.h"

namespace {

using namespace platform::terminal;

void Check(bool holds) {
  if (!holds) std::abort();
}

int Take(const uint8_t*& data, std::size_t& size) {
  int32_t v = 0;
  std::size_t n = size < sizeof v ? size : sizeof v;
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const int columns = Take(data, size);
  const int rows = Take(data, size);
  const int cell_width = Take(data, size);
  const int cell_height = Take(data, size);
  // The rest, if any, is the picture.
  std::memcpy(platform::vga::VideoMemory(), data,
              size < platform::vga::kVisibleBytes ? size : platform::vga::kVisibleBytes);

  const Geometry cells = FitPicture(columns, rows);
  Check(cells.columns >= 0 && cells.columns <= kMaxColumns && cells.rows >= 0 &&
        cells.rows <= kMaxRows);
  Check(cells.left >= 0 && cells.left + cells.picture_columns <= cells.columns);
  Check(cells.top_half_row >= 0 && cells.top_half_row + cells.picture_half_rows <= 2 * cells.rows);
  Check(std::abs(3 * cells.picture_columns - 4 * cells.picture_half_rows) <= 2);

  const PixelGeometry sixel = FitSixel(columns, rows, cell_width, cell_height);
  Check(sixel.width >= 0 && sixel.width <= kMaxPictureWidth && sixel.height >= 0 &&
        sixel.height <= kMaxPictureHeight);
  Check(sixel.width % 4 == 0 && sixel.width * 3 == sixel.height * 4);
  Check(sixel.left >= 0 && sixel.left + sixel.box_columns <= sixel.columns);
  Check(sixel.top >= 0 && (sixel.box_rows == 0 || sixel.top + sixel.box_rows < sixel.rows));

  const PixelGeometry kitty = FitKitty(columns, rows, cell_width, cell_height);
  Check(kitty.cell_width >= 1 && kitty.cell_width <= kMaxCellPixels);
  Check(kitty.left >= 0 && kitty.left + kitty.box_columns <= kitty.columns);
  Check(kitty.top >= 0 && kitty.top + kitty.box_rows <= kitty.rows);

  // One of each, as the program keeps them, told each new size in turn.
  std::string out;
  static CellEncoder cell_encoder({.mode = ColorMode::kTrueColor});
  cell_encoder.SetGeometry(cells);
  static SixelEncoder sixel_encoder;
  sixel_encoder.SetGeometry(sixel);
  static KittyEncoder kitty_encoder;
  kitty_encoder.SetGeometry(kitty);
  kitty_encoder.Encode(out);
  return 0;
}
