/*
 * Setup calls record the terminal's original state in file-level globals, and RestoreTerminal
 * reads them to undo the changes, whether the program calls it or OnExitSignal does. EnterRawMode,
 * SetScreen and RememberFileFlags each store their part before setting g_armed, so a signal
 * between those steps never acts on half-written state. Resizing is separate: OnResize raises a
 * flag, and TakeResize consumes it.
 */
#include "platform/present/terminal_restore.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::terminal {

namespace {

// What each screen leaves to undo. CAN first: if the process ends in the
// middle of an escape sequence, the terminal drops that sequence instead of
// reading the restore as its continuation.
constexpr char kRestorePicture[] = "\x18\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kRestoreNormal[] = "\x1b[0m";

// Meaningful only once g_saved_modes_fd is 0 or more; EnterRawMode therefore fills this first and
// stores the descriptor after it.
struct termios g_saved_modes;
volatile sig_atomic_t g_saved_modes_fd = -1;
volatile sig_atomic_t g_screen = static_cast<sig_atomic_t>(Screen::kNormal);
volatile sig_atomic_t g_flags_fd = -1;
volatile sig_atomic_t g_saved_flags = 0;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resized = 0;

constexpr int kExitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                SIGBUS, SIGFPE,  SIGILL, SIGABRT};
// Room for the handler when the crash is a stack overflow.
alignas(16) char g_signal_stack[64 * 1024];

// Handles partial writes and interruptions. A full non-blocking terminal gets at most 19 waits of
// 50 ms over the whole call, just under a second, so an exit cannot hang here.
void WriteAll(int fd, const char* bytes, std::size_t n) {
  int stalls = 0;
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w > 0) {
      bytes += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN && ++stalls < 20) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else {
      return;  // the terminal is gone or stuck: nothing more to do for it
    }
  }
}

void OnExitSignal(int signal_number) {
  RestoreTerminal();
  // The handler was installed with SA_RESETHAND and SA_NODEFER: the default
  // action is back and this ends the process at once.
  ::raise(signal_number);
}

void OnResize(int) {
  g_resized = 1;
}

}  // namespace

bool EnterRawMode(int input_fd, std::string& error) {
  struct termios modes;
  if (::tcgetattr(input_fd, &modes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  // Saved and armed before the modes change, so a signal right after tcsetattr already finds what
  // to put back.
  g_saved_modes = modes;
  g_saved_modes_fd = input_fd;
  g_armed = 1;
  // With ICRNL off Enter arrives as '\r', and with IXON off Ctrl+S and Ctrl+Q arrive as bytes.
  // Output flags stay untouched, so newline handling on output is unchanged.
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  // A blocking read returns as soon as one byte is there, with no timer.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  if (::tcsetattr(input_fd, TCSANOW, &modes) != 0) {
    error = std::string("cannot set the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void SetScreen(Screen screen) {
  g_screen = static_cast<sig_atomic_t>(screen);
  g_armed = 1;
}

void RememberFileFlags(int fd, int flags) {
  g_saved_flags = flags;
  g_flags_fd = fd;
  g_armed = 1;
}

void RestoreTerminal() {
  if (!g_armed) return;
  // Cleared before the work, so a later call returns at once unless a setup function has armed it
  // again.
  g_armed = 0;
  int saved_errno = errno;
  if (g_flags_fd >= 0) ::fcntl(g_flags_fd, F_SETFL, static_cast<int>(g_saved_flags));
  if (g_screen == static_cast<sig_atomic_t>(Screen::kPicture))
    WriteAll(STDOUT_FILENO, kRestorePicture, sizeof kRestorePicture - 1);
  else
    WriteAll(STDOUT_FILENO, kRestoreNormal, sizeof kRestoreNormal - 1);
  if (g_saved_modes_fd >= 0) ::tcsetattr(g_saved_modes_fd, TCSANOW, &g_saved_modes);
  g_screen = static_cast<sig_atomic_t>(Screen::kNormal);
  errno = saved_errno;
}

void InstallExitSignalHandlers() {
  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof g_signal_stack;
  ::sigaltstack(&stack, nullptr);
  for (int signal_number : kExitSignals) {
    struct sigaction old_action {};
    ::sigaction(signal_number, nullptr, &old_action);
    // Under nohup, for example, SIGHUP arrives ignored and must not start ending the program.
    if (old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    ::sigaction(signal_number, &action, nullptr);
  }
}

sigset_t InstallResizeHandler() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, nullptr);
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGWINCH);
  ::sigprocmask(SIG_BLOCK, &block, &previous);
  // Removed even if the caller had it blocked already; otherwise ppoll with this mask would never
  // be woken by a resize.
  sigdelset(&previous, SIGWINCH);
  return previous;
}

bool TakeResize() {
  if (!g_resized) return false;
  // Several resizes between two calls give a single true, so the caller should read the current
  // size afterwards.
  g_resized = 0;
  return true;
}

}  // namespace platform::terminal
