// SPDX-License-Identifier: GPL-3.0-or-later
// Every picture the machine shows in a whole virtual run, at a recording's
// size (scaled the nearest way), as a CRC-32 of its RGB bytes and the time
// it shows: what an animated recording's frames are checked against.
#pragma once

#include <cstdint>
#include <vector>

namespace tikholes_test {

struct ShownPicture {
  uint32_t crc = 0;    // zlib's crc32 of the picture's RGB bytes, rows top first
  uint32_t adler = 0;  // and its adler32 from 0, as FFmpeg's framecrc has it
  int64_t from_us = 0;
  int64_t to_us = 0;
};

// In order, each different from the one before; empty when the run could
// not be made. The show runs in a child process in the pictures folder.
std::vector<ShownPicture> MachinePicturesShown(int width, int height);

}  // namespace tikholes_test
