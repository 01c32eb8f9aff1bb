// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's subtitles: a line under the picture, on the terminal's last
// row, which the picture leaves free; after the sign-off on the terminal's
// own screen, its English on the line below it. Either is written in the
// terminal's character set (charset.h), one cell a character.
#pragma once

#include <string>
#include <string_view>

#include "platform/present/terminal/charset.h"

namespace platform::terminal {

// The subtitle (UTF-8) as one line of at most columns cells in charset: its
// lines joined with " / ", what the set lacks spelt as Showable spells it,
// cut at the end.
std::u32string SubtitleLine(std::string_view subtitle, int columns, Charset charset);

// The bytes that put the subtitle on row (from 0) of a terminal columns
// wide, centred, the rest of the row cleared, and the cursor and colours
// back as they were.
std::string SubtitleRowBytes(std::string_view subtitle, int row, int columns, Charset charset);

// The bytes of a subtitle written as a line of its own on the terminal's
// screen, faint.
std::string SubtitleLineBytes(std::string_view subtitle, int columns, Charset charset);

}  // namespace platform::terminal
