// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/subtitle_line.h"

#include <algorithm>

#include "platform/cp866.h"
#include "platform/present/terminal/sequences.h"

namespace platform::terminal {

namespace {

// How many characters the UTF-8 text has (each takes one column: the
// subtitles are Latin and Cyrillic letters).
std::size_t Characters(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first n characters of the UTF-8 text.
std::string_view FirstCharacters(std::string_view utf8, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t taken = 0; i < utf8.size() && taken < n; ++taken) {
    const Utf8Char c = Utf8CharAt(utf8, i);
    i += c.length == 0 ? 1 : c.length;
  }
  return utf8.substr(0, i);
}

}  // namespace

std::string SubtitleLine(std::string_view subtitle, int columns) {
  std::string line(subtitle);
  for (std::size_t at; (at = line.find('\n')) != std::string::npos;) line.replace(at, 1, " / ");
  return std::string(FirstCharacters(line, columns > 0 ? static_cast<std::size_t>(columns) : 0));
}

std::string SubtitleRowBytes(std::string_view subtitle, int row, int columns) {
  const std::string line = SubtitleLine(subtitle, columns);
  const auto left = (static_cast<std::size_t>(std::max(columns, 0)) - Characters(line)) / 2;
  std::string out = seq::kSaveCursor;
  out.append(seq::kControlSequenceIntroducer)
      .append(std::to_string(row + 1))
      .append(";1H")
      .append(seq::kResetAttributes)
      .append(seq::kEraseLine)
      .append(line.empty() ? 0 : left, ' ')
      .append(line)
      .append(seq::kRestoreCursor);
  return out;
}

std::string SubtitleLineBytes(std::string_view subtitle, int columns) {
  std::string out = seq::kFaint;
  out.append(SubtitleLine(subtitle, columns)).append(seq::kResetAttributes).append("\r\n");
  return out;
}

}  // namespace platform::terminal
