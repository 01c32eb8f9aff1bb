// SPDX-License-Identifier: GPL-3.0-or-later
// The show in a real terminal (a pseudo-terminal), on the real clock: the
// picture, Esc, the sign-off in its colour, and the terminal left exactly
// as it was on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "tests/support/pty_program.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSignOff = "   Кстати, эту небольшую программу написал Орвель, 2004v.";
constexpr const char* kEnterAlternateScreen = "\x1b[?1049h";
constexpr const char* kLeaveAlternateScreen = "\x1b[?1049l";
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kEndOfFrame = "\x1b[?2026l";
using platform::kExitTerminated;
using tikholes_test::PtyOptions;
using tikholes_test::PtyProgram;
using tikholes_test::ShellExitCode;

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// The stream leaves the alternate screen after it last entered it, and
// shows the cursor after it last hid it.
void ExpectScreenRestored(const std::string& out) {
  std::size_t entered = out.rfind(kEnterAlternateScreen);
  ASSERT_NE(entered, std::string::npos) << "the picture was never shown";
  std::size_t left = out.rfind(kLeaveAlternateScreen);
  EXPECT_TRUE(left != std::string::npos && left > entered) << "still on the alternate screen";
  std::size_t hidden = out.rfind(kHideCursor);
  std::size_t shown = out.rfind(kShowCursor);
  EXPECT_TRUE(shown != std::string::npos && shown > hidden) << "the cursor is still hidden";
}

// The stream has left the alternate screen since it last entered it.
bool PictureLeft(const std::string& out) {
  std::size_t left = out.rfind(kLeaveAlternateScreen);
  return left != std::string::npos && left > out.rfind(kEnterAlternateScreen);
}

bool PictureShown(const std::string& out) {
  std::size_t entered = out.find(kEnterAlternateScreen);
  return entered != std::string::npos && out.find(kEndOfFrame, entered) != std::string::npos;
}

TEST(TerminalTest, EscShowsTheSignOffInCyanAndAKeyEndsWithTheTerminalAsItWas) {
  PtyProgram program;
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << program.Output();
  // A lone Esc during the title's first phase: the show ends at the
  // checkpoint after it (2.4 s in) and the sign-off waits for a key.
  program.Type("\x1b");
  ASSERT_TRUE(program.ReadUntilContains(kSignOff, 30000)) << program.Output();
  const std::string& out = program.Output();
  std::size_t sign_off = out.find(kSignOff);
  // Light cyan on its own black, as on the PC's screen, at a line's
  // beginning.
  const std::string cyan_on_black = "\r\x1b[38;2;85;255;255;48;2;0;0;0m";
  EXPECT_EQ(out.rfind(cyan_on_black, sign_off), sign_off - cyan_on_black.size())
      << "not light cyan on black";
  EXPECT_LT(out.rfind(kLeaveAlternateScreen), sign_off) << "printed over the picture";
  EXPECT_NE(out.find("\x1b[0m", sign_off), std::string::npos) << "the colour stays cyan";

  program.Type("x");
  int status = program.WaitForExit(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
  ExpectScreenRestored(program.Output());
  // 100 x 30 cells: the show's words fit, nothing to say about the size.
  EXPECT_EQ(program.Output().find("too narrow"), std::string::npos);
}

TEST(TerminalTest, AResizedTerminalGetsThePictureRedrawnForItsNewSize) {
  PtyProgram program;
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << program.Output();
  std::size_t before = program.Output().size();
  program.Resize(120, 40);
  // Row 40 did not exist before: drawing there is the redraw for 120 x 40.
  EXPECT_TRUE(program.ReadUntil(
      [before](const std::string& out) {
        return out.find("\x1b[40;1H", before) != std::string::npos;
      },
      20000));
}

TEST(TerminalTest, EndedMidShowTheTerminalIsAsItWas) {
  struct Case {
    const char* what;
    int signal_number;       // sent from outside, or 0
    const char* typed;       // or typed
    int expected_signal;     // the program dies of it, or 0
    int expected_exit_code;  // when it exits
  };
  const Case cases[] = {
      {"SIGTERM from outside", SIGTERM, nullptr, SIGTERM, 0},
      {"SIGHUP: the terminal hung up", SIGHUP, nullptr, SIGHUP, 0},
      {"a crash", SIGSEGV, nullptr, SIGSEGV, 0},
      {"Ctrl+C twice: at once, as Ctrl+Break", 0, "\x03\x03", 0, platform::kExitBreak},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyProgram program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << program.Output();
    if (c.signal_number != 0)
      ::kill(program.Pid(), c.signal_number);
    else
      program.Type(c.typed);
    // Well before the first checkpoint (2.4 s): the end comes at once.
    int status = program.WaitForExit(2000);
    ASSERT_NE(status, -1) << "still running";
    if (c.expected_signal != 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.expected_signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.expected_exit_code);
      EXPECT_GT(program.Output().rfind("^C"), program.Output().rfind(kLeaveAlternateScreen));
    }
    EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
    ExpectScreenRestored(program.Output());
  }
}

