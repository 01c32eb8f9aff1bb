// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF's LZW coder: ours, so that a frame codes shorter than a greedy
// coder that clears its table at fixed points makes it.
//
// - Flexible parsing: a code may stop short of the longest string when the
//   next one then reaches further. The shorter code defines a string the
//   table already has (a code lost), so it must gain more than a pixel.
// - A full table is not cleared at once: it is raced against a fresh one
//   over the next stretch of pixels and kept when it codes them shorter
//   (GIF decoders take a full table that goes on unchanged, the "deferred
//   clear").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::recording {

// One GIF image's pixels, as numbers into its colour table.
struct LzwImage {
  const uint8_t* pixels = nullptr;
  std::size_t count = 0;
  // The LZW minimum code size, 2 to 8; every number is below 1 << it.
  int min_code_size = 8;
};

// How hard the coder tries.
struct LzwEffort {
  // How many shorter codes flexible parsing tries before the longest one
  // (0: greedy).
  int lookahead = 1;
  // Pixels over which a full table is raced against a fresh one (0: the
  // table is cleared as soon as it is full, as most coders do).
  int race_pixels = 12'000;
  // How many pixels further a shorter code must let the next one reach.
  int margin = 2;
};

class LzwEncoder {
 public:
  LzwEncoder();
  ~LzwEncoder();
  LzwEncoder(const LzwEncoder&) = delete;
  LzwEncoder& operator=(const LzwEncoder&) = delete;

  // Appends the image's data as a GIF has it: the minimum code size, the
  // codes in sub-blocks of up to 255 bytes, the block terminator. Returns
  // false, leaving out as it was, when that would be more than max_bytes
  // (a coding given up as soon as it is longer than another one).
  bool Encode(const LzwImage& image, const LzwEffort& effort, std::vector<uint8_t>& out,
              std::size_t max_bytes = SIZE_MAX);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::recording
