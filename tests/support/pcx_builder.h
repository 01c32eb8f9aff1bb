// SPDX-License-Identifier: GPL-3.0-or-later
// A small PCX writer for tests, benchmarks and fuzz seeds: each file states
// the header fields, data bytes and palette it needs, and the rest is what a
// standard 256-colour file holds.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace tikholes_test {

using Bytes = std::vector<uint8_t>;

// 768 bytes in which every channel takes every value 0-255 once, so a scaled
// copy shows each value's shift: entry i is (i, 255 - i, 37 i mod 256).
inline Bytes TestPalette() {
  Bytes pal(768);
  for (int i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i);
    pal[3 * i + 1] = static_cast<uint8_t>(255 - i);
    pal[3 * i + 2] = static_cast<uint8_t>(37 * i);
  }
  return pal;
}

struct PcxFile {
  uint8_t bits_per_pixel = 8;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint8_t planes = 1;
  uint16_t bytes_per_line = 0;
  Bytes data;          // the encoded scan lines
  bool marker = true;  // the 0Ch byte standard files put before the palette
  Bytes palette = TestPalette();

  std::string Contents() const {
    std::string out(128, '\0');
    auto word = [&out](int at, uint16_t v) {
      out[static_cast<std::size_t>(at)] = static_cast<char>(v & 0xFF);
      out[static_cast<std::size_t>(at + 1)] = static_cast<char>(v >> 8);
    };
    out[0] = 0x0A;  // manufacturer
    out[1] = 5;     // version 3.0, with a 256-colour palette
    out[2] = 1;     // run-length encoded
    out[3] = static_cast<char>(bits_per_pixel);
    word(4, xmin);
    word(6, ymin);
    word(8, xmax);
    word(10, ymax);
    word(12, 72);  // resolution
    word(14, 72);
    out[65] = static_cast<char>(planes);
    word(66, bytes_per_line);
    word(68, 1);  // colour palette
    out.append(data.begin(), data.end());
    if (marker) out += '\x0C';
    out.append(palette.begin(), palette.end());
    return out;
  }
};

// Standard run-length encoding of h rows of w pixels, each row padded with
// zeros to bpl bytes: runs of up to 63 within a row, values of C0h and up
// always as a run.
inline Bytes EncodeRows(const Bytes& pixels, int w, int h, int bpl) {
  Bytes out;
  Bytes row(static_cast<std::size_t>(bpl));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < bpl; ++x)
      row[static_cast<std::size_t>(x)] =
          x < w ? pixels[static_cast<std::size_t>(y * w + x)] : uint8_t{0};
    for (int x = 0; x < bpl;) {
      uint8_t v = row[static_cast<std::size_t>(x)];
      int n = 1;
      while (x + n < bpl && n < 63 && row[static_cast<std::size_t>(x + n)] == v) ++n;
      if (n > 1 || v >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
      out.push_back(v);
      x += n;
    }
  }
  return out;
}

// A standard file of w x h pixels with bytes per line bpl (0: w rounded up
// to even, as most writers do).
inline PcxFile StandardPcx(const Bytes& pixels, int w, int h, int bpl = 0,
                           const Bytes& palette = TestPalette()) {
  if (bpl == 0) bpl = (w + 1) & ~1;
  PcxFile f;
  f.xmax = static_cast<uint16_t>(w - 1);
  f.ymax = static_cast<uint16_t>(h - 1);
  f.bytes_per_line = static_cast<uint16_t>(bpl);
  f.data = EncodeRows(pixels, w, h, bpl);
  f.palette = palette;
  return f;
}

}  // namespace tikholes_test
