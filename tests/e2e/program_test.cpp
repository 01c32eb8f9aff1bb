// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a user starts it: the command line, the trace, the
// sign-off and the exit codes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/run_program.h"

namespace {

using tikholes_test::RunProgram;
using tikholes_test::TraceLines;

const char* kSignOffHex =
    "2020208ae1e2a0e2a82c20ede2e320ada5a1aeabece8e3ee20afe0aea3e0a0acace320ada0afa8e1a0ab208ee0"
    "a2a5abec2c2032303034762e";

// The trace without its wait and retrace lines, as "time event args".
std::vector<std::string> Events(const std::string& trace) {
  std::vector<std::string> events;
  for (const auto& f : TraceLines(trace)) {
    if (f.size() < 2 || f[1] == "wait" || f[1] == "retrace") continue;
    std::string e = f[0];
    for (std::size_t i = 1; i < f.size(); ++i) e += " " + f[i];
    events.push_back(e);
  }
  return events;
}

// "time event" without the time.
std::string What(const std::string& event) {
  return event.substr(event.find(' ') + 1);
}

TEST(ProgramTest, SignOffAnswersAKeyAndExitsZero) {
  auto run = RunProgram({"--trace", "-", "--keys", "100=x"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto events = Events(run.out);
  ASSERT_GE(events.size(), 7u);
  EXPECT_EQ(events.front(), "0 mode 19");
  // The x waits in the buffer for the first checkpoint, after phase 1 of
  // the title; the sign-off's own key wait is answered by the run itself.
  EXPECT_EQ(events[1], "2400000 key 120");
  auto tail = std::vector<std::string>(events.end() - 6, events.end());
  EXPECT_EQ(What(tail[0]), "mode 3");
  EXPECT_EQ(What(tail[1]), "color 11");
  EXPECT_EQ(What(tail[2]), std::string("line ") + kSignOffHex);
  EXPECT_EQ(What(tail[3]), "key 13");
  EXPECT_EQ(What(tail[4]), "color 7");
  EXPECT_EQ(What(tail[5]), "exit 0");
}

TEST(ProgramTest, CtrlBreakWritesCaretCAndExits255WithoutASignOffKey) {
  auto run = RunProgram({"--trace", "-", "--keys", "100=ctrl-break"});
  EXPECT_EQ(run.exit_code, 255);
  auto events = Events(run.out);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "2400000 line 5e43");
  EXPECT_EQ(What(events.back()), "exit 255");
  for (const auto& e : events) EXPECT_EQ(e.find(kSignOffHex), std::string::npos) << e;
}

TEST(ProgramTest, BadCommandLinesGetOneLineAndExitCode2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--keys", "100"},
      {"--keys", "100=nokey"},
      {"--keys", "20=x,10=y"},
      {"--trace"},
      {"extra"},
      {"--pictures", "/nonexistent-dir"},
      {"--pictures", TIKHOLES_PICTURES "/tobrek.pcx"},
  };
  for (const auto& args : cases) {
    auto run = RunProgram(args);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.out.empty()) << run.out;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("tikholes: ", 0), 0u) << run.err;
  }
}

TEST(ProgramTest, PicturesAreFoundFromAnotherFolderAndMissingOnesNamedAtOnce) {
  auto elsewhere =
      std::filesystem::temp_directory_path() / ("tikholes-elsewhere-" + std::to_string(::getpid()));
  std::filesystem::create_directories(elsewhere);
  auto in_pictures = RunProgram({"--trace", "-"});
  auto given = RunProgram({"--trace", "-", "--pictures", TIKHOLES_PICTURES}, elsewhere);
  EXPECT_EQ(given.exit_code, 0);
  EXPECT_EQ(given.err, "");
  EXPECT_EQ(given.out, in_pictures.out);
  // The built program has no installed pictures beside it: a run in an
  // empty folder plays without them, saying so before the show and after.
  auto without = RunProgram({"--trace", "/dev/null"}, elsewhere);
  EXPECT_EQ(without.exit_code, 0);
  const std::string first = without.err.substr(0, without.err.find('\n'));
  EXPECT_EQ(first.rfind("tikholes: 18 of the 18 pictures are missing from " + elsewhere.string() +
                            " (and from ",
                        0),
            0u)
      << first;
  EXPECT_NE(first.find("tobrek.pcx, melvist.pcx"), std::string::npos) << first;
  EXPECT_NE(without.err.find("\ntikholes: 18 pictures could not be loaded from " +
                             elsewhere.string() + ": "),
            std::string::npos)
      << without.err;
  std::filesystem::remove_all(elsewhere);
}

TEST(ProgramTest, WithNoDisplayAndNoTerminalItSaysHowToWatchInstead) {
  auto run = RunProgram({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("--record"), std::string::npos) << run.err;
}

TEST(ProgramTest, HelpAndVersion) {
  auto help = RunProgram({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--trace"), std::string::npos);
  EXPECT_NE(help.out.find("Esc"), std::string::npos);
  auto version = RunProgram({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("tikholes ", 0), 0u);
}

TEST(ProgramTest, TraceToAFileKeepsTheSignOffInTheFile) {
  auto path = std::filesystem::temp_directory_path() / "tikholes-trace-file.txt";
  auto run = RunProgram({"--trace", path.string(), "--keys", "100=esc"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(std::filesystem::file_size(path) > 0);
  std::filesystem::remove(path);
}

TEST(ProgramTest, FailedConsoleWriteIsAFatalRuntimeError) {
  // Headless, whose console lines are its output, ended at once by an Esc
  // from its standard input.
  tikholes_test::RunHooks hooks;
  hooks.in_child = [] {
    int fds[2];
    if (::pipe(fds) != 0 || ::write(fds[1], "\x1b", 1) != 1) ::_exit(120);
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
  };
  auto run = tikholes_test::RunProgramWith({"--headless"}, hooks, "", "/dev/full");
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.err, "Runtime error 101 at WriteConsoleLine\n");
}

TEST(ProgramTest, VirtualRunIsTheSameEveryTime) {
  auto a = RunProgram({"--trace", "-"});
  auto b = RunProgram({"--trace", "-"});
  EXPECT_EQ(a.exit_code, 0);
  EXPECT_EQ(a.out, b.out);
}

TEST(ProgramTest, PauseStopsTheMachineUntilTheNextKeyWhichTheShowNeverReads) {
  // Paused at 100 ms, resumed by the x at 5000 ms: every event after the
  // pause comes 4.9 s later than in a run without it, and the x is not read.
  auto plain = RunProgram({"--trace", "-"});
  auto paused = RunProgram({"--trace", "-", "--keys", "100=pause,5000=x"});
  ASSERT_EQ(paused.exit_code, 0) << paused.err;
  auto expected = TraceLines(plain.out);
  auto lines = TraceLines(paused.out);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int64_t t = std::stoll(expected[i][0]);
    expected[i][0] = std::to_string(t <= 100'000 ? t : t + 4'900'000);
    ASSERT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
  EXPECT_NE(RunProgram({"--trace", "-", "--keys", "100=x"}).out.find(" key 120\n"),
            std::string::npos)
      << "without the pause the x is read";
}

}  // namespace
