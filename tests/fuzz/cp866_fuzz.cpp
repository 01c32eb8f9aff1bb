// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for UTF-8 text from outside turned into code page 866.
// Every character read is well-formed UTF-8 that encodes back to the very
// bytes it came from; what converts goes back to the same UTF-8; a refusal
// stands at a character that is malformed or outside the code page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/cp866.h"

using namespace platform;

namespace {

std::string Encode(char32_t cp) {
  std::string s;
  platform::AppendUtf8(cp, s);
  return s;
}

std::string Utf8Of(std::string_view cp866) {
  std::string s;
  for (char c : cp866) s += Encode(Cp866ToUnicode(static_cast<uint8_t>(c)));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t i = 0; i < text.size(); ++i) {
    Utf8Char c = Utf8CharAt(text, i);
    if (c.length == 0) continue;
    if (c.length > 4 || c.length > text.size() - i) std::abort();
    if (c.code_point > 0x10FFFF || (c.code_point >= 0xD800 && c.code_point <= 0xDFFF)) std::abort();
    if (Encode(c.code_point) != text.substr(i, c.length)) std::abort();
  }
  if (Utf8CharAt(text, text.size()).length != 0) std::abort();

  std::string out;
  std::size_t bad_at = text.size() + 1;
  if (Cp866FromUtf8(text, out, bad_at)) {
    if (Utf8Of(out) != text) std::abort();
  } else {
    if (bad_at >= text.size()) std::abort();
    if (Utf8Of(out) != text.substr(0, bad_at)) std::abort();
    Utf8Char c = Utf8CharAt(text, bad_at);
    if (c.length != 0 && Cp866FromUnicode(c.code_point) >= 0) std::abort();
  }
  return 0;
}
