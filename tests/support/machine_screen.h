// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing on the machine's own window and DAC, which the terminal's
// encoders show.
#pragma once

#include <cstdint>

#include "platform/vga.h"

namespace tikholes_test {

// Fills the rectangle [x0, x1) x [y0, y1) of the window with color.
inline void Fill(int x0, int y0, int x1, int y1, uint8_t color) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      platform::vga::VideoMemory()[y * platform::vga::kScreenWidth + x] = color;
}

// Sets DAC entry index (6-bit channels) through the ports.
inline void SetEntry(int index, uint8_t r, uint8_t g, uint8_t b) {
  namespace vga = platform::vga;
  vga::PortOut(vga::kPortDacWriteIndex, static_cast<uint8_t>(index));
  vga::PortOut(vga::kPortDacData, r);
  vga::PortOut(vga::kPortDacData, g);
  vga::PortOut(vga::kPortDacData, b);
}

}  // namespace tikholes_test