TEST(TerminalTest, EveryOtherSignalThatEndsTheProgramRestoresTheTerminalFirst) {
  const int signals[] = {SIGUSR1, SIGUSR2,   SIGALRM, SIGPIPE,  SIGXCPU,
                         SIGXFSZ, SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX};
  for (int signal_number : signals) {
    SCOPED_TRACE(::strsignal(signal_number));
    PtyProgram program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << program.Output();
    ::kill(program.Pid(), signal_number);
    int status = program.WaitForExit(10000);
    ASSERT_NE(status, -1) << "still running";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
    ExpectScreenRestored(program.Output());
  }
}

TEST(TerminalTest, ATerminalThatStopsReadingCannotHoldTheProgramPastASignal) {
  struct Case {
    const char* what;
    int signal_number;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A large terminal, so that frames fill the pseudo-terminal's buffer.
    PtyProgram program({.columns = 300, .rows = 100});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << program.Output();
    // Esc: the show ends at its first checkpoint (2.4 s) and writes its
    // sign-off into a terminal nobody reads any more.
    program.Type("\x1b");
    ::usleep(4'000'000);
    auto sent = Clock::now();
    ::kill(program.Pid(), c.signal_number);
    // Held by a write, it would never end; its writes on the way out give
    // up after a fifth of a second.
    int status = program.WaitForExitUnread(20000);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
    ASSERT_NE(status, -1) << "still running 20 s after the signal";
    // (Well short of the 20 s, with room for a busy machine.)
    EXPECT_LT(took, 10000);
    EXPECT_EQ(ShellExitCode(status), 128 + c.signal_number);
    if (c.signal_number == SIGTERM) {
      EXPECT_EQ(ShellExitCode(status), kExitTerminated);
    }
    EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
  }
}

TEST(TerminalTest, PixelModesDrawImagesAndTheRestoreClearsThem) {
  struct Case {
    const char* graphics;
    const char* image;         // how an image begins
    const char* delete_image;  // what clears it at the end, if anything must
  };
  const Case cases[] = {
      {"sixel", "\x1bP0;1;0q", nullptr},
      {"kitty", "\x1b_Ga=T,f=24,s=320,v=200,o=z,i=1", "\x1b_Ga=d,d=I,i=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graphics);
    PtyProgram program({.args = {"--terminal", "--graphics", c.graphics}});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.ReadUntilContains(c.image, 20000)) << "no image";
    ::kill(program.Pid(), SIGTERM);
    int status = program.WaitForExit(10000);
    EXPECT_EQ(ShellExitCode(status), kExitTerminated);
    EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
    ExpectScreenRestored(program.Output());
    if (c.delete_image != nullptr) {
      EXPECT_GT(program.Output().rfind(c.delete_image), program.Output().rfind(c.image));
    }
  }
}

// The lateness of each pause (woke - deadline, us) in a --wait-log file.
std::vector<long long> Lateness(const std::string& path) {
  std::vector<long long> late;
  std::ifstream log(path);
  long long deadline = 0, woke = 0;
  while (log >> deadline >> woke) late.push_back(woke - deadline);
  return late;
}

