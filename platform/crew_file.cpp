// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/crew_file.h"

#include <vector>

namespace platform {

namespace {

// Reads a text file that gives the travellers their captions and English names, one "name = text"
// line each, and converts captions to and from the codes of the show's font. ParseCrewFile splits
// and checks the lines, then hands each text to CaptionFromUtf8 or EnglishNameFromUtf8. Both go
// through NameCodes, which walks the UTF-8 under a set of NameRules and words the reason for a
// refusal, with a replacement from InsteadOf where there is one. Results are gathered in local
// copies and handed over only once the whole file has passed.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Only the view shrinks, nothing is copied; text made of blanks alone comes back empty.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Ignores case for A-Z only, so "Tobrek" is "tobrek"; other bytes have to be equal.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string NameList(std::span<const std::string_view> names) {
  std::string list;
  for (std::string_view n : names) list += (list.empty() ? "" : ", ") + std::string(n);
  return list;
}

using std::string_view_literals::operator""sv;

// Letters the font has no glyph for, and what to write instead: the same
// letter without its marks, or the nearest the font has.
struct Instead {
  char32_t letter;
  // Goes into the error message only: the user has to make the change, a name is never altered
  // silently.
  const char* write;
};
constexpr Instead kInstead[] = {
    {U'Є', "Е"},  {U'є', "е"},  {U'Ї', "I"},  {U'ї', "i"},  {U'І', "I"},  {U'і', "i"},
    {U'Ў', "У"},  {U'ў', "у"},  {U'Ґ', "Г"},  {U'ґ', "г"},  {U'№', "N"},  {U'Ђ', "Д"},
    {U'ђ', "д"},  {U'Ј', "J"},  {U'ј', "j"},  {U'Љ', "Л"},  {U'љ', "л"},  {U'Њ', "Н"},
    {U'њ', "н"},  {U'Ћ', "Ч"},  {U'ћ', "ч"},  {U'Џ', "Ц"},  {U'џ', "ц"},  {U'Ѓ', "Г"},
    {U'ѓ', "г"},  {U'Ќ', "К"},  {U'ќ', "к"},  {U'Ѕ', "S"},  {U'ѕ', "s"},  {U'ß', "ss"},
    {U'Æ', "AE"}, {U'æ', "ae"}, {U'Œ', "OE"}, {U'œ', "oe"}, {U'Ø', "O"},  {U'ø', "o"},
    {U'Ł', "L"},  {U'ł', "l"},  {U'Đ', "D"},  {U'đ', "d"},  {U'Þ', "Th"}, {U'þ', "th"},
    {U'‘', "'"},  {U'’', "'"},  {U'‚', "'"},  {U'“', "\""}, {U'”', "\""}, {U'„', "\""},
    {U'«', "\""}, {U'»', "\""}, {U'–', "-"},  {U'—', "-"},  {U'‐', "-"},  {U'…', "..."},
};

// Latin letters with marks, U+00C0-U+00FF and U+0100-U+017F, as the plain
// letter ('\0' where there is none or a table entry above says more).
constexpr std::string_view kPlainLatin1 =
    "AAAAAA\0CEEEEIIIIDNOOOOO\0\0UUUUY\0\0aaaaaa\0ceeeeiiiidnooooo\0\0uuuuy\0y"sv;
constexpr std::string_view kPlainLatinA =
    "AaAaAaCcCcCcCcDd\0\0EeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi\0\0JjKkkLlLlLlLl\0\0NnNnNnnNnOoOoOo"
    "\0\0RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs"sv;
// Both tables are indexed by the distance from their first letter, so one character too few would
// shift the letters after it. The sv suffix keeps the '\0' entries inside the length.
static_assert(kPlainLatin1.size() == 64 && kPlainLatinA.size() == 128);

// Empty when there is nothing to suggest. U+00E9 (e with an acute) is not in kInstead, so it takes
// entry 0xE9 - 0xC0 = 41 of kPlainLatin1, an 'e'.
std::string InsteadOf(char32_t letter) {
  for (const Instead& i : kInstead)
    if (i.letter == letter) return i.write;
  char plain = 0;
  if (letter >= 0xC0 && letter <= 0xFF) plain = kPlainLatin1[letter - 0xC0];
  if (letter >= 0x100 && letter <= 0x17F) plain = kPlainLatinA[letter - 0x100];
  return plain != 0 ? std::string(1, plain) : std::string();
}

// The code whose glyph draws cp, or -1.
int CodeFor(char32_t cp, const FontCharacters& font) {
  if (cp == U' ') return ' ';
  // A 0 in the font's table marks a code without a character, so a search for it would find one of
  // those.
  if (cp == 0) return -1;
  for (std::size_t code = 0; code < font.size(); ++code)
    if (font[code] == cp) return static_cast<int>(code);
  return -1;
}

// What a name may be written in: the code of each character (-1 for one it
// lacks, which rules_out names), and how many fit where it goes.
struct NameRules {
  // Lets captions and English names share one loop: CaptionCode searches the font, SubtitleCode
  // ignores it and may be given null.
  int (*code)(char32_t cp, const FontCharacters* font);
  const FontCharacters* font;
  const char* rules_out;
  // Counted in characters, not in UTF-8 bytes: a Cyrillic letter is two bytes but counts once.
  int most_chars;
  const char* fit_in;
};

// The codes of the name's characters: false, with the reason in error, for
// text that is not UTF-8, has a control character or one without a code,
// is blank, or has more than most_chars.
bool NameCodes(std::string_view utf8, const NameRules& rules, std::vector<uint8_t>& codes,
               std::string& error) {
  codes.clear();
  bool blank = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char cp = Utf8CharAt(utf8, i);
    if (cp.length == 0) {
      error = "is not valid UTF-8";
      return false;
    }
    const std::string shown(utf8.substr(i, cp.length));
    i += cp.length;
    // Has to come before the lookup, since Cp866FromUnicode gives control characters back as
    // themselves.
    if (cp.code_point < 0x20 || (cp.code_point >= 0x7F && cp.code_point < 0xA0)) {
      error = "has a control character";
      return false;
    }
    const int code = rules.code(cp.code_point, rules.font);
    if (code < 0) {
      const std::string instead = InsteadOf(cp.code_point);
      // For that accented e in a font without it, this reads: has 'é', which the show's font
      // cannot draw; write 'e' instead.
      error = "has '" + shown + "', which " + rules.rules_out +
              (instead.empty() ? std::string() : "; write '" + instead + "' instead");
      return false;
    }
    blank = blank && code == ' ';
    codes.push_back(static_cast<uint8_t>(code));
  }
  if (codes.empty()) {
    error = "is empty";
    return false;
  }
  if (blank) {
    error = "is only spaces";
    return false;
  }
  // Checked after the loop so that the message can give the full length; a character that cannot
  // be written is therefore reported before the length is.
  if (codes.size() > static_cast<std::size_t>(rules.most_chars)) {
    error = "is " + std::to_string(codes.size()) + " characters long; " +
            std::to_string(rules.most_chars) + " fit in " + rules.fit_in;
    return false;
  }
  return true;
}

