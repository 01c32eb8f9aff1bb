// SPDX-License-Identifier: GPL-3.0-or-later
// PNG previews of the pictures, for people to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/quantize.h"

namespace tools {

// 8-bit red, green, blue pixels, row by row.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// The display's colour for a 6-bit level.
constexpr uint8_t Level8(uint8_t v6) {
  return static_cast<uint8_t>(v6 * 255 / 63);
}

// Each pixel becomes a scale x scale block, in its palette's colours.
RgbImage Render(const IndexedPicture& picture, int scale);
// Copies `from` into `to` with its top-left corner at (x, y).
void Place(RgbImage& to, const RgbImage& from, int x, int y);

// Both throw std::runtime_error when the file cannot be written.
// An indexed-colour PNG, scaled up.
void WritePng(const std::string& path, const IndexedPicture& picture, int scale);
void WritePng(const std::string& path, const RgbImage& image);

}  // namespace tools
