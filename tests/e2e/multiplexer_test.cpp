// SPDX-License-Identifier: GPL-3.0-or-later
// The show in terminal multiplexers, on the real clock, read back from the
// screen as a person would see it (tmux capture-pane): in tmux at 80 x 24
// and 160 x 50 each of the show's words can be read while the show draws
// them; in GNU screen (Debian's settings: no alternate screen) nothing is
// asked of the terminal, and the picture is gone when the sign-off starts
// its line. Skips what is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/run_program.h"
#include "tests/support/x_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kSignOff = "   Кстати, эту небольшую программу написал Орвель, 2004v.";

// A tmux server of the test's own, with one session of a given size.
class Tmux {
 public:
  Tmux(int columns, int rows, const std::string& command)
      : tmux_(tikholes_test::FindInPath("tmux")),
        socket_("tikholes-multiplexer-test-" + std::to_string(::getpid())) {
    if (tmux_.empty()) return;
    // The server this starts keeps what it was given as output open: so
    // none is read.
    tikholes_test::Child client =
        tikholes_test::Spawn({tmux_, "-L", socket_, "-u", "new-session", "-d", "-s", "show", "-x",
                              std::to_string(columns), "-y", std::to_string(rows), command},
                             {}, false);
    started_ = tikholes_test::WaitFor(client.pid, 30s) == 0;
  }
  ~Tmux() {
    if (!tmux_.empty()) Run({"kill-server"});
  }
  bool started() const { return started_; }
  // The pane's text, row by row.
  std::string Capture() { return Run({"capture-pane", "-p", "-t", "show"}).out; }
  void Keys(const std::string& keys) { Run({"send-keys", "-t", "show", keys}); }
  // True while the session (the program in it) is there.
  bool Running() { return Run({"has-session", "-t", "show"}).exit_code == 0; }

 private:
  tikholes_test::ProgramRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", socket_, "-u"});
    return tikholes_test::RunTool(tmux_, args);
  }
  std::string tmux_;
  std::string socket_;
  bool started_ = false;
};

// tmux and the program read and write UTF-8, whatever the test runs in.
void Utf8Everywhere() {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("TMUX");
  ::unsetenv("STY");
  ::unsetenv("COLORTERM");
}

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

// The words of the whole show, from a virtual run: each with the stretch of
// its time (us) it is on the screen.
struct ShownWords {
  std::string text;
  int64_t from_us = 0;
  int64_t until_us = 0;
};

std::vector<ShownWords> WordsOfTheShow() {
  tikholes_test::ProgramRun run = tikholes_test::RunProgram({"--trace", "-", "--trace-words"});
  std::map<std::string, ShownWords> by_id;
  std::vector<std::string> order;
  int64_t end_us = 0;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int64_t at = 0;
    std::string event, id, place;
    fields >> at >> event >> id;
    end_us = std::max(end_us, at);
    if (event == "words-shown") {
      fields >> place;
      if (place != "picture") continue;
      int x, y, w, h, color;
      fields >> x >> y >> w >> h >> color;
      std::string text;
      std::getline(fields, text);
      by_id[id] = {text.substr(1), at, -1};
      order.push_back(id);
    } else if (event == "words-gone" && by_id.count(id)) {
      by_id[id].until_us = at;
    }
  }
  std::vector<ShownWords> words;
  for (const std::string& id : order) {
    ShownWords w = by_id[id];
    if (w.until_us < 0) w.until_us = end_us;
    words.push_back(w);
  }
  return words;
}

struct Size {
  int columns, rows;
};

void PrintTo(const Size& s, std::ostream* os) {
  *os << s.columns << "x" << s.rows;
}

class TmuxWordsTest : public ::testing::TestWithParam<Size> {};

