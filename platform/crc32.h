// SPDX-License-Identifier: GPL-3.0-or-later
// CRC-32 with the polynomial and conventions of zlib's crc32 (reflected
// 0xEDB88320, initial and final XOR 0xFFFFFFFF), which the trace's window and
// palette checksums are defined by. The machine's own, so every build (the
// web build too) computes them without zlib.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The CRC-32 of n bytes at data, continuing from crc (0 to start).
uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t n);

}  // namespace platform
