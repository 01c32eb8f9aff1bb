// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.h"

namespace platform {

// Fills a Text from raw bytes and writes one out as UTF-8. TextFromBytes stops at 255 bytes,
// because the uint8_t length would wrap to 0 on the next. The UTF-8 functions share the loop in
// ToUtf8 and differ only in the function they pass to turn a code into a character.
Text TextFromBytes(std::string_view bytes) {
  Text t;
  for (char c : bytes) {
    if (t.length == kTextCapacity) break;
    t.chars[t.length++] = static_cast<uint8_t>(c);
  }
  return t;
}

namespace {

// The symbols the PC's fonts draw for codes 0-31 (code page 437's; 0 is
// blank).
constexpr char32_t kLowSymbols[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char32_t kHouse = 0x2302;  // code 127

template <typename CodePoint>
std::string ToUtf8(const Text& t, CodePoint code_point) {
  std::string out;
  for (int i = 0; i < t.length; ++i) {
    // Goes by length alone, so a 0 code inside the text is converted like any other and doesn't
    // end it.
    AppendUtf8(code_point(t.chars[static_cast<std::size_t>(i)]), out);
  }
  return out;
}

}  // namespace

std::string TextToUtf8(const Text& t) {
  return ToUtf8(t, Cp866ToUnicode);
}

std::string TextToUtf8(const Text& t, const std::array<char32_t, 256>& characters) {
  // A uint8_t code can't index past the 256 entries.
  return ToUtf8(t, [&](uint8_t code) { return characters[code]; });
}

std::string ScreenTextToUtf8(const Text& t) {
  return ToUtf8(t, [](uint8_t code) {
    return code < 32 ? kLowSymbols[code] : code == 127 ? kHouse : Cp866ToUnicode(code);
  });
}

}  // namespace platform
