// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's subtitles, in a terminal of tmux's (on a server of the
// test's own): the words of the picture in English on the row under it, and
// the sign-off's English on the line after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/x_session.h"

namespace {

using namespace std::chrono_literals;

class TerminalSubtitlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = tikholes_test::FindInPath("tmux");
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    socket_ = "tikholes-subtitles-" + std::to_string(::getpid());
    // tmux and the program read and write UTF-8, whatever the test runs in.
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    if (!tmux_.empty()) Tmux({"kill-server"});
  }

  // tmux on the test's server. The server that new-session starts keeps
  // the descriptors it was given: /dev/null, not the pipes a run is read
  // through, which would then never end.
  tikholes_test::ProgramRun Tmux(std::vector<std::string> args) {
    const bool starts_server = args.front() == "new-session";
    args.insert(args.begin(),
                {"-c", starts_server ? "exec \"$0\" \"$@\" >/dev/null 2>&1" : "exec \"$0\" \"$@\"",
                 tmux_, "-L", socket_, "-u"});
    return tikholes_test::RunTool("/bin/sh", args);
  }

  // The terminal's screen, its rows.
  std::vector<std::string> Screen() {
    std::vector<std::string> rows;
    std::istringstream in(Tmux({"capture-pane", "-p", "-t", "show"}).out);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  }

  std::string tmux_;
  std::string socket_;
};

std::string Trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST_F(TerminalSubtitlesTest, TheWordsInEnglishStandOnTheRowUnderThePicture) {
  // The program then a shell's wait, so that its last screen stays to read.
  const std::string command = std::string("cd ") + TIKHOLES_PICTURES + " && " + TIKHOLES_BINARY +
                              " --terminal --graphics cells --subtitles en; sleep 60";
  auto started = Tmux({"new-session", "-d", "-s", "show", "-x", "100", "-y", "30", command});
  ASSERT_EQ(started.exit_code, 0) << started.err;

  std::vector<std::string> screen;
  EXPECT_TRUE(tikholes_test::WaitUntil(
      [&] {
        screen = Screen();
        return screen.size() == 30 &&
               Trimmed(screen.back()) == "The tale of how we went to Tikholes!";
      },
      30s, "the title's English on the last row"))
      << (screen.empty() ? "" : screen.back());
  // Centred, under the picture's rows of half blocks.
  ASSERT_EQ(screen.size(), 30u);
  EXPECT_EQ(screen.back().find_first_not_of(' '), (100 - 36) / 2);

  Tmux({"send-keys", "-t", "show", "Escape"});
  const std::string sign_off = "   Кстати, эту небольшую программу написал Орвель, 2004v.";
  const std::string english = "By the way, this little program was written by Orvel, 2004v.";
  bool seen = false;
  EXPECT_TRUE(tikholes_test::WaitUntil(
      [&] {
        screen = Screen();
        for (std::size_t i = 0; i + 1 < screen.size(); ++i)
          if (screen[i] == sign_off && screen[i + 1] == english) seen = true;
        return seen;
      },
      30s, "the sign-off and its English under it"));
  Tmux({"send-keys", "-t", "show", "x"});
}

}  // namespace
