// SPDX-License-Identifier: GPL-3.0-or-later
#include "vga13/dacport.h"

#include "platform/vga.h"

namespace dacport {

// Sets one palette entry by sending its index to the DAC first, then red, green and blue in turn.
void InitDacPort() {}

void SetRgb(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  using namespace platform::vga;
  PortOut(kPortDacWriteIndex, index);
  PortOut(kPortDacData, r);
  PortOut(kPortDacData, g);
  PortOut(kPortDacData, b);
}

}  // namespace dacport
