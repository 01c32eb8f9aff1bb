// Writes 256-colour PCX files: version 5, one 8-bit plane, run-length
// encoded scan lines and the 768-byte palette at the end.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tools {

inline constexpr int kPcxHeaderBytes = 128;
inline constexpr int kPcxPaletteBytes = 768;
inline constexpr uint8_t kPcxPaletteMarker = 0x0C;

// Red, green, blue for entries 0-255, 8 bits each, as the file stores them.
using PcxPalette = std::array<uint8_t, kPcxPaletteBytes>;

// Encodes width x height pixels (row by row) with the palette. The result
// depends on nothing else, so the same picture always gives the same bytes.
std::vector<uint8_t> EncodePcx(int width, int height, std::span<const uint8_t> pixels,
                               const PcxPalette& palette);

}  // namespace tools
