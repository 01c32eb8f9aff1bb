// SPDX-License-Identifier: GPL-3.0-or-later
// ShowFont: the show's built-in 6 x 7 code page 866 font.
#pragma once

#include "vga13/vga13.h"

namespace show {

extern const vga13::Font ShowFont;

}  // namespace show
