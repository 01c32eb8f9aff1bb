// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/charset.h"

#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdlib>

namespace platform::terminal {

namespace {

// KOI8-R's letters from 0xC0 on: the small ones, then the capitals in the
// same order; ё and Ё stand apart.
constexpr std::u32string_view kKoi8RLetters =
    U"юабцдефгхийклмнопярстужвьызшэщчъЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ";
// A letter's place in the table plus this is its byte, and Koi8RByte and CharacterOfByte both rely
// on that: U+0446 stands at index 3, so its byte is 0xC3. The order of the table must not change.
constexpr unsigned char kKoi8RFirstLetter = 0xC0;
constexpr unsigned char kKoi8RSmallYo = 0xA3;
constexpr unsigned char kKoi8RCapitalYo = 0xB3;

// The Russian letters а-я in Latin letters (as in passports, ISO 9 "B"
// simplified); the capitals take the same with a capital first letter.
constexpr std::string_view kLatinOfSmall[32] = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k",  "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "\"", "y", "'", "e", "yu", "ya"};

bool IsControl(char32_t c) {
  // Covers C0, DEL and C1. Showable turns these into '?', so that text to be shown cannot move the
  // cursor or start an escape sequence.
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

bool IsCapital(char32_t c) {
  // U+0401 lies outside the unbroken run U+0410 to U+042F, so it is tested by itself.
  return (c >= U'А' && c <= U'Я') || c == U'Ё' || (c >= 'A' && c <= 'Z');
}
bool IsLetter(char32_t c) {
  return IsCapital(c) || (c >= U'а' && c <= U'я') || c == U'ё' || (c >= 'a' && c <= 'z');
}

// The Latin spelling of a Cyrillic letter, or "" for anything else.
std::string_view LatinOf(char32_t c) {
  if (c >= U'а' && c <= U'я') return kLatinOfSmall[c - U'а'];
  if (c >= U'А' && c <= U'Я') return kLatinOfSmall[c - U'А'];
  switch (c) {
    case U'ё':
    case U'Ё':
      return "yo";
    case U'є':
    case U'Є':
      return "ye";
    case U'ї':
    case U'Ї':
      return "yi";
    case U'і':
    case U'І':
      return "i";
    case U'ў':
    case U'Ў':
      return "u";
    default:
      return "";
  }
}

// c spelt in ASCII, appended: a capital as a capital letter and small
// ones, or all capitals within a word in capitals (next, or else previous,
// letter a capital).
void AppendAscii(char32_t c, char32_t previous, char32_t next, std::u32string& out) {
  if (c >= 0x20 && c < 0x7F) {
    out += c;
    return;
  }
  if (c == 0xA0) {
    out += ' ';
    return;
  }
  if (c == U'№') {
    out += U"No";
    return;
  }
  std::string_view latin = LatinOf(c);
  if (latin.empty()) {
    out += '?';
    return;
  }
  bool capital = IsCapital(c);
  // The next letter decides, or the previous one at the end of a word. U+0429 gives "Shch" before
  // a small letter and "SHCH" before a capital, or last in a word in capitals; alone it gives
  // "Shch", as a missing neighbour is 0 and no capital.
  bool all_capitals = capital && (IsLetter(next) ? IsCapital(next) : IsCapital(previous));
  for (std::size_t i = 0; i < latin.size(); ++i) {
    char l = latin[i];
    if (capital && (i == 0 || all_capitals))
      l = static_cast<char>(std::toupper(static_cast<unsigned char>(l)));
    out += static_cast<char32_t>(l);
  }
}

// The KOI8-R byte of c, or 0 when KOI8-R has none (outside 0x80-0x9F).
unsigned char Koi8RByte(char32_t c) {
  // NUL also gives 0, the value for no byte, but Has turns controls away before it asks.
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (c == U'ё') return kKoi8RSmallYo;
  if (c == U'Ё') return kKoi8RCapitalYo;
  std::size_t at = kKoi8RLetters.find(c);
  if (at == std::u32string_view::npos) return 0;
  return static_cast<unsigned char>(kKoi8RFirstLetter + at);
}

bool Has(char32_t c, Charset charset) {
  if (IsControl(c)) return false;
  switch (charset) {
    case Charset::kUtf8:
      // Surrogates and values above 0x10FFFF have no valid UTF-8 form.
      return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) && c != 0xFFFE && c != 0xFFFF;
    case Charset::kKoi8R:
      return Koi8RByte(c) != 0;
    case Charset::kCp866:
      // A result below 0x20 counts as not in the set, so Showable spells the character in ASCII
      // instead.
      return Cp866FromUnicode(c) >= 0x20;
    case Charset::kAscii:
      return c < 0x80;
  }
  return false;
}

std::string Lowered(std::string_view s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The codeset part of a locale's name: "ru_RU.KOI8-R@x" gives "KOI8-R".
std::string_view CodesetOfName(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return name == "C" || name == "POSIX" ? "ASCII" : "";
  std::string_view codeset = name.substr(dot + 1);
  // Without an '@' find gives npos, and substr then keeps the whole rest.
  return codeset.substr(0, codeset.find('@'));
}

}  // namespace

Charset CharsetOfCodeset(std::string_view codeset) {
  std::string c = Lowered(codeset);
  if (c == "utf8") return Charset::kUtf8;
  if (c == "koi8r") return Charset::kKoi8R;
  if (c == "cp866" || c == "ibm866" || c == "866") return Charset::kCp866;
  // An unknown or empty codeset falls back to ASCII, which the other sets here contain.
  return Charset::kAscii;
}

Charset LocaleCharset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // A copy is needed because a later setlocale call may overwrite the string it returned.
  std::string saved = current != nullptr ? current : "C";
  const char* chosen = std::setlocale(LC_CTYPE, "");
  std::string codeset;
  if (chosen != nullptr) {
    // Describes the locale in force at this moment, so it must be read and copied before the old
    // one is restored.
    codeset = nl_langinfo(CODESET);
  } else {
    // Not installed: the name still says what the terminal reads.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      // The variables are tried in the order POSIX gives them, and the first that is set and not
      // empty decides, even if its name holds no codeset.
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') {
        codeset = CodesetOfName(value);
        break;
      }
    }
  }
  // The locale belongs to the whole process, so the rest of the program must get back the one it
  // had.
  std::setlocale(LC_CTYPE, saved.c_str());
  return CharsetOfCodeset(codeset);
}

