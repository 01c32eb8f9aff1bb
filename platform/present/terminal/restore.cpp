// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/restore.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/present/terminal/sequences.h"

namespace platform::terminal {

namespace {

struct termios g_saved_modes;
struct termios g_raw_modes;
volatile sig_atomic_t g_saved_modes_fd = -1;
volatile sig_atomic_t g_screen = static_cast<sig_atomic_t>(Screen::kNormal);
volatile sig_atomic_t g_output_fd = -1;
volatile sig_atomic_t g_flags_fd = -1;
volatile sig_atomic_t g_saved_flags = 0;
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_stop_requested = 0;
volatile sig_atomic_t g_continued = 0;

// Room for the handler when the crash is a stack overflow.
alignas(16) char g_signal_stack[64 * 1024];

int64_t MonotonicMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Writes what puts the terminal back; leaving a picture, what of it the
// terminal has not read yet is dropped first.
void Write(const char* bytes, std::size_t n, bool leaving_picture) {
  int fd = g_output_fd;
  if (leaving_picture) ::tcflush(fd >= 0 ? fd : STDOUT_FILENO, TCOFLUSH);
  if (fd >= 0) {
    WriteWithin(fd, bytes, n, kRestoreDeadlineMs, kRestoreMostMs);
    return;
  }
  // Standard output's flags are shared with the shell: non-blocking only
  // for these writes.
  int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  WriteWithin(STDOUT_FILENO, bytes, n, kRestoreDeadlineMs, kRestoreMostMs);
  if (flags >= 0) ::fcntl(STDOUT_FILENO, F_SETFL, flags);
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

void OnStopRequest(int) {
  g_stop_requested = 1;
}

void OnContinue(int) {
  g_continued = 1;
}

bool Take(volatile sig_atomic_t& flag) {
  if (!flag) return false;
  flag = 0;
  return true;
}

void Handle(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

bool WriteWithin(int fd, const char* bytes, std::size_t n, int deadline_ms, int most_ms) {
  const int64_t start_ms = MonotonicMs();
  const int64_t last_ms = start_ms + std::max(deadline_ms, most_ms);
  int64_t give_up_ms = start_ms + deadline_ms;
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w > 0) {
      bytes += w;
      n -= static_cast<std::size_t>(w);
      give_up_ms = std::min(last_ms, MonotonicMs() + deadline_ms);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    int64_t left_ms = give_up_ms - MonotonicMs();
    if (w < 0 && errno == EAGAIN && left_ms > 0) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left_ms));
      continue;
    }
    return false;  // the terminal is gone or stuck: nothing more to do for it
  }
  return true;
}

bool EnterRawMode(int input_fd, std::string& error) {
  struct termios modes;
  if (::tcgetattr(input_fd, &modes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  g_saved_modes = modes;
  g_saved_modes_fd = input_fd;
  g_armed = 1;
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  g_raw_modes = modes;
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

void SetOutput(int fd) {
  g_output_fd = fd;
}

void RememberFileFlags(int fd, int flags) {
  g_saved_flags = flags;
  g_flags_fd = fd;
  g_armed = 1;
}

void RestoreTerminal() {
  if (!g_armed) return;
  g_armed = 0;
  int saved_errno = errno;
  if (g_flags_fd >= 0) ::fcntl(g_flags_fd, F_SETFL, static_cast<int>(g_saved_flags));
  switch (static_cast<Screen>(g_screen)) {
    case Screen::kPicture:
      Write(seq::kLeavePicture.c_str(), seq::kLeavePicture.size(), true);
      break;
    case Screen::kKittyPicture:
      Write(seq::kLeaveKittyPicture.c_str(), seq::kLeaveKittyPicture.size(), true);
      break;
    case Screen::kNormal:
      Write(seq::kLeaveNormal.c_str(), seq::kLeaveNormal.size(), false);
      break;
  }
  if (g_saved_modes_fd >= 0) ::tcsetattr(g_saved_modes_fd, TCSANOW, &g_saved_modes);
  g_screen = static_cast<sig_atomic_t>(Screen::kNormal);
  errno = saved_errno;
}

void RetakeTerminal() {
  if (g_saved_modes_fd >= 0) ::tcsetattr(g_saved_modes_fd, TCSANOW, &g_raw_modes);
  g_armed = 1;
}

std::span<const int> ExitSignals() {
  static int signals[96];
  static std::size_t count = 0;
  if (count == 0) {
    for (int s : {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,
                  SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,   SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM,
                  SIGPROF, SIGSYS,  SIGTRAP, SIGSTKFLT, SIGIO,   SIGPWR})
      signals[count++] = s;
    for (int s = SIGRTMIN; s <= SIGRTMAX && count < std::size(signals); ++s) signals[count++] = s;
  }
  return {signals, count};
}

void InstallExitSignalHandlers() {
  stack_t stack{};
  stack.ss_sp = g_signal_stack;
  stack.ss_size = sizeof g_signal_stack;
  ::sigaltstack(&stack, nullptr);
  for (int signal_number : ExitSignals()) {
    struct sigaction old_action {};
    ::sigaction(signal_number, nullptr, &old_action);
    if (old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    ::sigaction(signal_number, &action, nullptr);
  }
}

sigset_t InstallEventHandlers() {
  Handle(SIGWINCH, OnResize);
  Handle(SIGCONT, OnContinue);
  struct sigaction old_stop {};
  ::sigaction(SIGTSTP, nullptr, &old_stop);
  if (old_stop.sa_handler != SIG_IGN) Handle(SIGTSTP, OnStopRequest);
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGWINCH);
  sigaddset(&block, SIGTSTP);
  sigaddset(&block, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &block, &previous);
  sigdelset(&previous, SIGWINCH);
  sigdelset(&previous, SIGTSTP);
  sigdelset(&previous, SIGCONT);
  return previous;
}

bool TakeResize() {
  return Take(g_resized);
}

bool TakeStopRequest() {
  return Take(g_stop_requested);
}

bool TakeContinued() {
  return Take(g_continued);
}

void StopProcessGroup() {
  struct sigaction ours {};
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGTSTP, &default_action, &ours);
  if (ours.sa_handler == SIG_IGN) {
    // Started without job control: nothing may stop the program.
    ::sigaction(SIGTSTP, &ours, nullptr);
    return;
  }
  // SIGCONT is let through too: its handler runs as the program goes on,
  // before this returns, so that the caller takes it here and not once
  // more later (which would draw the screen anew a second time).
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigaddset(&stop, SIGCONT);
  ::sigprocmask(SIG_UNBLOCK, &stop, &previous);
  // The whole group stops, as with the shell's Ctrl+Z. (The kernel drops the
  // signal for a group no shell could continue: then this returns at once.)
  ::kill(0, SIGTSTP);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace platform::terminal
