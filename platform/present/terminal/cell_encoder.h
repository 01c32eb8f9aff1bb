// SPDX-License-Identifier: GPL-3.0-or-later
// The picture in terminal cells: each cell is an upper half block (U+2580)
// whose foreground is the upper pixel and whose background is the lower one,
// so a cell holds two pixel rows. Where the terminal's character set has no
// blocks, a cell is one colour (a space on it).
//
// The show's words are written over the picture as the terminal's own
// characters, in their colour on the colour around them, centred where the
// show draws them (on one row, the one through their middle): at any size
// they are as readable as the terminal's font. The picture's pixels of
// their colour inside their box are taken as that colour around them, so
// no blocky copy of them stands beside.
//
// The encoder keeps a shadow of what the terminal last got and sends only
// the cells that differ from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/present/terminal/charset.h"
#include "platform/present/terminal/colors.h"
#include "platform/vga.h"
#include "platform/words.h"

namespace platform::terminal {

// Where the picture sits on a terminal of columns x rows cells. Heights are
// in half rows (one pixel row of the picture each): picture_columns :
// picture_half_rows is 4:3 in the terminal's pixels, cells being
// cell_width x cell_height of them.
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
// at most kMaxColumns x kMaxRows, for cells of cell_width x cell_height
// pixels (a cell twice as tall as wide unless told).
Geometry FitPicture(int columns, int rows, int cell_width = 1, int cell_height = 2);

struct CellStyle {
  ColorMode mode = ColorMode::kTrueColor;
  Charset charset = Charset::kUtf8;
  // In sixteen colours: the backgrounds 8-15 too (SGR 100-107); without
  // them (the Linux console) a background is one of 0-7.
  bool bright_backgrounds = true;
};

class CellEncoder {
 public:
  explicit CellEncoder(const CellStyle& style = {});

  const CellStyle& style() const { return style_; }

  // The terminal's own colours 0-15, as far as they are known.
  void SetBaseColors(const std::array<Rgb, 16>& colors, uint16_t known);

  // A new terminal size: everything is sent again on the next frame.
  void SetGeometry(const Geometry& g);
  // The terminal's content and attributes are unknown (after a resize or
  // after something else wrote to it): the next frame sends every cell.
  void Invalidate();

  // Appends one synchronized-update frame that turns what the terminal shows
  // into the machine's picture (its video memory and DAC) with these words
  // on it, or nothing when no cell changed.
  void Encode(const std::vector<Words>& words, std::string& out);
  // The same with no words on it.
  void Encode(std::string& out) { Encode({}, out); }

  // The most characters of any words that did not fit on the terminal's
  // width (0: all fitted).
  int LongestCutWords() const { return longest_cut_; }

 private:
  // A terminal colour: 0xRRGGBB in true colour, else the colour's index.
  using Color = uint32_t;
  static constexpr Color kUnknown = 0xFFFFFFFF;
  // A cell: a piece of the picture (character 0), its upper and lower
  // colours; or a character in top's colour on bottom's.
  struct Cell {
    Color top = kUnknown;
    Color bottom = kUnknown;
    char32_t character = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  // Words as laid out for this frame: their box in the picture, their
  // colour, the colour most around them there, and their cells.
  struct PlacedWords {
    WordsBox box;
    uint8_t color = 0;
    uint8_t paper = 0;
    int row = 0;
    int column = 0;
    std::u32string characters;
  };

  void UpdatePalette();
  Color PixelColor(int column, int half_row) const;
  void PlaceWords(const std::vector<Words>& words);
  void AppendColor(bool foreground, Color c, std::string& out) const;
  void MoveTo(int column, int row, std::string& out);
  void SetColors(Color fg, Color bg, std::string& out);
  void Put(const Cell& cell, std::string& out);
  void PutPicture(const Cell& cell, std::string& out);

  CellStyle style_;
  ColorMatcher matcher_;
  Geometry geometry_;
  // For each column and half row of the picture, its source column / row.
  std::vector<int> source_x_;
  std::vector<int> source_y_;
  std::array<Color, 256> palette_{};
  // In sixteen colours without bright backgrounds: each colour's stand-in
  // as a background.
  std::array<Color, 256> background_{};
  std::array<uint8_t, vga::kDacBytes> palette_dac_{};
  bool palette_known_ = false;
  Color black_ = 0;
  std::vector<PlacedWords> placed_;
  // The cells the words take this frame (-1: none), by cell index.
  std::vector<int> words_at_;
  int longest_cut_ = 0;
  std::vector<Cell> shadow_;
  // What the terminal's cursor and SGR colours are now (-1 / kUnknown when
  // not known).
  int cursor_column_ = -1;
  int cursor_row_ = -1;
  Color fg_ = kUnknown;
  Color bg_ = kUnknown;
};

}  // namespace platform::terminal
