// SPDX-License-Identifier: GPL-3.0-or-later
// crew.txt: captions in UTF-8 turned into what the show's font draws, and the
// lines of the file, good and malformed.
#include "platform/crew_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "show/showfont.h"
#include "vga13/vga13.h"

namespace {

using platform::Text;
using platform::operator""_cp866;

// The order sets the indexes: element 0 of the captions, lines and English names below belongs to
// tobrek, 1 to melvist, 2 to gorvint. The expected error messages list the names in this order
// too.
constexpr std::array<std::string_view, 3> kNames = {"tobrek", "melvist", "gorvint"};

// Indexed by glyph code, it gives the Unicode character that the glyph stands for.
const platform::FontCharacters& kFont = show::ShowFontCharacters;

// In the last case the literal is split after \xF1 because a hex escape takes every hex digit that
// follows, so the 2 would otherwise become part of it.
TEST(Caption, IsTheUtf8TextInTheCodesWhoseGlyphsDrawIt) {
  const struct {
    const char* utf8;
    Text want;
  } cases[] = {
      {"Вася", "Вася"_cp866},
      {"Пётр", "Петр"_cp866},
      {"Ёлка 5", "Елка 5"_cp866},
      {"Anna-Lisa", "Anna-Lisa"_cp866},
      {"12345678901234567890123456789012345", "12345678901234567890123456789012345"_cp866},
      {"  Вася ", "  Вася "_cp866},
      // Symbols the font draws where code page 866 has other letters.
      {"±2°", platform::TextFromBytes("\xF1"
                                      "2\xF8")},
  };
  for (const auto& c : cases) {
    // Starts with other text, so a conversion that reports success without writing its result
    // fails the comparison.
    Text t = "old"_cp866;
    std::string error;
    EXPECT_TRUE(platform::CaptionFromUtf8(c.utf8, kFont, t, error)) << c.utf8 << ": " << error;
    EXPECT_EQ(t, c.want) << c.utf8;
  }
  // The way back: 8F A5 E2 E0 are Петр in code page 866, while F1 must come out as the font's ±
  // and not as the code page's letter. The ё of Пётр is not recovered, since it was stored as е.
  EXPECT_EQ(platform::CaptionToUtf8(platform::TextFromBytes("\x8F\xA5\xE2\xE0 \xF1"), kFont),
            "Петр ±");
}

// Every letter the check lets through is drawn by its own glyph: the code it
// becomes is one whose glyph is not blank (or the space), and no two letters
// share a code.
TEST(Caption, EveryCharacterItTakesHasAGlyphOfItsOwn) {
  int taken = 0;
  // The range ends below U+3000, so one to three UTF-8 bytes are enough for every character tried.
  for (char32_t cp = 0x20; cp < 0x3000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    if (cp < 0x80) {
      utf8 = std::string(1, static_cast<char>(cp));
    } else if (cp < 0x800) {
      // Ж, U+0416, becomes D0 96: the top five bits go in the first byte, the low six in the
      // second.
      utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    }
    Text t;
    std::string error;
    // The leading x lets the space be tried, as a caption of spaces only is refused. A refused
    // character is no failure here; the total at the end catches a set that has shrunk or grown.
    if (!platform::CaptionFromUtf8("x" + utf8, kFont, t, error)) continue;
    ++taken;
    ASSERT_EQ(t.length, 2);
    const uint8_t code = t.chars[1];
    // These two borrow the glyphs of Е and е, so the table holds another character at their code
    // and the checks below would fail.
    if (cp == U'Ё' || cp == U'ё') {
      EXPECT_EQ(code, cp == U'Ё' ? 0x85 : 0xA5);
      continue;
    }
    // A table entry holds one character, so two characters that both pass this cannot have the
    // same code.
    EXPECT_TRUE(kFont[code] == cp || (cp == U' ' && code == ' ')) << std::hex << uint32_t(cp);
    bool blank = true;
    for (uint8_t row : show::ShowFont.glyphs[code]) blank = blank && row == 0;
    EXPECT_EQ(blank, cp == U' ') << "U+" << std::hex << uint32_t(cp) << " is drawn blank";
  }
  // Each of the 253 glyphs that are not blank, the space, and Ё ё.
  EXPECT_EQ(taken, 253 + 1 + 2);
}

// A refusal gives the whole reason, and offers a substitute letter for some characters only.
TEST(Caption, OutsideTheCodePageOrTheRowIsRefusedWithTheReason) {
  const struct {
    const char* what;
    // A std::string and not a pointer, so that the case with a NUL inside keeps all three of its
    // bytes.
    std::string utf8;
    const char* error;
  } cases[] = {
      {"a letter the font lacks", "Zoë",
       "has 'ë', which the show's font cannot draw; write 'e' instead"},
      {"Ukrainian Є", "Євген", "has 'Є', which the show's font cannot draw; write 'Е' instead"},
      {"Belarusian ў", "Ўладзімір",
       "has 'Ў', which the show's font cannot draw; write 'У' instead"},
      {"the numero sign", "№ 5", "has '№', which the show's font cannot draw; write 'N' instead"},
      {"a currency sign", "¤", "has '¤', which the show's font cannot draw"},
      {"a Polish L", "Łukasz", "has 'Ł', which the show's font cannot draw; write 'L' instead"},
      {"an emoji", "Вася 🙂", "has '🙂', which the show's font cannot draw"},
      {"36 characters", std::string(36, 'a'), "is 36 characters long; 35 fit in the caption row"},
      {"36 Cyrillic characters",
       [] {
         // Each ж takes two bytes, so this is 72 bytes but 36 characters: the limit of 35 counts
         // characters.
         std::string s;
         for (int i = 0; i < 36; ++i) s += "ж";
         return s;
       }(),
       "is 36 characters long; 35 fit in the caption row"},
      {"nothing", "", "is empty"},
      {"spaces only", "   ", "is only spaces"},
      {"a cut sequence", "Ва\xD1", "is not valid UTF-8"},
      {"a stray continuation byte", "a\x80", "is not valid UTF-8"},
      {"an overlong form", "\xC0\xAF", "is not valid UTF-8"},
      {"Latin-1, not UTF-8", "Jos\xE9", "is not valid UTF-8"},
      {"a tab", "a\tb", "has a control character"},
      {"a NUL", std::string("a\0b", 3), "has a control character"},
  };
  for (const auto& c : cases) {
    Text t = "old"_cp866;
    std::string error;
    EXPECT_FALSE(platform::CaptionFromUtf8(c.utf8, kFont, t, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    // A refused caption must leave the caller's text as it was.
    EXPECT_EQ(t, "old"_cp866) << c.what;
  }
}

struct Parsed {
  bool ok;
  std::array<Text, 3> captions;
  // The line, counted from 1, that gave each caption; 0 when a file that was read well has none.
  std::array<int, 3> lines;
  std::string error;
  std::array<std::string, 3> english;
};

Parsed Parse(std::string_view contents) {
  // Start values that a good parse would not leave by chance: -1 is no line number, and the
  // letters show which entries were kept and which were overwritten.
  Parsed p{false, {"A"_cp866, "B"_cp866, "C"_cp866}, {-1, -1, -1}, "", {"a", "b", "c"}};
  p.ok = platform::ParseCrewFile(contents, kNames, kFont, p.captions, p.lines, p.error, p.english);
  return p;
}

// The input also has a byte order mark, CRLF and LF endings, indentation and a capital in Tobrek,
// none of which may matter.
TEST(CrewFile, GivesTheCaptionsItListsAndTheirLines) {
  const Parsed p = Parse(
      "\xEF\xBB\xBF# our trip\r\n"
      "\r\n"
      "  gorvint =   Маша Петрова  \r\n"
      "\t# Vasya\n"
      "Tobrek=Вася\n");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.captions[0], "Вася"_cp866);
  EXPECT_EQ(p.captions[1], "B"_cp866) << "a traveller not listed keeps the caption";
  EXPECT_EQ(p.captions[2], "Маша Петрова"_cp866);
  EXPECT_EQ(p.lines, (std::array<int, 3>{5, 0, 3}));
  EXPECT_EQ(p.english, (std::array<std::string, 3>{"", "", ""})) << "no English names given";
}

TEST(CrewFile, GivesTheEnglishNamesOfTheNameDotEnLines) {
  const Parsed p = Parse(
      "tobrek = Вася\n"
      "Tobrek.EN = Basil  \n"
      "gorvint.en = Zoe O'Neill-Smith 2nd\n");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.captions[0], "Вася"_cp866);
  EXPECT_EQ(p.captions[2], "C"_cp866) << "an English name alone keeps the caption";
  EXPECT_EQ(p.lines, (std::array<int, 3>{1, 0, 0}));
  EXPECT_EQ(p.english, (std::array<std::string, 3>{"Basil", "", "Zoe O'Neill-Smith 2nd"}));
}

// Success still resets the line numbers from -1 to 0, though the captions stay.
TEST(CrewFile, EmptyOrCommentsOnlyChangesNothing) {
  for (const char* contents : {"", "\n\n", "# nothing yet\n", "   \t\n# x = y\n"}) {
    const Parsed p = Parse(contents);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.captions[0], "A"_cp866);
    EXPECT_EQ(p.lines, (std::array<int, 3>{0, 0, 0}));
  }
}

