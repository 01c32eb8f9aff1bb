// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/subtitle_line.h"

#include <algorithm>

#include "platform/present/terminal/sequences.h"

namespace platform::terminal {

namespace {

// Expects a line SubtitleLine has already fitted to charset; the result can hold more bytes than
// cells.
std::string Bytes(std::u32string_view line, Charset charset) {
  std::string out;
  for (char32_t c : line) AppendCharacter(c, charset, out);
  return out;
}

}  // namespace

std::u32string SubtitleLine(std::string_view subtitle, int columns, Charset charset) {
  std::u32string joined;
  for (char32_t c : DecodeUtf8(subtitle)) {
    if (c == U'\n')
      joined += U" / ";
    else
      joined += c;
  }
  // Spelling comes before the cut, since a replacement may change the length and the limit counts
  // final characters.
  std::u32string line = Showable(joined, charset);
  // The min keeps resize from padding a short line with NULs; a negative width gives an empty
  // line.
  line.resize(std::min(line.size(), static_cast<std::size_t>(std::max(columns, 0))));
  return line;
}

std::string SubtitleRowBytes(std::string_view subtitle, int row, int columns, Charset charset) {
  const std::u32string line = SubtitleLine(subtitle, columns, charset);
  // Cannot wrap below zero: the line was cut to this same clamped width. 80 columns and 11
  // characters give 34, the odd cell falling right.
  const std::size_t left = (static_cast<std::size_t>(std::max(columns, 0)) - line.size()) / 2;
  std::string out = seq::kSaveCursor;
  // Terminal rows count from 1. Colours are reset before the erase, which may fill with the
  // current background.
  out.append(seq::kControlSequenceIntroducer)
      .append(std::to_string(row + 1))
      .append(";1H")
      .append(seq::kResetAttributes)
      .append(seq::kEraseLine)
      .append(line.empty() ? 0 : left, ' ')
      .append(Bytes(line, charset))
      .append(seq::kRestoreCursor);
  return out;
}

std::string SubtitleLineBytes(std::string_view subtitle, int columns, Charset charset) {
  std::string out = seq::kFaint;
  out.append(Bytes(SubtitleLine(subtitle, columns, charset), charset))
      .append(seq::kResetAttributes)
      .append("\r\n");
  return out;
}

}  // namespace platform::terminal