int CaptionCode(char32_t cp, const FontCharacters* font) {
  // The font has no Ё: Russian writes Е for it as often as not.
  const char32_t letter = cp == U'Ё' ? U'Е' : cp == U'ё' ? U'е' : cp;
  return CodeFor(letter, *font);
}

// The subtitles are drawn in code page 866's letters.
int SubtitleCode(char32_t cp, const FontCharacters* /*font*/) {
  return Cp866FromUnicode(cp);
}

}  // namespace

bool CaptionFromUtf8(std::string_view utf8, const FontCharacters& font, Text& caption,
                     std::string& error) {
  std::vector<uint8_t> codes;
  if (!NameCodes(
          utf8,
          {CaptionCode, &font, "the show's font cannot draw", kMaxCaptionChars, "the caption row"},
          codes, error))
    return false;
  // Reached only when every character has a code, so a refused caption leaves the old one in
  // place.
  caption = TextFromBytes({reinterpret_cast<const char*>(codes.data()), codes.size()});
  return true;
}

// The codes serve only as a check that the subtitles can show the name; what is kept is the UTF-8
// itself.
bool EnglishNameFromUtf8(std::string_view utf8, std::string& name, std::string& error) {
  std::vector<uint8_t> codes;
  if (!NameCodes(utf8,
                 {SubtitleCode, nullptr, "the subtitles cannot show", kMaxEnglishNameChars,
                  "a line of the subtitles"},
                 codes, error))
    return false;
  name = std::string(utf8);
  return true;
}

