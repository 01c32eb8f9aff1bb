// SPDX-License-Identifier: GPL-3.0-or-later
// DacPort: a one-entry palette write of its own, used by the fire.
#pragma once

#include <cstdint>

namespace dacport {

// Start-up of the module: it has no state.
void InitDacPort();
void SetRgb(uint8_t index, uint8_t r, uint8_t g, uint8_t b);

}  // namespace dacport
