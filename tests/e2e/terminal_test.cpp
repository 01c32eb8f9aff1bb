// The show in a real terminal (a pseudo-terminal), on the real clock: the
// picture, Esc, the sign-off in its colour, and the terminal left exactly
// as it was on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSignOff = "   Кстати, эту небольшую программу написал Орвель, 2004v.";
constexpr const char* kEnterAlternateScreen = "\x1b[?1049h";
constexpr const char* kLeaveAlternateScreen = "\x1b[?1049l";
constexpr const char* kHideCursor = "\x1b[?25l";
constexpr const char* kShowCursor = "\x1b[?25h";
constexpr const char* kEndOfFrame = "\x1b[?2026l";

// The program on the slave side of a pseudo-terminal; the test reads and
// types on the master side, and keeps the slave open to look at its modes.
class PtyProgram {
 public:
  PtyProgram() {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    ::tcgetattr(slave_, &modes_before_);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, 0);
      ::dup2(slave_, 1);
      ::dup2(slave_, 2);
      ::close(master_);
      ::close(slave_);
      if (::chdir(TIKHOLES_PICTURES) != 0) ::_exit(126);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("COLORTERM", "truecolor", 1);
      ::execl(TIKHOLES_BINARY, TIKHOLES_BINARY, "--terminal", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtyProgram() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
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
  ASSERT_TRUE(program.ReadUntil(PictureShown, 5000)) << program.Output();
  // A lone Esc during the title's first phase: the show ends at the
  // checkpoint after it (2.4 s in) and the sign-off waits for a key.
  program.Type("\x1b");
  ASSERT_TRUE(program.ReadUntilContains(kSignOff, 10000)) << program.Output();
  const std::string& out = program.Output();
  std::size_t sign_off = out.find(kSignOff);
  EXPECT_EQ(out.rfind("\x1b[96m", sign_off), sign_off - 5) << "not in bright cyan";
  EXPECT_LT(out.rfind(kLeaveAlternateScreen), sign_off) << "printed over the picture";
  EXPECT_NE(out.find("\x1b[0m", sign_off), std::string::npos) << "the colour stays cyan";

  program.Type("x");
  int status = program.WaitForExit(5000);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameModes(program.ModesNow(), program.ModesBefore()));
  ExpectScreenRestored(program.Output());
}

TEST(TerminalTest, AResizedTerminalGetsThePictureRedrawnForItsNewSize) {
  PtyProgram program;
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil(PictureShown, 5000)) << program.Output();
  std::size_t before = program.Output().size();
  program.Resize(120, 40);
  // Row 40 did not exist before: drawing there is the redraw for 120 x 40.
  EXPECT_TRUE(program.ReadUntil(
      [before](const std::string& out) {
        return out.find("\x1b[40;1H", before) != std::string::npos;
      },
      2000));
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
      {"Ctrl+C twice: at once, as Ctrl+Break", 0, "\x03\x03", 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyProgram program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.ReadUntil(PictureShown, 5000)) << program.Output();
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

}  // namespace
