// SPDX-License-Identifier: GPL-3.0-or-later
// When keys take effect: the show polls the keyboard only at its
// checkpoints, so each key is read at the first checkpoint after it.
#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

namespace {

using tikholes_test::RunProgram;
using tikholes_test::TraceLines;

// "time key code", "time mode 3", "time exit code" and Ctrl+Break's line,
// in order.
std::vector<std::string> KeyEvents(const std::string& trace) {
  std::vector<std::string> out;
  for (const auto& f : TraceLines(trace)) {
    if (f.size() < 3) continue;
    if (f[1] == "key" || f[1] == "exit" || (f[1] == "mode" && f[2] == "3") ||
        (f[1] == "line" && f[2] == "5e43"))
      out.push_back(f[0] + " " + f[1] + " " + f[2]);
  }
  return out;
}

struct Case {
  const char* what;
  const char* keys;
  std::vector<std::string> events;
  int exit_code;
};
void PrintTo(const Case& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

class CheckpointTest : public ::testing::TestWithParam<Case> {};

TEST_P(CheckpointTest, KeysTakeEffectAtTheNextCheckpoint) {
  const Case& c = GetParam();
  auto run = RunProgram({"--trace", "-", "--keys", c.keys});
  EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
  EXPECT_EQ(KeyEvents(run.out), c.events);
}

// Checkpoints: after title phases 1-4 (2.4, 5.6, 8.8, 12.0 s); the crew's
// turns (19.2 s, then every 8 s), after "ВСТРЕЧАЙТЕ..." (84.124285 s); the
// countdown's turns (92.124285 s, then every 2 s); each fire frame and each
// falling pixel; before "А ЖАЛЬ..." (166.424285 s). The sign-off's own key
// wait is answered by Enter 3 s later when nothing is left.
INSTANTIATE_TEST_SUITE_P(
    Show, CheckpointTest,
    ::testing::Values(
        Case{"Esc in phase 1 is seen after it",
             "1000=esc",
             {"2400000 key 27", "2400000 mode 3", "5400000 key 13", "5400000 exit 0"},
             0},
        Case{"Esc at the very checkpoint after phase 4",
             "12000=esc",
             {"12000000 key 27", "12000000 mode 3", "15000000 key 13", "15000000 exit 0"},
             0},
        Case{"Esc in phase 5 waits for the crew's first turn",
             "12001=esc",
             {"19200000 key 27", "19200000 mode 3", "22200000 key 13", "22200000 exit 0"},
             0},
        Case{"keys ahead of Esc are consumed one per checkpoint",
             "100=a,200=b,300=esc",
             {"2400000 key 97", "5600000 key 98", "8800000 key 27", "8800000 mode 3",
              "11800000 key 13", "11800000 exit 0"},
             0},
        Case{"an extended key whose second code is 27 ends the show",
             "100=alt-]",
             {"2400000 key 0", "5600000 key 27", "5600000 mode 3", "8600000 key 13",
              "8600000 exit 0"},
             0},
        Case{"a key left in the buffer answers the sign-off at once",
             "100=esc,200=x",
             {"2400000 key 27", "2400000 mode 3", "2400000 key 120", "2400000 exit 0"},
             0},
        Case{"Esc during the first picture ends at the second turn",
             "20000=esc",
             {"27200000 key 27", "27200000 mode 3", "30200000 key 13", "30200000 exit 0"},
             0},
        Case{"Esc during the eighth picture ends after the greeting",
             "80000=esc",
             {"84124285 key 27", "84124285 mode 3", "87124285 key 13", "87124285 exit 0"},
             0},
        Case{"Esc during the countdown ends at its next turn",
             "100000=esc",
             {"100124285 key 27", "100124285 mode 3", "103124285 key 13", "103124285 exit 0"},
             0},
        Case{"Esc after the last checkpoint answers the sign-off",
             "170000=esc",
             {"178424285 mode 3", "178424285 key 27", "178424285 exit 0"},
             0},
        Case{"Ctrl+Break ends the program at the next checkpoint with 255",
             "3000=ctrl-break",
             {"5600000 line 5e43", "5600000 exit 255"},
             255},
        Case{"Ctrl+Break in the sign-off's wait",
             "1000=esc,2500=ctrl-break",
             {"2400000 key 27", "2400000 mode 3", "2500000 line 5e43", "2500000 exit 255"},
             255}),
    tikholes_test::NameFromWhat());

TEST(ShowTraceTest, TitleStepsEvery80MsWithItsCheckpoints) {
  auto run = RunProgram({"--trace", "-"});
  ASSERT_EQ(run.exit_code, 0);
  auto lines = TraceLines(run.out);
  int waits = 0;
  for (const auto& f : lines) {
    if (f.size() >= 3 && f[1] == "wait") {
      if (waits < 190) {
        EXPECT_EQ(f[0], std::to_string(waits * 80000)) << "title step " << waits + 1;
        EXPECT_EQ(f[2], "80");
      } else {
        EXPECT_EQ(f[2], "4000");  // the crew's opening line follows at once
        EXPECT_EQ(f[0], "15200000");
        break;
      }
      ++waits;
    }
  }
  EXPECT_EQ(waits, 190);
}

TEST(ShowTraceTest, WholeShowEndsAtItsTimeAndExitsZero) {
  auto run = RunProgram({"--trace", "-"});
  ASSERT_EQ(run.exit_code, 0);
  auto lines = TraceLines(run.out);
  ASSERT_FALSE(lines.empty());
  // 178.424285 s of pauses and fade, then the sign-off's 3 s key wait.
  EXPECT_EQ(lines.back(), (std::vector<std::string>{"181424285", "exit", "0"}));
}

}  // namespace
