// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/common/subtitle_band.h"

#include <algorithm>

#include "platform/cp866.h"
#include "platform/present/common/text_font.h"

namespace platform::subtitle_band {

namespace {

using text_font::kGlyphHeight;
using text_font::kGlyphWidth;

// Two lines and a margin of half a line fill a band at scale 1 of its
// height per 40 rows.
constexpr int kRowsPerScale = 2 * kGlyphHeight + kGlyphHeight / 2;

// Gives one byte per character, which lets WrapLines count columns in bytes and Draw index glyphs
// by byte. Characters without a code, malformed bytes and codes below space other than newline
// become '?'.
std::string ToCp866(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    Utf8Char c = Utf8CharAt(utf8, i);
    const int code = c.length == 0 ? -1 : Cp866FromUnicode(c.code_point);
    out += code >= ' ' || code == '\n' ? static_cast<char>(code) : '?';
    // A malformed sequence has length 0; stepping one byte keeps the loop moving.
    i += std::max<std::size_t>(c.length, 1);
  }
  return out;
}

}  // namespace

std::vector<std::string> WrapLines(std::string_view utf8, int columns) {
  columns = std::max(columns, 1);
  const auto width = static_cast<std::size_t>(columns);
  std::vector<std::string> lines;
  const std::string text = ToCp866(utf8);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string rest = text.substr(start, end - start);
    while (rest.size() > width) {
      // The search starts at width itself, so a space just past a full line counts: at width 5,
      // "hello world" is cut at 5 into "hello" and "world".
      std::size_t cut = rest.rfind(' ', width);
      // A word longer than the line is split at width. A space at 0 is treated alike, since
      // cutting there would push an empty line.
      if (cut == std::string::npos || cut == 0) {
        lines.push_back(rest.substr(0, width));
        rest.erase(0, width);
      } else {
        lines.push_back(rest.substr(0, cut));
        rest.erase(0, cut + 1);
      }
    }
    // Empty lines are dropped, so empty text gives no lines.
    if (!rest.empty()) lines.push_back(rest);
    start = end + 1;
  }
  return lines;
}

namespace {

// The lines at the largest scale they fit at (from most down), or false.
bool Fit(std::string_view utf8, int w, int h, int most, int& scale,
         std::vector<std::string>& lines) {
  // Two lines at scale 2 need four glyph heights plus one of margin. When nothing fits, scale is
  // left at 0 and lines holds the last attempt, so the caller must set both again.
  for (scale = most; scale >= 1; --scale) {
    lines = WrapLines(utf8, w / (kGlyphWidth * scale));
    if (static_cast<int>(lines.size()) * kGlyphHeight * scale + kGlyphHeight * scale / 2 <= h)
      return true;
  }
  return false;
}

}  // namespace

void Draw(std::string_view utf8, int w, int h, std::vector<uint8_t>& mask) {
  mask.assign(static_cast<std::size_t>(std::max(w, 0)) * std::max(h, 0), 0);
  if (w <= 0 || h <= 0 || utf8.empty()) return;
  // Each words on lines of their own; where they do not fit so, run on,
  // with a slash between; what does not fit even then is cut at the end.
  const int most = std::max(1, h / kRowsPerScale);
  int scale = 1;
  std::vector<std::string> lines;
  std::string run_on(utf8);
  // The replacement holds no newline, so the loop ends.
  for (std::size_t at; (at = run_on.find('\n')) != std::string::npos;) run_on.replace(at, 1, " / ");
  if (!Fit(utf8, w, h, most, scale, lines) && !Fit(run_on, w, h, most, scale, lines)) {
    scale = 1;
    lines = WrapLines(run_on, w / kGlyphWidth);
    // A band lower than one glyph keeps no lines, and the mask stays all 0.
    lines.resize(std::min(lines.size(), static_cast<std::size_t>(h / kGlyphHeight)));
  }

  const auto& glyphs = text_font::Glyphs();
  const int line_h = kGlyphHeight * scale;
  const int top = (h - static_cast<int>(lines.size()) * line_h) / 2;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const int left = (w - static_cast<int>(line.size()) * kGlyphWidth * scale) / 2;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto& glyph = glyphs[static_cast<uint8_t>(line[i])];
      for (int y = 0; y < line_h; ++y) {
        const int row = top + static_cast<int>(n) * line_h + y;
        if (row < 0 || row >= h) continue;
        const uint8_t bits = glyph[static_cast<std::size_t>(y / scale)];
        for (int x = 0; x < kGlyphWidth * scale; ++x) {
          const int column = left + static_cast<int>(i) * kGlyphWidth * scale + x;
          // A band narrower than one glyph still gets one column, so left can be negative and
          // pixels outside must be skipped. At scale 3, x from 0 to 2 tests the glyph's leftmost
          // bit.
          if (column < 0 || column >= w || (bits & (0x80 >> (x / scale))) == 0) continue;
          mask[static_cast<std::size_t>(row) * w + column] = 1;
        }
      }
    }
  }
}

}  // namespace platform::subtitle_band
