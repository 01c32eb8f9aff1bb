// SPDX-License-Identifier: GPL-3.0-or-later
// Text: the DOS runtime's short string, a length byte and up to 255 characters
// in code page 866.
//
// Texts written in the source are UTF-8 and become code page 866 at compile
// time through the _cp866 literal; a character the code page lacks, or a text
// longer than 255 characters, does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp866.h"

namespace platform {

inline constexpr int kTextCapacity = 255;

struct Text {
  uint8_t length = 0;
  std::array<uint8_t, kTextCapacity> chars{};

  std::string_view View() const { return {reinterpret_cast<const char*>(chars.data()), length}; }
  friend constexpr bool operator==(const Text& a, const Text& b) {
    if (a.length != b.length) return false;
    for (int i = 0; i < a.length; ++i)
      if (a.chars[static_cast<std::size_t>(i)] != b.chars[static_cast<std::size_t>(i)])
        return false;
    return true;
  }
};

// a followed by b, cut at 255 characters.
constexpr Text Concat(const Text& a, const Text& b) {
  Text r = a;
  for (int i = 0; i < b.length && r.length < kTextCapacity; ++i)
    r.chars[r.length++] = b.chars[static_cast<std::size_t>(i)];
  return r;
}

// The decimal digits of v, with a minus sign when negative, no padding.
constexpr Text IntToText(int32_t v) {
  Text r;
  int64_t n = v;
  if (n < 0) {
    r.chars[r.length++] = '-';
    n = -n;
  }
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) r.chars[r.length++] = static_cast<uint8_t>(digits[--count]);
  return r;
}

// Bytes taken as they are (already code page 866), cut at 255.
Text TextFromBytes(std::string_view bytes);

// The text's characters as UTF-8.
std::string TextToUtf8(const Text& t);
// The text as UTF-8, each code the character characters[code] (below U+10000).
std::string TextToUtf8(const Text& t, const std::array<char32_t, 256>& characters);
// The same, as the characters look on the PC's screen: codes 1-31 and 127
// as the symbols its fonts draw for them (U+263A ... U+25BC, U+2302), 0 as
// a space, so there is no control character in it.
std::string ScreenTextToUtf8(const Text& t);

namespace detail {

template <std::size_t N>
struct Utf8Literal {
  char bytes[N];
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
};

// Not constexpr: reaching it during constant evaluation is a compile error.
void TextHasCharacterOutsideCp866();
void TextLongerThan255Characters();
void TextIsNotValidUtf8();

consteval Text Utf8ToCp866(const char* s, std::size_t n) {
  Text r;
  const std::string_view utf8(s, n);
  for (std::size_t i = 0; i < n;) {
    const Utf8Char c = Utf8CharAt(utf8, i);
    if (c.length == 0) TextIsNotValidUtf8();
    i += c.length;
    int code = Cp866FromUnicode(c.code_point);
    if (code < 0) TextHasCharacterOutsideCp866();
    if (r.length == kTextCapacity) TextLongerThan255Characters();
    r.chars[r.length++] = static_cast<uint8_t>(code);
  }
  return r;
}

}  // namespace detail

// "Сказ"_cp866 is a Text in code page 866, made by the compiler.
template <detail::Utf8Literal L>
consteval Text operator""_cp866() {
  return detail::Utf8ToCp866(L.bytes, sizeof(L.bytes) - 1);
}

}  // namespace platform