// Stops the program (typed, or by signal_number), looks at the terminal
// while it is stopped, continues it and looks again.
void StopAndContinue(const char* typed, int signal_number) {
  char log_path[] = "/tmp/tikholes-wait-log-XXXXXX";
  int log_fd = ::mkstemp(log_path);
  ASSERT_GE(log_fd, 0);
  ::close(log_fd);
  PtyProgram program(
      {.args = {"--terminal", "--graphics", "cells", "--wait-log", log_path}, .as_job = true});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << program.Output();
  termios raw = program.ModesNow();
  EXPECT_FALSE(SameModes(raw, program.ModesBefore()));

  if (typed != nullptr)
    program.Type(typed);
  else
    ::kill(program.Pid(), signal_number);
  ASSERT_TRUE(program.WaitForStop(20000)) << "not stopped";
  ASSERT_TRUE(program.ReadUntil(PictureLeft, 20000));
  EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore())) << "raw while stopped";
  ExpectScreenRestored(program.Output());

  // Stopped for longer than the title's pauses: a running clock would end
  // the pause under way that much late.
  constexpr long long kStoppedUs = 3'000'000;
  ::usleep(kStoppedUs);
  std::size_t before = program.Output().size();
  ::kill(program.Pid(), SIGCONT);
  ASSERT_TRUE(program.ReadUntil(
      [before](const std::string& out) {
        std::size_t entered = out.find(kEnterAlternateScreen, before);
        return entered != std::string::npos && out.find(kEndOfFrame, entered) != std::string::npos;
      },
      20000))
      << "no picture after SIGCONT";
  EXPECT_TRUE(SameModes(program.ModesNow(), raw)) << "not raw again";
  // A few more pauses, then the end.
  ::usleep(1'000'000);
  ::kill(program.Pid(), SIGTERM);
  int status = program.WaitForExit(10000);
  EXPECT_EQ(ShellExitCode(status), kExitTerminated);
  std::vector<long long> late = Lateness(log_path);
  ::unlink(log_path);
  ASSERT_FALSE(late.empty());
  // A busy machine may wake it a little late; never by the time stopped.
  EXPECT_LT(*std::max_element(late.begin(), late.end()), kStoppedUs / 2)
      << "a pause ended late by the time the program was stopped";
}

TEST(TerminalTest, CtrlZStopsWithTheTerminalRestoredAndContinuingRedrawsOnAHeldClock) {
  struct Case {
    const char* what;
    const char* typed;  // or
    int signal_number;
  };
  const Case cases[] = {{"Ctrl+Z typed", "\x1a", 0}, {"SIGTSTP from outside", nullptr, SIGTSTP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StopAndContinue(c.typed, c.signal_number);
  }
}

// Where the stream first breaks off a string (DCS, APC, OSC) with another
// escape sequence, or npos: a terminal reads what follows as the string's
// continuation.
std::size_t FirstCutString(const std::string& out) {
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b' || (out[i + 1] != 'P' && out[i + 1] != '_' && out[i + 1] != ']')) continue;
    std::size_t j = i + 2;
    for (; j < out.size(); ++j) {
      if (out[j] == '\x07' && out[i + 1] == ']') break;
      if (out[j] == '\x1b') {
        if (j + 1 < out.size() && out[j + 1] != '\\') return i;
        break;
      }
    }
    i = j;
  }
  return std::string::npos;
}

