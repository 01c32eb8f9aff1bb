// SPDX-License-Identifier: GPL-3.0-or-later
// The show in a pseudo-terminal whose far side is a terminal of the test's
// own: it answers the program's questions late (as over a slow link), split
// byte by byte with pauses, only in part, or not at all, and has no
// alternate screen. The show must start at once and keep its time, take
// pixels whenever the terminal can show them, and never read an answer as a
// key. Then the terminal's locale: the words and the sign-off in ASCII or
// KOI8-R, never a byte a terminal could take for a C1 control.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/pty_program.h"

namespace {

using namespace std::chrono_literals;
using tikholes_test::Answering;
using tikholes_test::PtyOptions;
using tikholes_test::PtyProgram;

constexpr const char* kSignOff = "   Кстати, эту небольшую программу написал Орвель, 2004v.";
constexpr const char* kEndOfFrame = "\x1b[?2026l";
constexpr const char* kSixelImage = "\x1bP0;1;0q";
constexpr const char* kKittyImage = "\x1b_Ga=T";

// What two terminals say to the program's questions: xterm as a VT340 (its
// text area and cell in pixels, direct colour, DA1 with sixel) and kitty.
constexpr const char* kXtermAnswers =
    "\x1b[4;600;800t\x1b[6;16;8t\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?63;1;2;4;6;9;15;22c";
constexpr const char* kKittyAnswers =
    "\x1b_Gi=31;OK\x1b\\\x1b[4;1000;1400t\x1b[6;20;10t\x1bP1$r48:2:1:2:3m\x1b\\\x1b[?62;c";

bool PictureShown(const std::string& out) {
  return out.find(kEndOfFrame) != std::string::npos;
}

// The worst lateness of a pause (woke - deadline, us) in a --wait-log file.
long long WorstLateness(const std::string& path) {
  std::ifstream log(path);
  long long deadline = 0, woke = 0, worst = 0;
  while (log >> deadline >> woke) worst = std::max(worst, woke - deadline);
  return worst;
}

struct TempFile {
  TempFile() {
    char name[] = "/tmp/tikholes-answers-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path = name;
  }
  ~TempFile() { ::unlink(path.c_str()); }
  std::string path;
};

struct AnswerCase {
  const char* name;
  Answering answering;
  const char* image;  // how the picture's image begins once chosen, or null: cells
  // The first frame must be out before the terminal has said anything.
  bool frame_before_answers = false;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

const AnswerCase kAnswerCases[] = {
    {"xterm 150 ms late", {kXtermAnswers, 150ms}, kSixelImage},
    {"xterm 500 ms late", {kXtermAnswers, 500ms}, kSixelImage},
    {"xterm 2 s late", {kXtermAnswers, 2000ms}, kSixelImage, true},
    // Each byte alone, longer than a lone Esc waits for its sequence, and
    // far longer after each ESC.
    {"xterm split at every byte", {kXtermAnswers, 0ms, 20ms, 150ms}, kSixelImage},
    {"kitty 500 ms late", {kKittyAnswers, 500ms}, kKittyImage},
    {"kitty split at every byte", {kKittyAnswers, 100ms, 15ms, 100ms}, kKittyImage},
    {"a terminal that answers nothing", {"", 0ms}, nullptr},
    {"a terminal that answers only DA1", {"\x1b[?62;c", 300ms}, nullptr},
};

class TerminalAnswersTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswersTest, PixelsWhenItCanNoAnswerAKeyAndTheClockNeverHeld) {
  const AnswerCase& c = GetParam();
  TempFile log;
  PtyProgram program({.args = {"--terminal", "--wait-log", log.path},
                      .env = {{"COLORTERM", ""}},
                      .answering = c.answering});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << "no picture";
  if (c.frame_before_answers) {
    EXPECT_FALSE(program.Answered()) << "the show waited for the answers";
  }
  if (c.image != nullptr) {
    EXPECT_TRUE(program.ReadUntilContains(c.image, 30000)) << "no pixels";
  } else {
    // The answers (if any) and the time a silent terminal is given are
    // past: still cells.
    program.ReadFor(6000);
    EXPECT_EQ(program.Output().find(kSixelImage), std::string::npos);
    EXPECT_EQ(program.Output().find(kKittyImage), std::string::npos);
  }
  // No answer was the Esc key: the show is still on.
  ASSERT_EQ(program.Output().find(kSignOff), std::string::npos) << "an answer ended the show";

