// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a glyph sheet into a Font record while compiling.
//
// A sheet is plain text. Lines starting with ';' are comments and blank lines
// are skipped. Each of the 256 glyphs, in code order, is a header line
// "code N C" (N decimal, C the character the glyph draws, in UTF-8; none for
// a blank glyph) followed
// by eight rows of eight cells, '#' for a set pixel and '.' for a clear one;
// the leftmost cell is bit 7. A malformed sheet does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/cp866.h"
#include "vga13/vga13.h"

namespace show::detail {

void GlyphSheetIsMalformed();  // not constexpr: reaching it is a compile error

consteval std::string_view NextLine(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

consteval bool IsSkipped(std::string_view line) {
  return line.empty() || line.front() == ';';
}

consteval vga13::Font ParseGlyphSheet(std::string_view sheet, uint8_t width, uint8_t height) {
  vga13::Font font{};
  font.width = width;
  font.height = height;
  int code = 0;
  while (!sheet.empty()) {
    std::string_view line = NextLine(sheet);
    if (IsSkipped(line)) continue;
    if (!line.starts_with("code ")) GlyphSheetIsMalformed();
    int n = 0;
    std::size_t i = 5;
    if (i >= line.size() || line[i] < '0' || line[i] > '9') GlyphSheetIsMalformed();
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') n = n * 10 + (line[i++] - '0');
    if (n != code || code > 255) GlyphSheetIsMalformed();
    for (int row = 0; row < 8; ++row) {
      std::string_view cells = NextLine(sheet);
      if (cells.size() != 8) GlyphSheetIsMalformed();
      uint8_t bits = 0;
      for (int k = 0; k < 8; ++k) {
        char c = cells[static_cast<std::size_t>(k)];
        if (c == '#')
          bits = static_cast<uint8_t>(bits | (0x80 >> k));
        else if (c != '.')
          GlyphSheetIsMalformed();
      }
      font.glyphs[code][row] = bits;
    }
    ++code;
  }
  if (code != 256) GlyphSheetIsMalformed();
  return font;
}

// The character each code's glyph draws, as the sheet's header lines name
// it: 0 where a line names none (a blank glyph).
consteval std::array<char32_t, 256> ParseGlyphCharacters(std::string_view sheet) {
  std::array<char32_t, 256> drawn{};
  while (!sheet.empty()) {
    std::string_view line = NextLine(sheet);
    if (IsSkipped(line) || !line.starts_with("code ")) continue;
    std::size_t i = 5;
    int n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') n = n * 10 + (line[i++] - '0');
    if (n > 255) GlyphSheetIsMalformed();
    if (i == line.size()) continue;
    if (line[i] != ' ') GlyphSheetIsMalformed();
    const platform::Utf8Char c = platform::Utf8CharAt(line, i + 1);
    if (c.length == 0 || i + 1 + c.length != line.size()) GlyphSheetIsMalformed();
    drawn[static_cast<std::size_t>(n)] = c.code_point;
  }
  return drawn;
}

}  // namespace show::detail