std::string CaptionToUtf8(const Text& caption, const FontCharacters& font) {
  // Works on a copy, in which codes without a character read as spaces. Code 32 is set to a space
  // whatever the font holds there, to match CodeFor.
  FontCharacters shown = font;
  for (char32_t& c : shown)
    if (c == 0) c = U' ';
  shown[' '] = U' ';
  return TextToUtf8(caption, shown);
}

// All or nothing: on the first bad line it returns false with the reason in error, and captions,
// lines and english keep what they held.
bool ParseCrewFile(std::string_view contents, std::span<const std::string_view> names,
                   const FontCharacters& font, std::span<Text> captions, std::span<int> lines,
                   std::string& error, std::span<std::string> english) {
  // Starts from the present captions, so a traveller the file leaves out keeps theirs. English
  // names start empty, so one left out is cleared.
  std::vector<Text> found(captions.begin(), captions.end());
  std::vector<int> at(names.size(), 0);
  std::vector<std::string> found_english(names.size());
  std::vector<int> english_at(names.size(), 0);
  // Left in, the mark would become part of the first line's name.
  if (contents.starts_with("\xEF\xBB\xBF")) contents.remove_prefix(3);  // a UTF-8 mark
  int number = 0;
  while (!contents.empty()) {
    // Blank lines and comments count too, so the number in a message is the one an editor shows.
    ++number;
    const std::size_t end = contents.find('\n');
    std::string_view line = contents.substr(0, end);
    // The last line may lack its newline; the rest of the text is then taken whole.
    contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
    // Has to go before Trim, which does not take '\r' for a blank and would stop at it.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    const auto fail = [&](const std::string& why) {
      error.assign("line ").append(std::to_string(number)).append(": ").append(why);
      return false;
    };
    // The first '=' divides the line, so a caption may contain others: "tobrek = a = b" gives "a =
    // b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("no '=' between a name and a caption");
    const std::string_view written = Trim(line.substr(0, eq));
    // name may lose its suffix below, while written stays whole for the message.
    std::string_view name = written;
    // "tobrek.en": tobrek's name in English.
    const bool in_english =
        name.size() > kEnglishSuffix.size() &&
        SameName(name.substr(name.size() - kEnglishSuffix.size()), kEnglishSuffix);
    if (in_english) name.remove_suffix(kEnglishSuffix.size());
    std::size_t who = 0;
    while (who < names.size() && !SameName(name, names[who])) ++who;
    if (who == names.size())
      return fail(std::string(1, '\'').append(written).append("' is not one of the travellers (") +
                  NameList(names) + ")");
    std::vector<int>& given_at = in_english ? english_at : at;
    // Line numbers start at 1, so 0 means not given yet. Captions and English names are tracked
    // apart, so one traveller may have a line for each.
    if (given_at[who] != 0)
      return fail(std::string(names[who]) + (in_english ? "'s English name" : "") +
                  " is given twice (first on line " + std::to_string(given_at[who]) + ")");
    std::string why;
    if (in_english) {
      if (!EnglishNameFromUtf8(Trim(line.substr(eq + 1)), found_english[who], why))
        return fail("the English name " + why);
    } else if (!CaptionFromUtf8(Trim(line.substr(eq + 1)), font, found[who], why)) {
      return fail("the caption " + why);
    }
    given_at[who] = number;
  }
  // Nothing can fail from here on. lines gets the line of each caption, or 0 where the file gave
  // none; lines and english may be shorter than names, even empty, and are filled as far as they
  // go.
  for (std::size_t i = 0; i < names.size() && i < captions.size(); ++i) {
    captions[i] = found[i];
    if (i < lines.size()) lines[i] = at[i];
    if (i < english.size()) english[i] = found_english[i];
  }
  return true;
}

// Writes the form ParseCrewFile reads, without a newline and without checking the caption.
std::string CrewLine(std::string_view name, std::string_view caption_utf8) {
  return std::string(name) + " = " + std::string(caption_utf8);
}

}  // namespace platform
