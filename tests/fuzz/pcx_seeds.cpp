// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the fuzz corpus's seeds into the directory given: standard pictures
// of the show's sizes and small malformed files, one per kind of fault the
// loader has to survive.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pcx_builder.h"

namespace {

using tikholes_test::Bytes;
using tikholes_test::PcxFile;
using tikholes_test::StandardPcx;

// Each value fills five pixels before it steps by 97, so the picture has runs to pack: pixels 0 to
// 4 are 0, 5 to 9 are 97, 10 to 14 are 194, 15 to 19 are 40 (291 % 251). Values from 192 up occur
// too, which PCX can store only as a run.
Bytes Picture(int w, int h) {
  Bytes px(static_cast<std::size_t>(w * h));
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>((i / 5) * 97 % 251);
  return px;
}

// The data goes in as given, with no packing, so it may contradict the header. A width of 0 wraps
// xmax to 65535.
PcxFile Raw(uint16_t w, uint16_t h, uint16_t bpl, Bytes data) {
  PcxFile f;
  f.xmax = static_cast<uint16_t>(w - 1);
  f.ymax = static_cast<uint16_t>(h - 1);
  f.bytes_per_line = bpl;
  f.data = std::move(data);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pcx_seeds DIRECTORY\n");
    return 2;
  }
  std::vector<std::pair<const char*, std::string>> seeds;
  // Contents() is taken at the call, so f can be changed and added again afterwards.
  auto add = [&seeds](const char* name, const PcxFile& f) {
    seeds.emplace_back(name, f.Contents());
  };
  add("digit-15x20", StandardPcx(Picture(15, 20), 15, 20));
  add("crew-146x182", StandardPcx(Picture(146, 182), 146, 182));
  add("screen-320x200", StandardPcx(Picture(320, 200), 320, 200));
  add("odd-unpadded-33x7", StandardPcx(Picture(33, 7), 33, 7, 33));
  PcxFile f = StandardPcx(Picture(4, 2), 4, 2);
  f.bits_per_pixel = 4;
  add("depth-4", f);
  // Each fault is undone before the next one is set, so that a seed differs from the standard
  // picture in one respect.
  f.bits_per_pixel = 8;
  f.planes = 2;
  add("planes-2", f);
  f.planes = 1;
  f.xmin = 10;
  f.xmax = 5;
  add("xmax-below-xmin", f);
  // Still 4 by 2 pixels (100 to 103, 50 to 51), only away from the origin.
  f.xmin = 100;
  f.xmax = 103;
  f.ymin = 50;
  f.ymax = 51;
  add("origin-100-50", f);
  f = Raw(0, 3, 2, {1, 2, 3});
  add("width-0", f);
  // 0xC7 is a run of 7: it fills the 4-byte line and goes 3 bytes into the next.
  add("run-crosses-line", Raw(4, 2, 4, {0xC7, 7, 1, 2}));
  // A run of 63 where only the second line's 4 bytes are left to fill.
  add("run-past-block", Raw(4, 2, 4, {1, 2, 3, 4, 0xFF, 9}));
  f = Raw(4, 1, 4, {5, 0xC3});
  f.marker = false;
  add("run-last-byte", f);
  // Runs of length 0 (0xC0 9 and 0xC0 0xC0) add nothing, which leaves the three pixels 1, 2, 3.
  add("zero-runs", Raw(3, 1, 3, {0xC0, 9, 1, 0xC0, 0xC0, 2, 3}));
  add("bpl-0", Raw(2, 2, 0, {1, 2, 3, 4}));
  add("bpl-small", Raw(4, 2, 2, {1, 2, 3, 4}));
  add("bpl-65535", Raw(2, 2, 65535, {1, 2, 3, 4}));
  add("far-past-data", Raw(320, 200, 320, {0xC5, 8}));
  // No data and no marker: the 128-byte header and the 768-byte palette alone make 896.
  f = Raw(3, 2, 4, {});
  f.marker = false;
  add("exactly-896", f);
  f = Raw(320, 200, 320, Bytes(65535, 0x21));
  f.marker = false;
  add("data-65535", f);
  f.data.push_back(0x21);
  add("data-65536", f);
  // The 128-byte header alone, then with 672 bytes after it: 800, less than header and palette
  // need together.
  std::string header = Raw(4, 2, 4, {}).Contents().substr(0, 128);
  seeds.emplace_back("header-only", header);
  seeds.emplace_back("short-800", header + std::string(672, '\x21'));
  for (const auto& [name, contents] : seeds)
    tikholes_test::WriteFile(std::string(argv[1]) + "/" + name + ".pcx", contents);
  return 0;
}
