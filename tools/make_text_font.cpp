// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: turns a PSF console font (gzip-compressed, with a Unicode
// table) into the window's text-mode glyph table in code page 866 order.
//
//   make_text_font FONT.psf.gz OUTPUT.cpp
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/present/common/text_font.h"

namespace {

using platform::text_font::GlyphCodePoint;
using platform::text_font::kGlyphHeight;

// Console fonts draw some of the PC's symbols under their geometric names.
constexpr std::pair<char32_t, char32_t> kAlternatives[] = {
    {0x25BA, 0x25B6},  // black right-pointing pointer: triangle
    {0x25C4, 0x25C0},  // black left-pointing pointer: triangle
};

// Converts a console font to C++ source in three stages. The whole file is unpacked into memory,
// then ParsePsf splits it into glyph bitmaps and a map from code point to glyph number, and main
// looks up the character for each of the 256 codes and prints its rows. The output is built as one
// string and the file is opened only once every code has a glyph, so a bad font leaves an existing
// output file untouched.
struct Font {
  int glyph_count = 0;
  int bytes_per_glyph = 0;
  int height = 0;
  // Glyphs lie back to back: glyph n starts at n * bytes_per_glyph, one byte per pixel row.
  std::vector<uint8_t> glyphs;
  // Several code points may share one glyph. When the table lists a code point twice, the first
  // glyph stays, because emplace does not overwrite.
  std::map<char32_t, int> by_code_point;
};

// Appends to data, which may hold part of the file when the result is false.
bool ReadGzip(const char* path, std::vector<uint8_t>& data) {
  gzFile f = gzopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[16384];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + n);
  // gzread returns 0 at the end of the input and a negative number on error, so the last count
  // tells the two apart.
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

// The caller makes sure that four bytes exist at `at`. The top byte is widened to unsigned first,
// since a value such as 86h shifted by 24 does not fit in an int.
uint32_t Le32(const std::vector<uint8_t>& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

// Decodes one UTF-8 character of a PSF2 table at d[i], advancing i.
char32_t Utf8At(const std::vector<uint8_t>& d, std::size_t& i) {
  uint8_t b = d[i++];
  // The lead byte gives the number of continuation bytes, and the mask below keeps its payload
  // bits. E2h 96h BAh has two: 2h, then 96h, then 25BAh as each byte adds six bits.
  int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
  char32_t cp = extra == 0 ? b : b & (0x3Fu >> extra);
  for (int k = 0; k < extra && i < d.size(); ++k) cp = (cp << 6) | (d[i++] & 0x3Fu);
  return cp;
}

bool Fail(std::string& error, const char* why) {
  error = why;
  return false;
}

// On failure, error holds the reason and font may be partly filled.
bool ParsePsf(const std::vector<uint8_t>& d, Font& font, std::string& error) {
  std::size_t table = 0;
  // The size tests come first so that the header bytes can be read without running past the end.
  bool psf1 = d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04;
  bool psf2 = d.size() >= 32 && Le32(d, 0) == 0x864AB572u;
  if (psf1) {
    font.glyph_count = (d[2] & 0x01) ? 512 : 256;
    // Glyphs here are 8 pixels wide, so a row is one byte and the height is also the glyph size.
    font.bytes_per_glyph = font.height = d[3];
    if (!(d[2] & 0x02)) return Fail(error, "the font has no Unicode table");
    std::size_t start = 4;
    // With 256 glyphs of 16 bytes, the table starts at 4 + 4096 = 4100.
    table = start + static_cast<std::size_t>(font.glyph_count * font.bytes_per_glyph);
    if (table > d.size()) return Fail(error, "the font is cut short");
    font.glyphs.assign(d.begin() + static_cast<long>(start), d.begin() + static_cast<long>(table));
    // Per glyph: UCS-2 code points, FFFEh before sequences, FFFFh at the end.
    int glyph = 0;
    // Code points after the sequence mark describe a combination of characters. They are skipped
    // up to the end of the entry, or a single letter could be mapped to the glyph of a combined
    // one.
    bool in_sequence = false;
    for (std::size_t i = table; i + 1 < d.size() && glyph < font.glyph_count; i += 2) {
      char32_t v = d[i] | (d[i + 1] << 8);
      if (v == 0xFFFF) {
        // The table stores no glyph numbers; counting end marks is what ties an entry to its
        // glyph.
        ++glyph;
        in_sequence = false;
      } else if (v == 0xFFFE) {
        in_sequence = true;
      } else if (!in_sequence) {
        font.by_code_point.emplace(v, glyph);
      }
    }
    return true;
  }
  if (psf2) {
    uint32_t header = Le32(d, 8), flags = Le32(d, 12);
    font.glyph_count = static_cast<int>(Le32(d, 16));
    font.bytes_per_glyph = static_cast<int>(Le32(d, 20));
    font.height = static_cast<int>(Le32(d, 24));
    // A width of 8 keeps one byte per row, which main relies on when it prints the rows.
    if (Le32(d, 28) != 8) return Fail(error, "the font is not 8 pixels wide");
    if (!(flags & 1)) return Fail(error, "the font has no Unicode table");
    table = header + static_cast<std::size_t>(font.glyph_count) * font.bytes_per_glyph;
    if (table > d.size()) return Fail(error, "the font is cut short");
    font.glyphs.assign(d.begin() + header, d.begin() + static_cast<long>(table));
    int glyph = 0;
    bool in_sequence = false;
    for (std::size_t i = table; i < d.size() && glyph < font.glyph_count;) {
      // FFh and FEh never occur in UTF-8, so they can be tested before decoding a character.
      if (d[i] == 0xFF) {
        ++glyph;
        in_sequence = false;
        ++i;
      } else if (d[i] == 0xFE) {
        in_sequence = true;
        ++i;
      } else {
        char32_t cp = Utf8At(d, i);
        if (!in_sequence) font.by_code_point.emplace(cp, glyph);
      }
    }
    return true;
  }
  return Fail(error, "not a PSF font");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_text_font FONT.psf.gz OUTPUT.cpp\n");
    return 2;
  }
  std::vector<uint8_t> data;
  if (!ReadGzip(argv[1], data)) {
    std::fprintf(stderr, "make_text_font: cannot read %s\n", argv[1]);
    return 1;
  }
  Font font;
  std::string error;
  if (!ParsePsf(data, font, error)) {
    std::fprintf(stderr, "make_text_font: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // Both values matter: the loop below reads kGlyphHeight bytes from each glyph, stepping by
  // bytes_per_glyph.
  if (font.height != kGlyphHeight || font.bytes_per_glyph != kGlyphHeight) {
    std::fprintf(stderr, "make_text_font: %s: glyphs are not 8 x 16\n", argv[1]);
    return 1;
  }

  std::string out = std::string("// Made from ") + argv[1] +
                    " by make_text_font when the program was built.\n"
                    "#include \"platform/present/common/text_font.h\"\n\n"
                    "namespace platform::text_font {\n\n"
                    "namespace {\nconstexpr std::array<Glyph, 256> kGlyphs = {{\n";
  int missing = 0;
  for (int c = 0; c < 256; ++c) {
    char32_t cp = GlyphCodePoint(static_cast<uint8_t>(c));
    auto found = font.by_code_point.find(cp);
    // The substitute is tried only when the font lacks the wanted character itself.
    for (const auto& [wanted, instead] : kAlternatives)
      if (found == font.by_code_point.end() && wanted == cp)
        found = font.by_code_point.find(instead);
    if (found == font.by_code_point.end()) {
      std::fprintf(stderr, "make_text_font: %s has no glyph for U+%04X (code %02Xh)\n", argv[1],
                   static_cast<unsigned>(cp), c);
      // Going on lets one run report every missing character before the build step fails.
      ++missing;
      continue;
    }
    // Sixteen rows need 119 characters: 6 to open, 94 for the bytes and 19 for the end.
    char line[160];
    int n = std::snprintf(line, sizeof line, "    {{");
    for (int r = 0; r < kGlyphHeight; ++r)
      n += std::snprintf(
          line + n, sizeof line - static_cast<std::size_t>(n), "%s0x%02X", r ? ", " : "",
          font.glyphs[static_cast<std::size_t>(found->second * font.bytes_per_glyph + r)]);
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "}},  // %02Xh U+%04X\n", c,
                  static_cast<unsigned>(cp));
    out += line;
  }
  if (missing > 0) return 1;
  out +=
      "}};\n}  // namespace\n\nconst std::array<Glyph, 256>& Glyphs() {\n  return kGlyphs;\n}\n\n"
      "}  // namespace platform::text_font\n";
  // fclose is checked too, because buffered data may fail to reach the disk only then.
  std::FILE* f = std::fopen(argv[2], "w");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "make_text_font: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
