// SPDX-License-Identifier: GPL-3.0-or-later
// The picture in terminal cells: each cell is an upper half block (U+2580)
// whose foreground is the upper pixel and whose background is the lower one,
// so a cell holds two pixel rows. The encoder keeps a shadow of what the
// terminal last got and sends only the cells that differ from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga.h"

namespace platform::terminal {

enum class ColorMode { kTrueColor, k256 };

// Where the picture sits on a terminal of columns x rows cells. Heights are
// in half rows (one pixel row of the picture each): a cell is about twice as
// tall as wide, so a half row is square and the picture's 4:3 shape is
// picture_columns : picture_half_rows.
struct Geometry {
  int columns = 0;
  int rows = 0;
  int left = 0;
  int top_half_row = 0;
  int picture_columns = 0;
  int picture_half_rows = 0;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// The largest terminal drawn on. A size reported beyond it (anyone can
// announce one: an SSH peer, a resize) counts as this, so that nothing kept
// or sent grows with it; no screen has that many cells.
inline constexpr int kMaxColumns = 2048;
inline constexpr int kMaxRows = 1024;

// The largest 4:3 picture that fits, centred (black borders around it), on
// at most kMaxColumns x kMaxRows.
Geometry FitPicture(int columns, int rows);

// The terminal's 256 colours as a perceptual space (OKLab) for finding the
// nearest one: the colour cube and the grey ramp (16-255) always, and 0-15
// once the terminal has said what they are (themes change them).
//
// The distance weighs a change of hue and a loss of chroma twice as much as
// one of lightness: the cube's dark levels are far apart (0, 95, ...), and
// by plain distance a dark navy or a forest green is nearer to a grey than
// to the brighter cube colour of its own hue, and a rust to a mustard. With
// the weights colours keep their hue; greys stay grey.
class Xterm256 {
 public:
  Xterm256();
  void SetBaseColors(const std::array<std::array<uint8_t, 3>, 16>& colors, uint16_t known);
  uint8_t Nearest(const std::array<uint8_t, 3>& rgb) const;

 private:
  struct Lab {
    float l, a, b, chroma;
  };
  static Lab ToLab(const std::array<uint8_t, 3>& rgb);
  std::array<Lab, 256> lab_{};
  uint16_t base_known_ = 0;
};

// Nearest among 16-255.
uint8_t NearestXterm256(const std::array<uint8_t, 3>& rgb);

class CellEncoder {
 public:
  explicit CellEncoder(ColorMode mode) : mode_(mode) {}

  // The terminal's own colours 0-15, as far as they are known.
  void SetBaseColors(const std::array<std::array<uint8_t, 3>, 16>& colors, uint16_t known);

  // A new terminal size: everything is sent again on the next frame.
  void SetGeometry(const Geometry& g);
  // The terminal's content and attributes are unknown (after a resize or
  // after something else wrote to it): the next frame sends every cell.
  void Invalidate();

  // Appends one synchronized-update frame that turns what the terminal shows
  // into the machine's picture (its video memory and DAC), or nothing when no cell
  // changed.
  void Encode(std::string& out);

 private:
  // A terminal colour: 0xRRGGBB in true colour, the xterm index in 256.
  using Color = uint32_t;
  static constexpr Color kUnknown = 0xFFFFFFFF;
  struct Cell {
    Color top = kUnknown;
    Color bottom = kUnknown;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  void UpdatePalette();
  void AppendColor(bool foreground, Color c, std::string& out) const;
  void MoveTo(int column, int row, std::string& out);
  void Put(const Cell& cell, std::string& out);

  ColorMode mode_;
  Xterm256 xterm_;
  Geometry geometry_;
  // For each column and half row of the picture, its source column / row.
  std::vector<int> source_x_;
  std::vector<int> source_y_;
  std::array<Color, 256> palette_{};
  std::array<uint8_t, vga::kDacBytes> palette_dac_{};
  bool palette_known_ = false;
  Color black_ = 0;
  std::vector<Cell> shadow_;
  // What the terminal's cursor and SGR colours are now (-1 / kUnknown when
  // not known).
  int cursor_column_ = -1;
  int cursor_row_ = -1;
  Color fg_ = kUnknown;
  Color bg_ = kUnknown;
};

}  // namespace platform::terminal
