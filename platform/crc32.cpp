// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/crc32.h"

#include <array>

namespace platform {

namespace {

// Computes CRC-32 a byte at a time from a table built at compile time, which holds the effect of
// eight shift-and-xor steps for each byte value.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t n) {
  // Undoes the inversion of the previous call's result, so data may be fed in pieces.
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace platform
