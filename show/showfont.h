// SPDX-License-Identifier: GPL-3.0-or-later
// ShowFont: the show's built-in 6 x 7 code page 866 font.
#pragma once

#include <array>

#include "vga13/vga13.h"

namespace show {

extern const vga13::Font ShowFont;

// The character each code of ShowFont draws (0 for a blank glyph), from the
// same sheet: what a caption of one's own may hold.
extern const std::array<char32_t, 256> ShowFontCharacters;

}  // namespace show
