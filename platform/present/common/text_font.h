// SPDX-License-Identifier: GPL-3.0-or-later
// The 8 x 16 VGA font the window draws text mode 3 with, in code page 866
// order. The glyphs come from a console font of the system (console-setup's
// VGA-style fonts, which carry a Unicode table) and are turned into data when
// the program is built, so the program never reads the font file itself.
#pragma once

#include <array>
#include <cstdint>

#include "platform/cp866.h"

namespace platform::text_font {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;

// The character code c of code page 866 shows on a PC screen: the PC's
// symbols for the control codes 1-31 and 127 (smileys, card suits, arrows,
// as code page 437 has them), the code page's own characters elsewhere, and
// 0 as a blank.
constexpr char32_t GlyphCodePoint(uint8_t c) {
  constexpr char32_t kControlSymbols[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
      0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
      0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  if (c < 0x20) return kControlSymbols[c];
  if (c == 0x7F) return 0x2302;  // house
  return Cp866ToUnicode(c);
}

// 16 rows per character, top row first, bit 7 the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphHeight>;
const std::array<Glyph, 256>& Glyphs();

}  // namespace platform::text_font
