// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's own frames of a stretch of the show, for comparing what a
// presenter shows with what it should show.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tikholes_test {

struct Frame {
  int64_t from_us = 0;                // the machine shows it from this time (virtual) on
  std::vector<uint8_t> video_memory;  // the 64,000 bytes of mode 13h
  std::array<uint8_t, 768> dac{};
};

// The screen at the start of every pause up to until_us, from the show run
// on the virtual clock in a child process (in the pictures folder).
std::vector<Frame> ShowFrames(int64_t until_us);

}  // namespace tikholes_test