TEST_P(TmuxWordsTest, EachOfTheShowsWordsCanBeReadWhileItIsShown) {
  Utf8Everywhere();
  std::vector<ShownWords> words = WordsOfTheShow();
  ASSERT_GE(words.size(), 15u) << "no words from the virtual run";
  const Size size = GetParam();
  auto started = Clock::now();
  Tmux tmux(size.columns, size.rows,
            "cd " + Quoted(TIKHOLES_PICTURES) + " && exec " + Quoted(TIKHOLES_BINARY) +
                " --terminal --graphics cells");
  if (!tmux.started()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";

  // When each words were first read on the screen, in the show's time.
  std::vector<int64_t> read_at(words.size(), -1);
  auto show_end = started + std::chrono::microseconds(words.back().until_us) + 10s;
  while (Clock::now() < show_end) {
    std::string screen = tmux.Capture();
    int64_t now_us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    for (std::size_t i = 0; i < words.size(); ++i)
      if (read_at[i] < 0 && screen.find(words[i].text) != std::string::npos) read_at[i] = now_us;
    if (screen.find(kSignOff) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  tmux.Keys("x");

  for (std::size_t i = 0; i < words.size(); ++i) {
    const ShownWords& w = words[i];
    // Words on the screen for less than a second a person does not read
    // either ("ВСТРЕЧАЙТЕ..." for 10 ms).
    if (w.until_us - w.from_us < 1'000'000) continue;
    SCOPED_TRACE(w.text + " from " + std::to_string(w.from_us / 1000) + " ms to " +
                 std::to_string(w.until_us / 1000) + " ms");
    ASSERT_GE(read_at[i], 0) << "never read on the screen";
    // The program starts a little after the tmux session; a busy machine
    // may take a while to capture the screen.
    EXPECT_GE(read_at[i], w.from_us) << "read before the show drew them";
    EXPECT_LT(read_at[i], w.until_us + 2'000'000) << "read only after the show took them away";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TmuxWordsTest, ::testing::Values(Size{80, 24}, Size{160, 50}),
                         [](const ::testing::TestParamInfo<Size>& p) {
                           return std::to_string(p.param.columns) + "x" +
                                  std::to_string(p.param.rows);
                         });

TEST(GnuScreenTest, NothingIsAskedAndThePictureIsGoneWhenTheSignOffStartsItsLine) {
  Utf8Everywhere();
  std::string screen = tikholes_test::FindInPath("screen");
  if (screen.empty()) GTEST_SKIP() << "GNU screen is not installed (Debian package screen)";
  // Debian's settings (/etc/screenrc), a home of its own; screen's log
  // keeps all the program wrote.
  fs::path home = fs::temp_directory_path() / ("tikholes-screen-" + std::to_string(::getpid()));
  fs::create_directories(home / "sockets");
  fs::permissions(home / "sockets", fs::perms::owner_all);
  fs::path log = home / "window.log";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("SCREENDIR", (home / "sockets").c_str(), 1);
  {
    Tmux tmux(80, 24,
              "cd " + Quoted(TIKHOLES_PICTURES) + " && exec " + Quoted(screen) +
                  " -U -L -Logfile " + Quoted(log.string()) + " " + Quoted(TIKHOLES_BINARY) +
                  " --terminal");
    if (!tmux.started()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    // The title, in words.
    EXPECT_TRUE(tikholes_test::WaitUntil(
        [&] { return tmux.Capture().find("Тихолес!") != std::string::npos; }, 30s,
        "the title in screen"));
    tmux.Keys("Escape");
    std::string shown;
    EXPECT_TRUE(tikholes_test::WaitUntil(
        [&] {
          shown = tmux.Capture();
          return shown.find(kSignOff) != std::string::npos;
        },
        30s, "the sign-off in screen"));
    std::istringstream rows(shown);
    std::string row;
    bool sign_off_starts_a_row = false;
    while (std::getline(rows, row)) {
      EXPECT_EQ(row.find("\u2580"), std::string::npos) << "the picture stays: " << row;
      EXPECT_EQ(row.find("\u2584"), std::string::npos) << "the picture stays: " << row;
      EXPECT_EQ(row.find("\u2588"), std::string::npos) << "the picture stays: " << row;
      if (row.rfind(kSignOff, 0) == 0) sign_off_starts_a_row = true;
    }
    EXPECT_TRUE(sign_off_starts_a_row) << shown;
    tmux.Keys("x");
    EXPECT_TRUE(tikholes_test::WaitUntil([&] { return !tmux.Running(); }, 30s, "screen to end"));
  }
  std::string written = tikholes_test::ReadFile(log);
  EXPECT_EQ(written.rfind("\x1b[?1049h", 0), 0u) << "the program began with something else";
  for (const char* question : {"\x1b[c", "\x1b_G", "\x1b[14t", "\x1b[16t", "\x1bP$q", "\x1b]4;"})
    EXPECT_EQ(written.find(question), std::string::npos) << "asked screen " << question + 1;
  fs::remove_all(home);
}

}  // namespace
