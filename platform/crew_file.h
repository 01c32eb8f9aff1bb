// SPDX-License-Identifier: GPL-3.0-or-later
// crew.txt: captions of one's own for the travellers, kept in the picture
// folder beside the pictures. UTF-8, one traveller a line:
//
//   # the trip of 2024
//   tobrek = Вася
//   melvist = Маша
//
// The name before "=" is the traveller's picture name (tobrek for
// tobrek.pcx), the text after it the caption; spaces around either are
// dropped. Lines whose first character other than a space is "#" are
// comments, and blank lines are ignored. Travellers not listed keep their
// built-in captions.
//
// A traveller's name in English, for the subtitles, is the picture name
// with ".en" (without it the caption is transliterated):
//
//   tobrek = Вася
//   tobrek.en = Vasya
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace platform {

inline constexpr const char* kCrewFileName = "crew.txt";
// The show draws a caption from x = 110 in its 6-pixel-wide font; 35
// characters reach the right edge of the screen.
inline constexpr int kMaxCaptionChars = 35;
// An English name is one line of the subtitles.
inline constexpr int kMaxEnglishNameChars = 40;
inline constexpr std::string_view kEnglishSuffix = ".en";
// A caption file is a few lines; anything much larger is not one.
inline constexpr int kMaxCrewFileBytes = 16384;

// What a font draws: the character of each code's glyph, 0 for a blank one
// (the show's is show::ShowFontCharacters). Code 32 is the space whatever it
// holds.
using FontCharacters = std::array<char32_t, 256>;

// A caption as the show draws it: the UTF-8 text in the codes whose glyphs
// draw its characters, Ё and ё written as Е and е. False, with the reason in
// error, for text that is not UTF-8, that has a control character or one the
// font does not draw (named, with what to write instead where there is a
// likely one), that is blank, or that is longer than kMaxCaptionChars.
bool CaptionFromUtf8(std::string_view utf8, const FontCharacters& font, Text& caption,
                     std::string& error);

// An English name as crew.txt gives it, for the subtitles (which are drawn in
// code page 866's letters): false, with the reason in error, for text that is
// not UTF-8, that has a control character or one code page 866 lacks (named,
// with what to write instead where there is a likely one), that is blank, or
// that is longer than kMaxEnglishNameChars.
bool EnglishNameFromUtf8(std::string_view utf8, std::string& name, std::string& error);

// The caption's characters as the font draws them, in UTF-8.
std::string CaptionToUtf8(const Text& caption, const FontCharacters& font);

// Reads the contents of a crew.txt against the travellers' picture names.
// For each name given on a line, captions[i] gets its caption and lines[i]
// that line's number (lines[i] is 0 for a name the file does not give);
// english[i], when there is one, gets its English name (left empty when the
// file gives none). False, with "line N: why" in error, for the first
// malformed line: no "=", a name that is no traveller's, a traveller (or
// an English name) given twice, a bad caption or English name. On failure
// captions, lines and english are left as they were.
bool ParseCrewFile(std::string_view contents, std::span<const std::string_view> names,
                   const FontCharacters& font, std::span<Text> captions, std::span<int> lines,
                   std::string& error, std::span<std::string> english = {});

// The line crew.txt holds for a traveller: "name = caption".
std::string CrewLine(std::string_view name, std::string_view caption_utf8);

// Start-up, through the runtime's file steps: when the picture folder holds a
// crew.txt, each caption it gives replaces captions[i] for names[i]. A file
// that cannot be read or is malformed is reported in one line on stderr, and
// then no caption changes. font is what the captions are drawn with.
void ReadCrewFile(std::span<const Text> names, const FontCharacters& font,
                  std::span<Text> captions);

// A caption and the English name crew.txt gave for it.
struct EnglishName {
  Text caption;
  std::string english;
};
// The English names the last ReadCrewFile found, for the subtitles.
const std::vector<EnglishName>& CrewEnglishNames();

}  // namespace platform