  program.Type("\x1b");
  ASSERT_TRUE(program.ReadUntilContains(kSignOff, 30000)) << "Esc did not end the show";
  // Nor any other key: none is left over for the sign-off's key wait.
  program.ReadFor(700);
  int status = 0;
  EXPECT_EQ(::waitpid(program.Pid(), &status, WNOHANG), 0) << "a key was buffered";
  program.Type("x");
  status = program.WaitForExit(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Switching to pixels mid-show ended no pause late (a busy machine may
  // wake it a little late; the probe's waits are seconds).
  EXPECT_LT(WorstLateness(log.path), 400'000) << "a pause ended late";
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalAnswersTest, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& p) {
                           return tikholes_test::CaseName(p.param.name);
                         });

// A terminal without an alternate screen, as far as the program's cells
// use one: the characters at each place, cursor addressing, erasing; the
// alternate screen's modes, colours and strings change nothing.
class ScreenModel {
 public:
  ScreenModel(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        grid_(static_cast<std::size_t>(rows),
              std::u32string(static_cast<std::size_t>(columns), U' ')) {}

  void Apply(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i);
      } else if (b == '\r') {
        column_ = 0;
        pending_wrap_ = false;
        ++i;
      } else if (b == '\n') {
        LineFeed();
        ++i;
      } else if (b < 0x20) {
        ++i;  // CAN and the like
      } else {
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = b < 0x80 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n && i + k < bytes.size(); ++k)
          c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        Put(c);
        i += n;
      }
    }
  }
  const std::u32string& Row(int row) const { return grid_[static_cast<std::size_t>(row)]; }
  int rows() const { return rows_; }

 private:
  std::size_t Escape(const std::string& s, std::size_t i) {
    if (i + 1 >= s.size()) return s.size();
    char kind = s[i + 1];
    if (kind == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      if (j >= s.size()) return s.size();
      Control(s.substr(i + 2, j - i - 2), s[j]);
      return j + 1;
    }
    if (kind == 'P' || kind == '_' || kind == ']') {  // a string, to ST or BEL
      for (std::size_t j = i + 2; j < s.size(); ++j) {
        if (s[j] == '\x07') return j + 1;
        if (s[j] == '\x1b' && j + 1 < s.size() && s[j + 1] == '\\') return j + 2;
      }
      return s.size();
    }
    return i + 2;
  }
  void Control(const std::string& params, char final) {
    if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '<')) return;
    std::vector<int> p;
    std::size_t start = 0;
    while (start <= params.size()) {
      std::size_t end = params.find(';', start);
      if (end == std::string::npos) end = params.size();
      p.push_back(end > start ? std::atoi(params.substr(start, end - start).c_str()) : 0);
      start = end + 1;
    }
    pending_wrap_ = false;
    if (final == 'H') {
      row_ = std::clamp(std::max(p[0], 1) - 1, 0, rows_ - 1);
      column_ = std::clamp(p.size() > 1 ? std::max(p[1], 1) - 1 : 0, 0, columns_ - 1);
    } else if (final == 'C') {
      column_ = std::min(column_ + std::max(p[0], 1), columns_ - 1);
    } else if (final == 'J' && p[0] == 2) {
      for (auto& row : grid_) row.assign(static_cast<std::size_t>(columns_), U' ');
    }
  }
  void Put(char32_t c) {
    if (pending_wrap_) {
      column_ = 0;
      LineFeed();
      pending_wrap_ = false;
    }
    grid_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
    if (column_ + 1 < columns_)
      ++column_;
    else
      pending_wrap_ = true;
  }
  void LineFeed() {
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    grid_.erase(grid_.begin());
    grid_.emplace_back(static_cast<std::size_t>(columns_), U' ');
  }

  int columns_, rows_;
  std::vector<std::u32string> grid_;
  int row_ = 0, column_ = 0;
  bool pending_wrap_ = false;
};