bool HasBlocks(Charset charset) {
  return charset == Charset::kUtf8 || charset == Charset::kCp866;
}

std::u32string Showable(std::u32string_view text, Charset charset) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // Whatever is appended is in the charset, since the fallbacks are plain ASCII. The result can
    // be longer than the text, so callers must measure the result.
    if (Has(c, charset)) {
      out += c;
      continue;
    }
    if (IsControl(c)) {
      out += '?';
      continue;
    }
    // Neighbours come from the original text, not from out, where they may already be in Latin
    // letters.
    char32_t previous = i > 0 ? text[i - 1] : 0;
    char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
    AppendAscii(c, previous, next, out);
  }
  return out;
}

void AppendCharacter(char32_t c, Charset charset, std::string& out) {
  switch (charset) {
    case Charset::kUtf8:
      AppendUtf8(c, out);
      return;
    case Charset::kKoi8R:
      // A character that KOI8-R lacks would go out as a zero byte, so c should have passed
      // Showable first. PutPicture keeps to this by using a space where HasBlocks is false.
      out += static_cast<char>(Koi8RByte(c));
      return;
    case Charset::kCp866:
      out += static_cast<char>(Cp866FromUnicode(c));
      return;
    case Charset::kAscii:
      out += static_cast<char>(c);
      return;
  }
}

std::string Encode(std::u32string_view text, Charset charset) {
  std::string out;
  for (char32_t c : Showable(text, charset)) AppendCharacter(c, charset, out);
  return out;
}

std::string EncodeText(const Text& text, Charset charset) {
  std::u32string characters;
  for (int i = 0; i < text.length; ++i)
    characters += Cp866ToUnicode(text.chars[static_cast<std::size_t>(i)]);
  return Encode(characters, charset);
}

char32_t CharacterOfByte(unsigned char byte, Charset charset) {
  if (byte < 0x80) return byte;
  switch (charset) {
    case Charset::kCp866:
      return Cp866ToUnicode(byte);
    case Charset::kKoi8R:
      if (byte == kKoi8RSmallYo) return U'ё';
      if (byte == kKoi8RCapitalYo) return U'Ё';
      // Bytes from 0x80 to 0xBF other than the two above give 0, meaning no character.
      return byte >= kKoi8RFirstLetter ? kKoi8RLetters[byte - kKoi8RFirstLetter] : 0;
    // In UTF-8 a byte from 0x80 up is just part of a character and means nothing alone.
    case Charset::kUtf8:
    case Charset::kAscii:
      return 0;
  }
  return 0;
}

std::u32string DecodeUtf8(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    Utf8Char c = Utf8CharAt(utf8, i);
    // Length 0 marks bytes that do not decode. Stepping over a single byte keeps the loop moving
    // and lets decoding resume at the next valid character.
    if (c.length == 0) {
      out += 0xFFFD;
      ++i;
      continue;
    }
    out += c.code_point;
    i += c.length;
  }
  return out;
}

}  // namespace platform::terminal
