// SPDX-License-Identifier: GPL-3.0-or-later
// The PCX writer: 256-colour files of the kind LoadPcx reads (version 5, one
// 8-bit plane, run-length encoded scan lines, the 768-byte palette at the
// end). What it writes, LoadPcx gives back as the same pixels and palette.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vga13/vga13.h"

namespace vga13 {

inline constexpr int kPcxHeaderBytes = 128;
inline constexpr uint8_t kPcxPaletteMarker = 0x0C;

// Encodes width x height pixels (row by row) with pal (the display's 6-bit
// values, as LoadPcx returns them; the file holds each one times 4) into out.
// The result depends on nothing else, so the same picture always gives the
// same bytes.
void EncodePcx(uint16_t width, uint16_t height, std::span<const uint8_t> pixels, const Palette& pal,
               std::vector<uint8_t>& out);

}  // namespace vga13
