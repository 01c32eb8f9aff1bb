// SPDX-License-Identifier: GPL-3.0-or-later
// crew.txt: captions in UTF-8 turned into what the show draws, and the lines
// of the file, good and malformed.
#include "platform/crew_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace {

using platform::Text;
using platform::operator""_cp866;

constexpr std::array<std::string_view, 3> kNames = {"tobrek", "melvist", "gorvint"};

TEST(Caption, IsTheUtf8TextInCodePage866) {
  const struct {
    const char* utf8;
    Text want;
  } cases[] = {
      {"Вася", "Вася"_cp866},
      {"Ёлка № 5", "Ёлка № 5"_cp866},
      {"Anna-Lisa", "Anna-Lisa"_cp866},
      {"12345678901234567890123456789012345", "12345678901234567890123456789012345"_cp866},
  };
  for (const auto& c : cases) {
    Text t = "old"_cp866;
    std::string error;
    EXPECT_TRUE(platform::CaptionFromUtf8(c.utf8, t, error)) << c.utf8 << ": " << error;
    EXPECT_EQ(t, c.want) << c.utf8;
  }
}

TEST(Caption, OutsideTheCodePageOrTheRowIsRefusedWithTheReason) {
  const struct {
    const char* what;
    std::string utf8;
    const char* error;
  } cases[] = {
      {"a letter code page 866 lacks", "Zoë", "has 'ë', which code page 866 lacks"},
      {"an emoji", "Вася 🙂", "has '🙂', which code page 866 lacks"},
      {"36 characters", std::string(36, 'a'), "is 36 characters long; 35 fit in the caption row"},
      {"36 Cyrillic characters",
       [] {
         std::string s;
         for (int i = 0; i < 36; ++i) s += "ж";
         return s;
       }(),
       "is 36 characters long; 35 fit in the caption row"},
      {"nothing", "", "is empty"},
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
    EXPECT_FALSE(platform::CaptionFromUtf8(c.utf8, t, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(t, "old"_cp866) << c.what;
  }
}

struct Parsed {
  bool ok;
  std::array<Text, 3> captions;
  std::array<int, 3> lines;
  std::string error;
};

Parsed Parse(std::string_view contents) {
  Parsed p{false, {"A"_cp866, "B"_cp866, "C"_cp866}, {-1, -1, -1}, ""};
  p.ok = platform::ParseCrewFile(contents, kNames, p.captions, p.lines, p.error);
  return p;
}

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
}

TEST(CrewFile, EmptyOrCommentsOnlyChangesNothing) {
  for (const char* contents : {"", "\n\n", "# nothing yet\n", "   \t\n# x = y\n"}) {
    const Parsed p = Parse(contents);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.captions[0], "A"_cp866);
    EXPECT_EQ(p.lines, (std::array<int, 3>{0, 0, 0}));
  }
}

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
      {"tobrek = Zoë\n", "line 1: the caption has 'ë', which code page 866 lacks"},
      {"melvist = Jos\xE9\n", "line 1: the caption is not valid UTF-8"},
      {"gorvint = 123456789012345678901234567890123456\n",
       "line 1: the caption is 36 characters long; 35 fit in the caption row"},
      {"tobrek = Вася\r\nmelvist\r\n", "line 2: no '=' between a name and a caption"},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.contents);
    EXPECT_FALSE(p.ok) << c.contents;
    EXPECT_EQ(p.error, c.error) << c.contents;
    EXPECT_EQ(p.captions[0], "A"_cp866) << c.contents;
    EXPECT_EQ(p.lines, (std::array<int, 3>{-1, -1, -1})) << c.contents;
  }
}

TEST(CrewFile, ALineItWritesReadsBack) {
  const std::string line = platform::CrewLine("melvist", "Маша = Мария");
  EXPECT_EQ(line, "melvist = Маша = Мария");
  const Parsed p = Parse(line + "\n");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.captions[1], "Маша = Мария"_cp866) << "the first '=' ends the name";
}

}  // namespace
