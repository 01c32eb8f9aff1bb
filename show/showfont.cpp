// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/showfont.h"

#include "show/fontsheet.h"

namespace show {

namespace {
// The included sheet must expand to a string literal, as it is this initializer.
constexpr std::string_view kShowFontSheet =
#include "show/showfont.sheet"
    ;
}  // namespace

// The extern declaration in showfont.h keeps this constexpr object visible to other files.
constexpr vga13::Font ShowFont = detail::ParseGlyphSheet(kShowFontSheet, 6, 7);
constexpr std::array<char32_t, 256> ShowFontCharacters =
    detail::ParseGlyphCharacters(kShowFontSheet);

}  // namespace show