TEST(TerminalWithoutAlternateScreenTest, ThePictureIsClearedAndTheSignOffStartsALine) {
  constexpr int kColumns = 100, kRows = 30;
  PtyProgram program({.columns = kColumns, .rows = kRows});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil(PictureShown, 20000));
  program.Type("\x1b");
  ASSERT_TRUE(program.ReadUntilContains(kSignOff, 30000));
  ScreenModel screen(kColumns, kRows);
  screen.Apply(program.Output());
  int sign_off_row = -1;
  std::u32string sign_off = U"   Кстати, эту небольшую программу написал Орвель, 2004v.";
  for (int row = 0; row < screen.rows(); ++row) {
    const std::u32string& r = screen.Row(row);
    EXPECT_EQ(r.find_first_of(U"\u2580\u2584\u2588"), std::u32string::npos)
        << "the picture is still there in row " << row;
    if (r.compare(0, sign_off.size(), sign_off) == 0) sign_off_row = row;
  }
  EXPECT_GE(sign_off_row, 0) << "the sign-off does not start a line";
  program.Type("x");
  EXPECT_NE(program.WaitForExit(20000), -1);
}

struct LocaleCase {
  const char* name;
  const char* lc_all;
  std::string title;     // the title's first words as the terminal gets them
  std::string sign_off;  // the sign-off's first letters
  bool ascii;            // nothing above 0x7F at all
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
  *os << c.name;
}

const LocaleCase kLocaleCases[] = {
    {"C", "C", "Skaz pro to, kak my ezdili v Tikholes!", "   Kstati, etu nebol'shuyu", true},
    // KOI8-R whether or not the machine has the locale: its name says.
    {"KOI8-R", "ru_RU.KOI8-R", "\xf3\xcb\xc1\xda \xd0\xd2\xcf \xd4\xcf",
     "   \xeb\xd3\xd4\xc1\xd4\xc9", false},
};

class TerminalLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(TerminalLocaleTest, WordsAndSignOffInTheLocalesCharactersAndNoC1Byte) {
  const LocaleCase& c = GetParam();
  PtyProgram program(
      {.args = {"--terminal", "--graphics", "cells"}, .env = {{"LC_ALL", c.lc_all}}});
  ASSERT_TRUE(program.Started());
  EXPECT_TRUE(program.ReadUntilContains(c.title, 20000)) << "no title in the locale's letters";
  program.Type("\x1b");
  EXPECT_TRUE(program.ReadUntilContains(c.sign_off, 30000)) << "no sign-off in them";
  program.Type("x");
  EXPECT_NE(program.WaitForExit(20000), -1);
  const std::string& out = program.Output();
  auto bad = std::find_if(out.begin(), out.end(), [&c](char ch) {
    auto b = static_cast<unsigned char>(ch);
    return c.ascii ? b >= 0x80 : (b >= 0x80 && b <= 0x9F);
  });
  EXPECT_EQ(bad, out.end()) << "byte " << (bad == out.end() ? 0 : static_cast<unsigned char>(*bad))
                            << " at " << (bad - out.begin());
}

INSTANTIATE_TEST_SUITE_P(Locales, TerminalLocaleTest, ::testing::ValuesIn(kLocaleCases),
                         [](const ::testing::TestParamInfo<LocaleCase>& p) {
                           return tikholes_test::CaseName(p.param.name);
                         });

TEST(TerminalTooNarrowTest, WordsThatDidNotFitAreNamedAtTheEnd) {
  PtyProgram program({.columns = 40, .rows = 20, .args = {"--terminal", "--graphics", "cells"}});
  ASSERT_TRUE(program.Started());
  // The title's second line (2.4 s on) is 45 characters.
  ASSERT_TRUE(program.ReadUntilContains("про  то", 20000));
  program.Type("\x1b");
  ASSERT_TRUE(program.ReadUntilContains(kSignOff, 30000));
  program.Type("x");
  EXPECT_NE(program.WaitForExit(20000), -1);
  // The longest words the show had drawn by the Esc: the second line, or
  // the third (51) if the Esc came after it.
  const std::string note =
      "the terminal (40 x 20) was too narrow for some of the show's words; they need ";
  std::size_t at = program.Output().find(note);
  ASSERT_NE(at, std::string::npos) << program.Output().substr(program.Output().rfind(kSignOff));
  int needed = std::atoi(program.Output().c_str() + at + note.size());
  EXPECT_TRUE(needed == 45 || needed == 51) << needed;
}

}  // namespace
