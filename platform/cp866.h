// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 866: the DOS Cyrillic code page the show's texts are stored in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Unicode code points of codes 128-255.
inline constexpr std::array<char32_t, 128> kCp866High = {
    // 80-8F: А-П
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F,
    // 90-9F: Р-Я
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F,
    // A0-AF: а-п
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F,
    // B0-BF: ░▒▓│┤╡╢╖╕╣║╗╝╜╛┐
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510,
    // C0-CF: └┴┬├─┼╞╟╚╔╩╦╠═╬╧
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567,
    // D0-DF: ╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580,
    // E0-EF: р-я
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F,
    // F0-FF: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ nbsp
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0};

// The code page 866 code of a code point, or -1 when the code page has none.
// Control characters 0-31 and 127 count as themselves.
constexpr int Cp866FromUnicode(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; ++i)
    if (kCp866High[static_cast<std::size_t>(i)] == cp) return 128 + i;
  return -1;
}

constexpr char32_t Cp866ToUnicode(uint8_t code) {
  return code < 0x80 ? char32_t{code} : kCp866High[code - 0x80u];
}

// One UTF-8 character at s[i]: its code point and its length in bytes.
// Length 0 for malformed UTF-8: a stray continuation byte, a cut sequence,
// an overlong form, a surrogate or a value past U+10FFFF.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;
};

constexpr Utf8Char Utf8CharAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {};
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || n > s.size() - i) return {};
  char32_t cp = b & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (c & 0x3Fu);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

// A code point (up to U+10FFFF) as UTF-8, appended to out.
inline void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-8 text in code page 866, appended to out. False at the first character
// that is malformed or that the code page lacks (out holds the characters
// before it, bad_at that character's byte offset).
inline bool Cp866FromUtf8(std::string_view utf8, std::string& out, std::size_t& bad_at) {
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = Utf8CharAt(utf8, i);
    const int code = c.length == 0 ? -1 : Cp866FromUnicode(c.code_point);
    if (code < 0) {
      bad_at = i;
      return false;
    }
    out += static_cast<char>(code);
    i += c.length;
  }
  return true;
}

}  // namespace platform
