// SPDX-License-Identifier: GPL-3.0-or-later
// The subtitles drawn in a band under the picture (never over it), in the
// window's 8 x 16 text font: the window's band, a GIF's burnt-in band, the
// pictures of the docs. The band is a fifth of the picture's height (40 rows
// under 320 x 200, two lines of the font), so it looks the same beside the
// picture at every size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::subtitle_band {

// The band's height under a picture picture_h tall.
constexpr int HeightFor(int picture_h) {
  return picture_h / 5;
}

// The lines a subtitle shows as: its own lines ('\n' between them), each
// broken between words where it is longer than columns characters (inside
// a word only where one word is longer), in code page 866 ('?' for a
// character it lacks).
std::vector<std::string> WrapLines(std::string_view utf8, int columns);

// Draws the subtitle into a w x h mask, one byte a pixel, rows top first: 1
// for the text's ink, 0 for the rest. Its lines are centred, at the largest
// whole multiple of the font's pixels that fits them in the band, and no
// larger than two lines fill it. Lines that do not fit even at 1 run on,
// with a slash between them; what still does not fit is left out from the
// end.
void Draw(std::string_view utf8, int w, int h, std::vector<uint8_t>& mask);

}  // namespace platform::subtitle_band
