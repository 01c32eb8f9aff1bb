// SPDX-License-Identifier: GPL-3.0-or-later
// Palette control through the DAC ports, and the fade.
#include "platform/vga.h"
#include "vga13/vga13.h"

namespace vga13 {

using namespace platform::vga;

void WaitRetrace() {
  RetraceWaitBegins();
  // Out of a retrace already under way, then into the next one.
  while (PortIn(kPortInputStatus) & kStatusRetraceBit) SleepUntilStatusChange();
  while (!(PortIn(kPortInputStatus) & kStatusRetraceBit)) SleepUntilStatusChange();
}

void GetColor(uint8_t index, uint8_t& r, uint8_t& g, uint8_t& b) {
  PortOut(kPortDacReadIndex, index);
  r = PortIn(kPortDacData);
  g = PortIn(kPortDacData);
  b = PortIn(kPortDacData);
}

void SetColor(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  PortOut(kPortDacWriteIndex, index);
  PortOut(kPortDacData, r);
  PortOut(kPortDacData, g);
  PortOut(kPortDacData, b);
}

void GetPalette(Palette& pal) {
  PortOut(kPortDacReadIndex, 0);
  for (uint8_t& v : pal) v = PortIn(kPortDacData);
}

void SetPalette(const Palette& pal) {
  PortOut(kPortDacWriteIndex, 0);
  for (uint8_t v : pal) PortOut(kPortDacData, v);
}

void FadeIn(Palette target) {
  for (int step = 0; step < 64; ++step) {
    WaitRetrace();
    for (int j = 0; j < 256; ++j) {
      uint8_t rgb[3];
      GetColor(static_cast<uint8_t>(j), rgb[0], rgb[1], rgb[2]);
      // A channel d below its target starts rising at step 64 - d, so every
      // channel arrives together at step 63.
      for (int c = 0; c < 3; ++c) {
        int t = target[static_cast<std::size_t>(j * 3 + c)];
        if (t - rgb[c] >= 64 - step) ++rgb[c];
      }
      SetColor(static_cast<uint8_t>(j), rgb[0], rgb[1], rgb[2]);
    }
  }
}

}  // namespace vga13
