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

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSignOff = "   Кстати, эту небольшую программу написал Орвель, 2004v.";
constexpr const char* kEnterAlternateScreen = "\x1b[?1049h";
constexpr const char* kLeaveAlternateScreen = "\x1b[?1049l";
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kEndOfFrame = "\x1b[?2026l";
using platform::kExitTerminated;

struct PtyOptions {
  int columns = 100;
  int rows = 30;
  // The text area in pixels, as the terminal tells (0: not told).
  int width_px = 0;
  int height_px = 0;
  std::vector<std::string> args = {"--terminal"};
  // Run as a job of a shell-like parent (its own process group, in the
  // foreground), so that it can be stopped and continued.
  bool as_job = false;
};

// The exit code as a shell reports it: 128 + N for a program ended by
// signal N.
int ShellExitCode(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program on the slave side of a pseudo-terminal; the test reads and
// types on the master side, and keeps the slave open to look at its modes.
class PtyProgram {
 public:
  explicit PtyProgram(const PtyOptions& options = {}) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_xpixel = static_cast<unsigned short>(options.width_px);
    size.ws_ypixel = static_cast<unsigned short>(options.height_px);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    ::tcgetattr(slave_, &modes_before_);
    int report[2] = {-1, -1};
    if (options.as_job && ::pipe(report) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      if (options.as_job) RunAsJob(options, report[1]);
      Exec(options);
    }
    if (options.as_job) {
      ::close(report[1]);
      report_ = report[0];
      // The job's pid comes first.
      if (::read(report_, &job_, sizeof job_) != sizeof job_) job_ = -1;
    }
  }
  ~PtyProgram() {
    if (job_ > 0 && !exited_) ::kill(job_, SIGKILL);
    if (report_ >= 0) ::close(report_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  bool Started() const { return pid_ > 0 && job_ != -1; }
  // The program itself (under the shell-like parent, for a job).
  pid_t Pid() const { return job_ > 0 ? job_ : pid_; }

  // A job: true once the parent has seen it stop, within timeout_ms.
  bool WaitForStop(int timeout_ms) {
    pollfd p{report_, POLLIN, 0};
    char c = 0;
    return ::poll(&p, 1, timeout_ms) > 0 && ::read(report_, &c, 1) == 1 && c == 'S';
  }

  // Waits for the program to end without reading what it writes; its wait
  // status, or -1 after timeout_ms.
  int WaitForExitUnread(int timeout_ms) {
    auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < give_up) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return status;
      }
      ::usleep(5000);
    }
    return -1;
  }
  const std::string& Output() const { return out_; }

  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads what the program writes until done(output) holds; false after
  // timeout_ms.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, int timeout_ms) {
    auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done(out_)) {
      int left_ms = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count());
      if (left_ms <= 0) return false;
      ReadFor(std::min(left_ms, 50));
    }
    return true;
  }
  bool ReadUntilContains(const std::string& s, int timeout_ms) {
    return ReadUntil([&s](const std::string& out) { return out.find(s) != std::string::npos; },
                     timeout_ms);
  }

  // As a terminal that takes bytes_per_second of the program's output
  // (a slow link): reads until done(output) holds; false after timeout_ms.
  bool ReadSlowlyUntil(const std::function<bool(const std::string&)>& done, int bytes_per_second,
                       int timeout_ms) {
    auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done(out_)) {
      if (Clock::now() >= give_up) return false;
      ReadSome(static_cast<std::size_t>(bytes_per_second / 10));
      ::usleep(100'000);
    }
    return true;
  }
  // The same until the program ends: its wait status, or -1 after
  // timeout_ms. What it left unread is read then.
  int WaitForExitReadingSlowly(int bytes_per_second, int timeout_ms) {
    int status = -1;
    ReadSlowlyUntil(
        [&](const std::string&) {
          if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
          exited_ = true;
          return true;
        },
        bytes_per_second, timeout_ms);
    if (exited_) ReadFor(0);
    return exited_ ? status : -1;
  }

  // Waits for the program to end, reading its output meanwhile; its wait
  // status, or -1 after timeout_ms.
  int WaitForExit(int timeout_ms) {
    auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < give_up) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        ReadFor(0);
        return status;
      }
      ReadFor(20);
    }
    return -1;
  }

  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  termios ModesBefore() const { return modes_before_; }
  termios ModesNow() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

 private:
  [[noreturn]] void Exec(const PtyOptions& options) {
    ::dup2(slave_, 0);
    ::dup2(slave_, 1);
    ::dup2(slave_, 2);
    ::close(master_);
    ::close(slave_);
    if (::chdir(TIKHOLES_PICTURES) != 0) ::_exit(126);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("TMUX");
    ::unsetenv("STY");
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    // No core files from the signals whose default action leaves one.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    std::vector<char*> argv = {const_cast<char*>(TIKHOLES_BINARY)};
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(TIKHOLES_BINARY, argv.data());
    ::_exit(127);
  }

  // The shell's part: the program in a process group of its own, in the
  // terminal's foreground; its stops reported, its end passed on.
  [[noreturn]] void RunAsJob(const PtyOptions& options, int report) {
    pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      Exec(options);
    }
    ::setpgid(job, job);
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(slave_, job);
    if (::write(report, &job, sizeof job) != sizeof job) ::_exit(125);
    for (;;) {
      int status = 0;
      if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(125);
      if (WIFSTOPPED(status)) {
        if (::write(report, "S", 1) != 1) ::_exit(125);
        continue;
      }
      if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
      }
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    }
  }

  // Up to n bytes of what is there, without waiting.
  void ReadSome(std::size_t n) {
    pollfd p{master_, POLLIN, 0};
    char buf[4096];
    if (::poll(&p, 1, 0) <= 0) return;
    ssize_t got = ::read(master_, buf, std::min(n, sizeof buf));
    if (got > 0) out_.append(buf, static_cast<std::size_t>(got));
  }

  void ReadFor(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, timeout_ms) > 0) {
      char buf[65536];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      out_.append(buf, static_cast<std::size_t>(n));
      timeout_ms = 0;
    }
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  pid_t job_ = 0;
  int report_ = -1;
  bool exited_ = false;
  termios modes_before_{};
  std::string out_;
};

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
  EXPECT_EQ(out.rfind("\x1b[96m", sign_off), sign_off - 5) << "not in bright cyan";
  EXPECT_LT(out.rfind(kLeaveAlternateScreen), sign_off) << "printed over the picture";
  EXPECT_NE(out.find("\x1b[0m", sign_off), std::string::npos) << "the colour stays cyan";

  program.Type("x");
  int status = program.WaitForExit(20000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
  ExpectScreenRestored(program.Output());
  // 100 x 30 cells: too small for the show's text, which the end says.
  std::size_t note = program.Output().find("is too small to read the show's text");
  EXPECT_NE(note, std::string::npos);
  EXPECT_GT(note, program.Output().rfind(kLeaveAlternateScreen));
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
  ASSERT_TRUE(program.ReadUntil(
      [](const std::string& out) {
        std::size_t left = out.rfind(kLeaveAlternateScreen);
        return left != std::string::npos && left > out.rfind(kEnterAlternateScreen);
      },
      20000));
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

// A terminal at 200 bytes a second (a slow serial line or link) shows the
// picture long after it was sent. Leaving, the picture's bytes it has not
// taken yet are dropped; what puts it back and the lines after that, a few
// hundred bytes, are waited for however slowly they go.
TEST(TerminalTest, ASlowTerminalIsPutBackAndGetsTheSignOff) {
  constexpr int kBytesPerSecond = 200;
  PtyProgram program;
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
  EXPECT_GT(out.rfind("is too small to read the show's text"), out.rfind(kSignOff));
  EXPECT_TRUE(out.ends_with("show.gif\n") || out.ends_with("show.gif\r\n"))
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
