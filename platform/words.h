// SPDX-License-Identifier: GPL-3.0-or-later
// The words on the screen: each text the machine shows, where it stands, and
// from which frame to which. For the presenters that give the words in other
// words (subtitles), read them out (a page's live region) or draw them
// readably (a terminal's cells).
//
// They come from the machine's own drawing, never from a timetable of the
// show: the graphics library reports every text it draws, the console every
// line it writes, and at each frame the screen itself is looked at to see
// which of them are still there. So they follow whatever a run does:
// scripted keys, Esc, a crew of one's own.
//
// Frames. A frame begins whenever the machine lets time pass (a pause, a
// retrace wait, a key wait, a hold), and once more when the program ends,
// for the screen it leaves. Drawing takes no time between two frames (on the
// virtual clock exactly), so a frame shows the screen as the drawing left it.
// At the start of each frame, before the presenter's Elapsed or Idle for it,
// the presenter is told what changed, with the frame's time, in this order:
//   WordsGone   for words that were there at the last frame and are not now;
//   WordsMoved  for words that went and were drawn anew in the same frame,
//               elsewhere or in another colour: the same id, a new box;
//   WordsShown  for words first there in this frame.
// Words drawn and drawn over before any time passed were never on a frame,
// and are not reported at all. Words still there when the program ends get
// no WordsGone: Exiting is their end.
//
// There. Words in the picture (drawn in mode 13h) are there at a frame
// while all of this holds:
//   - the display is in mode 13h;
//   - no text drawn later, that is there itself, covers any pixel of their
//     character cells;
//   - fewer than a quarter of their ink pixels are damaged. An ink pixel
//     (one the glyph's bit set to the text's colour) is damaged when its
//     colour no longer looks like the text's colour; a paper pixel (the rest
//     of a cell) when it looks like it. Colours are read through the DAC as
//     it is at the frame, and two look alike when no channel differs by more
//     than kAlikeLevels on the DAC's 0-63 scale. So words cleared, drawn
//     over, faded into their background or to black are gone, and a few
//     stray pixels leave them there.
// Only the visible rows count: pixels in the hidden tail of the window
// (offsets 64,000-65,535) are neither drawn nor looked at. A text with no
// visible ink pixel (all spaces, or off the screen) is no words.
// Lines on the text screen are there while the display is in text mode and
// each of their cells still holds its character (a mode set clears both
// screens); a line of blanks, or one written in its background's colour,
// is no words.
//
// Moved. Words that are gone at a frame, and a text drawn since the last
// frame with exactly the same characters on the same screen (the picture or
// the text screen) that is there, are the same words: the title falling one
// row each step is one Words from its first row to its last. Drawing the
// very same text again where it stands, in its colour, changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

namespace platform {

enum class WordsPlace : uint8_t {
  kPicture,     // the 320 x 200 picture of mode 13h; the box is in pixels
  kTextScreen,  // the 80 x 25 text screen of mode 3; the box is in cells
};

struct WordsBox {
  int16_t x = 0;
  int16_t y = 0;
  int16_t w = 0;
  int16_t h = 0;
  friend bool operator==(const WordsBox&, const WordsBox&) = default;
};

struct Words {
  // From 1 in each run, in the order the words were first shown; never
  // given twice.
  uint32_t id = 0;
  // As written: code page 866, and the same characters in UTF-8. Codes 1-31
  // and 127 are the symbols the PC's fonts draw for them (U+263A ... U+25BC,
  // U+2302), code 0 a space, so the UTF-8 has no control character.
  Text text;
  std::string utf8;
  WordsPlace place = WordsPlace::kPicture;
  // kPicture: the smallest rectangle of the screen holding every visible
  // pixel of the text's character cells (a text that runs on past x = 319
  // into the next row spans the whole width and one row more). kTextScreen:
  // column, row, characters and rows of the cells it was written to.
  WordsBox box;
  // kPicture: the palette index it was drawn in. kTextScreen: its text colour
  // (0-15).
  uint8_t color = 0;
  // The start of the first frame that showed it (clock::NowUs scale).
  int64_t shown_us = 0;
};

namespace words {

// Two colours look alike when no channel differs by more than this (0-63).
inline constexpr int kAlikeLevels = 3;
// Words with this share of their ink pixels damaged (or more) are gone.
inline constexpr int kDamagedShareDenominator = 4;  // a quarter

// The words there at the last frame, oldest first: for a presenter that
// draws them when it likes (the terminal's cells) or that starts late.
const std::vector<Words>& OnScreen();

// ---- What the machine calls (nothing above the platform does) ----

// The graphics library drew text (one call per DrawText): character i's
// cell of cell_width x cell_height pixels (rows 320 bytes apart) starts at
// window offset start + i * advance, modulo 65,536, and its pixel in column
// k of row r took fore where bit 7 - k of glyphs[code][r] is set (the rest
// of the cell took the background colour, or was left as it was).
struct DrawnText {
  const Text& text;
  uint16_t start;
  int advance;
  int cell_width;   // at most 8
  int cell_height;  // at most 8
  uint8_t fore;
  const uint8_t (&glyphs)[256][8];
};
void TextDrawn(const DrawnText& drawn);

// The console wrote line to the text screen, its first character at cell
// index first_cell (row * 80 + column, after any scrolling) in attribute.
void LineWritten(const Text& line, int first_cell, uint8_t attribute);

// A frame begins at now_us: tells the presenter what changed (see above).
void FrameBegins(int64_t now_us);

// Back to power-on: nothing shown, ids from 1.
void Reset();

}  // namespace words

}  // namespace platform
