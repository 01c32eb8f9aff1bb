// SPDX-License-Identifier: GPL-3.0-or-later
// The character set the terminal reads, from the locale, and text turned
// into it.
//
// The terminal is taken to read what the locale says (its LC_CTYPE codeset):
// UTF-8, KOI8-R or code page 866; anything else is plain ASCII, and the
// Cyrillic letters are then spelt in Latin ones. Bytes 0x80-0x9F never go
// out in a single-byte set except as the letters of code page 866: a
// terminal that does not read UTF-8 may take them as C1 controls (CSI is
// 0x9B), so KOI8-R's pseudographics there are not used.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform::terminal {

enum class Charset { kUtf8, kKoi8R, kCp866, kAscii };

// The set for a codeset's name as nl_langinfo(CODESET) gives it ("UTF-8",
// "KOI8-R", "CP866", "ANSI_X3.4-1968" ...), in any case and spelling.
Charset CharsetOfCodeset(std::string_view codeset);

// The locale's set: LC_ALL, LC_CTYPE or LANG as the C library reads them;
// when the locale named is not installed, the codeset its name gives
// ("ru_RU.KOI8-R"); with none, ASCII (the C locale).
Charset LocaleCharset();

// True when the set has the half and full blocks (U+2580, U+2584, U+2588)
// outside 0x80-0x9F.
bool HasBlocks(Charset charset);

// text as characters the set has, one terminal cell each: what it lacks is
// spelt in Latin letters (Cyrillic) or shown as '?'. Control characters
// become '?' too: nothing in the result moves the cursor or starts a
// sequence.
std::u32string Showable(std::u32string_view text, Charset charset);

// A character the set has (one of Showable's) as its bytes.
void AppendCharacter(char32_t c, Charset charset, std::string& out);

// Showable text as bytes.
std::string Encode(std::u32string_view text, Charset charset);

// A console line's characters (code page 866) as bytes for the set.
std::string EncodeText(const Text& text, Charset charset);

// A byte of a single-byte set (from 0x80 on) as its character, or 0 when it
// is none (ASCII's upper half, KOI8-R's pseudographics).
char32_t CharacterOfByte(unsigned char byte, Charset charset);

// UTF-8 as characters (a malformed byte becomes U+FFFD).
std::u32string DecodeUtf8(std::string_view utf8);

}  // namespace platform::terminal
