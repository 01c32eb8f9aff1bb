// SPDX-License-Identifier: GPL-3.0-or-later
#include "vga13/pcx_writer.h"

#include <cassert>
#include <cstddef>

namespace vga13 {
namespace {

constexpr int kMaxRun = 63;
constexpr uint8_t kRunFlag = 0xC0;

void PutWord(std::vector<uint8_t>& out, std::size_t at, int value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// One scan line, padded to bytes_per_line with zeros. Runs stop at the end of
// the line; a lone byte that looks like a run count is written as a run of 1.
void EncodeLine(std::vector<uint8_t>& out, std::span<const uint8_t> row, int bytes_per_line) {
  std::vector<uint8_t> line(row.begin(), row.end());
  line.resize(static_cast<std::size_t>(bytes_per_line), 0);
  for (std::size_t i = 0; i < line.size();) {
    const uint8_t value = line[i];
    std::size_t run = 1;
    while (i + run < line.size() && line[i + run] == value && run < kMaxRun) ++run;
    if (run > 1 || value >= kRunFlag) out.push_back(static_cast<uint8_t>(kRunFlag | run));
    out.push_back(value);
    i += run;
  }
}

}  // namespace

void EncodePcx(uint16_t width, uint16_t height, std::span<const uint8_t> pixels, const Palette& pal,
               std::vector<uint8_t>& out) {
  assert(width > 0 && height > 0 && pixels.size() == std::size_t{width} * height);
  const int bytes_per_line = width + (width & 1);

  out.assign(kPcxHeaderBytes, 0);
  out[0] = 0x0A;  // manufacturer
  out[1] = 5;     // version: 256-colour palette at the end
  out[2] = 1;     // run-length encoding
  out[3] = 8;     // bits per pixel
  PutWord(out, 8, width - 1);
  PutWord(out, 10, height - 1);
  PutWord(out, 12, 72);  // horizontal dots per inch
  PutWord(out, 14, 72);  // vertical dots per inch
  out[65] = 1;           // planes
  PutWord(out, 66, bytes_per_line);
  PutWord(out, 68, 1);  // palette information: colour

  for (int y = 0; y < height; ++y)
    EncodeLine(out, pixels.subspan(std::size_t(y) * width, width), bytes_per_line);
  out.push_back(kPcxPaletteMarker);
  for (uint8_t v : pal) out.push_back(static_cast<uint8_t>((v & 0x3F) << 2));
}

}  // namespace vga13
