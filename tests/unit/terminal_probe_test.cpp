// SPDX-License-Identifier: GPL-3.0-or-later
// Asking the terminal what it shows: answers in any split across reads,
// keys typed meanwhile handed on, terminals that answer little or nothing,
// and the mode chosen from the answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/present/terminal/probe.h"

namespace {

using platform::terminal::ChooseGraphics;
using platform::terminal::Graphics;
using platform::terminal::GraphicsChoice;
using platform::terminal::ProbeAnswers;
using platform::terminal::ProbeParser;

struct ProbeCase {
  const char* what;
  std::vector<std::string> reads;  // what the terminal sends, read by read
  bool done;                       // the probe is over before its timeout
  ProbeAnswers expected;
  std::string other;  // handed on to the key decoder
};

ProbeAnswers Answers(bool answered, bool sixel, bool kitty, bool direct, int aw = 0, int ah = 0,
                     int cw = 0, int ch = 0) {
  ProbeAnswers a;
  a.answered = answered;
  a.sixel = sixel;
  a.kitty = kitty;
  a.direct_color = direct;
  a.area_width = aw;
  a.area_height = ah;
  a.cell_width = cw;
  a.cell_height = ch;
  return a;
}

std::vector<ProbeCase> Cases() {
  // xterm -ti vt340: sixel, its sizes, direct colour, DA1 last.
  const std::string xterm =
      "\x1b[4;600;800t\x1b[6;16;8t\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?63;1;2;4;6;9;15;22c";
  std::vector<ProbeCase> cases = {
      {"xterm with sixel, in one read",
       {xterm},
       true,
       Answers(true, true, false, true, 800, 600, 8, 16),
       ""},
      {"kitty",
       {"\x1b_Gi=31;OK\x1b\\\x1b[4;1000;1400t\x1b[6;20;10t\x1bP1$r48:2:1:2:3m\x1b\\\x1b[?62;c"},
       true,
       Answers(true, false, true, true, 1400, 1000, 10, 20),
       ""},
      {"a kitty error answer is no kitty",
       {"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;4c"},
       true,
       Answers(true, true, false, false),
       ""},
      {"only DA1, no sixel", {"\x1b[?1;2c"}, true, Answers(true, false, false, false), ""},
      {"nothing at all", {}, false, Answers(false, false, false, false), ""},
      {"a palette colour back from DECRQSS is no direct colour",
       {"\x1bP1$r0;48;5;16m\x1b\\\x1b[?62c"},
       true,
       Answers(true, false, false, false),
       ""},
      {"DECRQSS refused",
       {"\x1bP0$r\x1b\\\x1b[?62c"},
       true,
       Answers(true, false, false, false),
       ""},
      {"keys typed before the answers are handed on",
       {"ab\x1b[A", "\x1b[?62;4c"},
       true,
       Answers(true, true, false, false),
       "ab\x1b[A"},
      {"a lone Esc when time runs out",
       {"\x1b"},
       false,
       Answers(false, false, false, false),
       "\x1b"},
      {"an answer we did not ask for is handed on",
       {"\x1b[5n\x1b[?62c"},
       true,
       Answers(true, false, false, false),
       "\x1b[5n"},
  };
  // The xterm answer split at every byte: the same result.
  std::vector<std::string> bytes;
  for (char c : xterm) bytes.emplace_back(1, c);
  cases.push_back({"xterm, a byte a read", bytes, true, cases[0].expected, ""});
  return cases;
}

TEST(TerminalProbeTest, AnswersAreReadInAnySplitAndTheRestHandedOn) {
  for (const ProbeCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    ProbeParser parser;
    std::string other;
    for (const std::string& read : c.reads) parser.Feed(read, other);
    EXPECT_EQ(parser.Done(), c.done);
    if (!parser.Done()) parser.Finish(other);
    const ProbeAnswers& a = parser.Answers();
    EXPECT_EQ(a.answered, c.expected.answered);
    EXPECT_EQ(a.sixel, c.expected.sixel);
    EXPECT_EQ(a.kitty, c.expected.kitty);
    EXPECT_EQ(a.direct_color, c.expected.direct_color);
    EXPECT_EQ(a.area_width, c.expected.area_width);
    EXPECT_EQ(a.area_height, c.expected.area_height);
    EXPECT_EQ(a.cell_width, c.expected.cell_width);
    EXPECT_EQ(a.cell_height, c.expected.cell_height);
    EXPECT_EQ(other, c.other);
  }
}

TEST(TerminalProbeTest, TheTerminalsOwnColoursAreRead) {
  ProbeParser parser;
  std::string other;
  // Four hex digits a channel (xterm), two (others), BEL or ST at the end;
  // a channel of more than four digits makes no colour.
  parser.Feed(
      "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;4;rgb:00/00/ee\x07"
      "\x1b]4;5;rgb:000000000/00/00\x1b\\\x1b[?62c",
      other);
  EXPECT_EQ(other, "");
  const ProbeAnswers& a = parser.Answers();
  EXPECT_EQ(a.base_colors_known, (1 << 1) | (1 << 4));
  EXPECT_EQ(a.base_colors[1], (std::array<uint8_t, 3>{205, 0, 0}));
  EXPECT_EQ(a.base_colors[4], (std::array<uint8_t, 3>{0, 0, 238}));
}

TEST(TerminalProbeTest, TheModeFollowsTheChoiceThenTheAnswers) {
  struct Case {
    const char* what;
    GraphicsChoice choice;
    bool in_multiplexer;
    bool sixel, kitty;
    Graphics expected;
  };
  const Case cases[] = {
      {"auto, kitty", GraphicsChoice::kAuto, false, false, true, Graphics::kKitty},
      {"auto, both: kitty first", GraphicsChoice::kAuto, false, true, true, Graphics::kKitty},
      {"auto, sixel", GraphicsChoice::kAuto, false, true, false, Graphics::kSixel},
      {"auto, neither", GraphicsChoice::kAuto, false, false, false, Graphics::kCells},
      {"auto inside tmux", GraphicsChoice::kAuto, true, true, true, Graphics::kCells},
      {"sixel forced inside tmux", GraphicsChoice::kSixel, true, false, false, Graphics::kSixel},
      {"kitty forced", GraphicsChoice::kKitty, false, true, false, Graphics::kKitty},
      {"cells forced", GraphicsChoice::kCells, false, true, true, Graphics::kCells},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeAnswers a;
    a.sixel = c.sixel;
    a.kitty = c.kitty;
    EXPECT_EQ(ChooseGraphics(c.choice, c.in_multiplexer, a), c.expected);
  }
}

TEST(TerminalProbeTest, EachSetOfQuestionsEndsWithDa1AndTheSizesAloneAreControlSequences) {
  using platform::terminal::ProbeQueries;
  using platform::terminal::Queries;
  EXPECT_EQ(ProbeQueries(Queries::kNone), "");
  for (Queries q : {Queries::kSizes, Queries::kAll}) {
    EXPECT_TRUE(ProbeQueries(q).ends_with("\x1b[c")) << "DA1 must be last: its answer ends them";
  }
  // A multiplexer shows strings it does not know (GNU screen: as its status
  // line): the sizes alone have none.
  std::string_view sizes = ProbeQueries(Queries::kSizes);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] == '\x1b') {
      EXPECT_EQ(sizes[i + 1], '[') << "a string at byte " << i;
    }
  }
  EXPECT_NE(sizes.find("\x1b[16t"), std::string_view::npos);
}

}  // namespace