// Some cases have good lines before the bad one, so results may reach the caller only once the
// whole file has passed. Captions and English names are checked for repeats separately, and TOBREK
// repeats tobrek.
TEST(CrewFile, AMalformedLineIsNamedAndNothingChanges) {
  const struct {
    const char* contents;
    const char* error;
  } cases[] = {
      {"tobrek Вася\n", "line 1: no '=' between a name and a caption"},
      {"# ok\n\nvasya = Вася\n",
       "line 3: 'vasya' is not one of the travellers (tobrek, melvist, gorvint)"},
      {"= Вася\n", "line 1: '' is not one of the travellers (tobrek, melvist, gorvint)"},
      {"tobrek = Вася\nmelvist = Маша\nTOBREK = Петя\n",
       "line 3: tobrek is given twice (first on line 1)"},
      {"tobrek =\n", "line 1: the caption is empty"},
      {"tobrek = Zoë\n",
       "line 1: the caption has 'ë', which the show's font cannot draw; write 'e' instead"},
      {"melvist = Jos\xE9\n", "line 1: the caption is not valid UTF-8"},
      {"gorvint = 123456789012345678901234567890123456\n",
       "line 1: the caption is 36 characters long; 35 fit in the caption row"},
      {"tobrek = Вася\r\nmelvist\r\n", "line 2: no '=' between a name and a caption"},
      {"vasya.en = Vasya\n",
       "line 1: 'vasya.en' is not one of the travellers (tobrek, melvist, gorvint)"},
      {"tobrek.en = Basil\ntobrek = Вася\ntobrek.en = Vasya\n",
       "line 3: tobrek's English name is given twice (first on line 1)"},
      {"tobrek.en = Zoë\n",
       "line 1: the English name has 'ë', which the subtitles cannot show; write 'e' instead"},
      {"tobrek.en = \u4E2D\n",
       "line 1: the English name has '\u4E2D', which the subtitles cannot show"},
      {"tobrek.en =  \n", "line 1: the English name is empty"},
      {"tobrek.en = a\x01\n", "line 1: the English name has a control character"},
      {"tobrek.en = 12345678901234567890123456789012345678901\n",
       "line 1: the English name is 41 characters long; 40 fit in a line of the subtitles"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.contents);
    EXPECT_FALSE(p.ok) << c.contents;
    EXPECT_EQ(p.error, c.error) << c.contents;
    EXPECT_EQ(p.captions[0], "A"_cp866) << c.contents;
    EXPECT_EQ(p.lines, (std::array<int, 3>{-1, -1, -1})) << c.contents;
    // On success an English name not given becomes empty; on failure even that reset must not
    // happen.
    EXPECT_EQ(p.english[0], "a") << c.contents;
  }
}

// The line comes without its newline, which the caller adds.
TEST(CrewFile, ALineItWritesReadsBack) {
  const std::string line = platform::CrewLine("melvist", "Маша = Мария");
  EXPECT_EQ(line, "melvist = Маша = Мария");
  const Parsed p = Parse(line + "\n");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.captions[1], "Маша = Мария"_cp866) << "the first '=' ends the name";
}

}  // namespace