TEST(TerminalTest, StopsAndContinuesNeverCutAnImageOffAndAlwaysDrawItAnew) {
  // The first traveller's photograph in a large terminal: its image is far
  // more than the pseudo-terminal holds, so the picture drawn anew after a
  // continue is still under way when the program next looks at its signals.
  for (const char* graphics : {"sixel", "kitty"}) {
    SCOPED_TRACE(graphics);
    PtyProgram program({.columns = 300,
                        .rows = 100,
                        .args = {"--terminal", "--graphics", graphics},
                        .as_job = true});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << "no picture";
    auto traveller = Clock::now() + std::chrono::milliseconds(20'500);
    program.ReadUntil([&](const std::string&) { return Clock::now() >= traveller; }, 30000);
    for (int cycle = 0; cycle < 3; ++cycle) {
      SCOPED_TRACE(cycle);
      program.Type("\x1a");
      ASSERT_TRUE(program.WaitForStop(20000)) << "not stopped";
      ASSERT_TRUE(program.ReadUntil(PictureLeft, 20000));
      std::size_t before = program.Output().size();
      ::kill(program.Pid(), SIGCONT);
      // The whole picture anew: an image begun and ended after the screen
      // was taken again.
      const std::string image = graphics[0] == 's' ? "\x1bP0;1;0q" : "\x1b_Ga=T";
      ASSERT_TRUE(program.ReadUntil(
          [&](const std::string& out) {
            std::size_t entered = out.find(kEnterAlternateScreen, before);
            std::size_t drawn = entered == std::string::npos ? entered : out.find(image, entered);
            return drawn != std::string::npos && out.find(kEndOfFrame, drawn) != std::string::npos;
          },
          20000))
          << "no picture after SIGCONT";
    }
    ::kill(program.Pid(), SIGTERM);
    program.WaitForExit(10000);
    std::size_t cut = FirstCutString(program.Output());
    EXPECT_EQ(cut, std::string::npos) << "a string cut off at byte " << cut << ": "
                                      << program.Output().substr(cut, 40).substr(0, 8) << "...";
  }
}

// A terminal at 200 bytes a second (a slow serial line or link) shows the
// picture long after it was sent. Leaving, the picture's bytes it has not
// taken yet are dropped; what puts it back and the lines after that, a few
// hundred bytes, are waited for however slowly they go.
TEST(TerminalTest, ASlowTerminalIsPutBackAndGetsTheSignOff) {
  constexpr int kBytesPerSecond = 200;
  // 30 columns: the title's 37 characters do not fit, which the end says.
  PtyProgram program({.columns = 30, .rows = 20});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil(PictureShown, 20000)) << program.Output();
  program.Type("\x1b");
  ASSERT_TRUE(program.ReadSlowlyUntil(
      [](const std::string& out) {
        std::size_t left = out.rfind(kLeaveAlternateScreen);
        return left != std::string::npos && out.find(kSignOff, left) != std::string::npos &&
               out.find("\x1b[0m", out.find(kSignOff, left)) != std::string::npos;
      },
      kBytesPerSecond, 60000))
      << "no sign-off after leaving the picture: "
      << ::testing::PrintToString(program.Output().substr(
             program.Output().size() - std::min<std::size_t>(program.Output().size(), 300)));
  program.Type("x");
  int status = program.WaitForExitReadingSlowly(kBytesPerSecond, 60000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
  const std::string& out = program.Output();
  ExpectScreenRestored(out);
  EXPECT_GT(out.rfind("\x1b[<u"), out.rfind("\x1b[>1u")) << "kitty's key mode still pushed";
  // The note on the size, whole, after the sign-off.
  EXPECT_GT(out.rfind("was too narrow for some of the show's words"), out.rfind(kSignOff));
  EXPECT_TRUE(out.ends_with("columns\x1b[0m\n") || out.ends_with("columns\x1b[0m\r\n"))
      << out.substr(out.size() - std::min<std::size_t>(out.size(), 200));
}

// Any size can be announced (an SSH peer's, a resize): one no screen has is
// drawn at the largest the presenter draws (kMaxColumns ...), never
// allocated for.
TEST(TerminalTest, ASizeNoTerminalHasIsCappedAndTheShowPlays) {
  struct Case {
    const char* what;
    PtyOptions options;
  };
  const Case cases[] = {
      {"65535 x 65535 cells", {.columns = 65535, .rows = 65535, .args = {"--terminal"}}},
      {"sixel, cells of 655 x 2184 pixels",
       {.width_px = 65535, .height_px = 65535, .args = {"--terminal", "--graphics", "sixel"}}},
      {"kitty, 65535 x 65535 cells of 1 pixel",
       {.columns = 65535,
        .rows = 65535,
        .width_px = 65535,
        .height_px = 65535,
        .args = {"--terminal", "--graphics", "kitty"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyProgram program(c.options);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.ReadUntil(PictureShown, 60000)) << "no picture";
    program.Type("\x1b");
    ASSERT_TRUE(program.ReadUntilContains(kSignOff, 60000)) << "no sign-off";
    program.Type("x");
    int status = program.WaitForExit(60000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
    ExpectScreenRestored(program.Output());
  }
}

}  // namespace
