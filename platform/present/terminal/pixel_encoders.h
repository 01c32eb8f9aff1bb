// SPDX-License-Identifier: GPL-3.0-or-later
// The picture in real pixels, for terminals that show them: as sixel images
// or through the kitty graphics protocol. Both keep the picture 4:3 on the
// terminal's cells and send nothing when nothing changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga.h"

namespace platform::terminal {

// Where a picture of real pixels sits on a terminal of columns x rows cells
// of cell_width x cell_height pixels.
struct PixelGeometry {
  int columns = 0;
  int rows = 0;
  int cell_width = 0;
  int cell_height = 0;
  // The picture's first cell (0-based) and the cells it covers.
  int left = 0;
  int top = 0;
  int box_columns = 0;
  int box_rows = 0;
  // Its size in pixels (sixel draws at this size).
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelGeometry&, const PixelGeometry&) = default;
};

// Sizes reported beyond these count as these, as the cells' (cell_encoder.h
// kMaxColumns, kMaxRows): a cell's size in pixels, and a sixel picture's.
inline constexpr int kMaxCellPixels = 512;
inline constexpr int kMaxPictureWidth = 4096;
inline constexpr int kMaxPictureHeight = 3072;

// Sixel: the largest size in pixels that is 4:3 exactly (a multiple of 4 by
// 3) and fits above the last row (a sixel image that reaches the last row
// scrolls the screen), centred by cells.
PixelGeometry FitSixel(int columns, int rows, int cell_width, int cell_height);
// Kitty: the largest box of whole cells that is 4:3 in pixels, centred; the
// terminal scales the picture to it.
PixelGeometry FitKitty(int columns, int rows, int cell_width, int cell_height);

// Sixel images with the machine's 256 DAC entries as the colour registers
// (the picture is indexed already: nothing is quantised), scaled by nearest
// neighbour so that every colour stays exact. Only the cell rows whose
// pixels changed are sent again, each run of them as one image drawn over
// the old one.
class SixelEncoder {
 public:
  void SetGeometry(const PixelGeometry& g);
  void Invalidate() { shown_valid_ = false; }
  // Appends one synchronized-update frame, or nothing when nothing changed.
  void Encode(std::string& out);

 private:
  // One image of the picture's pixel rows y0 to y1.
  void EncodeRows(int y0, int y1, std::string& out);
  void AppendColorRegisters(int y0, int y1, std::string& out) const;
  // A band of six pixel rows (fewer at the end): its colours, then their
  // sixels.
  void CollectBand(int band, int end);
  void AppendBand(std::string& out);
  void AppendColourRun(uint8_t c, std::string& out) const;

  PixelGeometry geometry_;
  std::vector<int> source_y_;  // for each pixel row, its row of the window
  std::vector<int> start_x_;   // for each screen column, its first pixel column (+ the end)
  std::array<uint8_t, vga::kVisibleBytes> shown_video_{};
  std::array<uint8_t, vga::kDacBytes> shown_dac_{};
  bool shown_valid_ = false;
  // Per band: for each colour, its six bits in each screen column, its first
  // and last column, and the band it was last seen in; the band's colours.
  std::vector<std::array<uint8_t, vga::kScreenWidth>> bits_ =
      std::vector<std::array<uint8_t, vga::kScreenWidth>>(256);
  std::array<int, 256> first_{};
  std::array<int, 256> last_{};
  std::array<int, 256> in_band_{};
  std::vector<uint8_t> colours_;
};

// The kitty graphics protocol: each changed frame is the whole picture,
// 320 x 200 RGB compressed with zlib (o=z), sent as image 1 so that it
// replaces the last one in place, and placed over the 4:3 box of cells.
class KittyEncoder {
 public:
  void SetGeometry(const PixelGeometry& g);
  void Invalidate() { shown_valid_ = false; }
  void Encode(std::string& out);

 private:
  PixelGeometry geometry_;
  std::array<uint8_t, vga::kVisibleBytes> shown_video_{};
  std::array<uint8_t, vga::kDacBytes> shown_dac_{};
  bool shown_valid_ = false;
  std::vector<uint8_t> rgb_;
  std::vector<uint8_t> compressed_;
};

}  // namespace platform::terminal
