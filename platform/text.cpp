#include "platform/text.h"

namespace platform {

Text TextFromBytes(std::string_view bytes) {
  Text t;
  for (char c : bytes) {
    if (t.length == kTextCapacity) break;
    t.chars[t.length++] = static_cast<uint8_t>(c);
  }
  return t;
}

std::string TextToUtf8(const Text& t) {
  std::string out;
  for (int i = 0; i < t.length; ++i) {
    char32_t cp = Cp866ToUnicode(t.chars[static_cast<std::size_t>(i)]);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace platform
