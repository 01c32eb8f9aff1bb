// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/pty_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace tikholes_test {

namespace {

using Clock = std::chrono::steady_clock;

// DA1, the last of the program's questions.
constexpr std::string_view kPrimaryDeviceAttributes = "\x1b[c";

}  // namespace

// Takes a raw wait status: an end by SIGTERM (15) gives 143, an exit with 3 gives 3. A status that
// is neither, such as a stop, gives -1.
int ShellExitCode(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The test keeps the slave side open as well as the master: the terminal then outlives the
// program, so its modes can still be read by ModesNow and its last output by ReadFor. The modes
// are saved before the fork, while nothing has changed them. A failure before the fork leaves pid_
// at -1, which Started reports.
PtyProgram::PtyProgram(const PtyOptions& options) : answering_(options.answering) {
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
  // A process can take a controlling terminal only as the leader of a session that has none, so
  // setsid comes before TIOCSCTTY. Neither RunAsJob nor Exec returns, so the child never reaches
  // the code below.
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    if (options.as_job) RunAsJob(options, report[1]);
    Exec(options);
  }
  // The test's copy of the writing end is closed first: if the child dies before it writes the
  // pid, the read then meets the end of the pipe and job_ becomes -1, where it would otherwise
  // wait for ever.
  if (options.as_job) {
    ::close(report[1]);
    report_ = report[0];
    // The job's pid comes first.
    if (::read(report_, &job_, sizeof job_) != sizeof job_) job_ = -1;
  }
}

PtyProgram::~PtyProgram() {
  // The job sits in its own process group and is no child of the test, so killing pid_ alone would
  // leave it running. Once exited_ is set the pids have been given up and may belong to other
  // processes, so nothing is signalled.
  if (job_ > 0 && !exited_) ::kill(job_, SIGKILL);
  if (report_ >= 0) ::close(report_);
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// Each stop puts one 'S' in the pipe and each successful call takes one out, so a second stop
// needs a second call. A pipe at its end reads 0 bytes and gives false.
bool PtyProgram::WaitForStop(int timeout_ms) {
  pollfd p{report_, POLLIN, 0};
  char c = 0;
  return ::poll(&p, 1, timeout_ms) > 0 && ::read(report_, &c, 1) == 1 && c == 'S';
}

// Looks every 5 ms. For a job, pid_ is the shell-like parent, which ends the way the job did.
int PtyProgram::WaitForExitUnread(int timeout_ms) {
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

void PtyProgram::Type(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A write may take only part of the bytes, so the rest is tried again from where it ended; an
    // error drops what is left.
    ssize_t w = ::write(master_, bytes.data() + at, bytes.size() - at);
    if (w <= 0) return;
    at += static_cast<std::size_t>(w);
  }
}

bool PtyProgram::ReadUntil(const std::function<bool(const std::string&)>& done, int timeout_ms) {
  auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done(out_)) {
    int left_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count());
    if (left_ms <= 0) return false;
    // Short turns of at most 50 ms let done be asked again soon after new output. It is given all
    // the output since the start, not just the new part.
    ReadFor(std::min(left_ms, 50));
  }
  return true;
}

bool PtyProgram::ReadUntilContains(const std::string& s, int timeout_ms) {
  return ReadUntil([&s](const std::string& out) { return out.find(s) != std::string::npos; },
                   timeout_ms);
}

// Ten turns a second, each taking a tenth of the rate: 20,000 bytes per second means up to 2,000
// bytes every 100 ms. ReadSome takes at most 4,096 a turn. Answers are not typed meanwhile, since
// only ReadFor calls Answer.
bool PtyProgram::ReadSlowlyUntil(const std::function<bool(const std::string&)>& done,
                                 int bytes_per_second, int timeout_ms) {
  auto give_up = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done(out_)) {
    if (Clock::now() >= give_up) return false;
    ReadSome(static_cast<std::size_t>(bytes_per_second / 10));
    ::usleep(100'000);
  }
  return true;
}

int PtyProgram::WaitForExitReadingSlowly(int bytes_per_second, int timeout_ms) {
  int status = -1;
  // The condition ignores the output and asks whether the program has ended, so the slow reading
  // goes on just until then.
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

void PtyProgram::ReadSome(std::size_t n) {
  pollfd p{master_, POLLIN, 0};
  char buf[4096];
  if (::poll(&p, 1, 0) <= 0) return;
  ssize_t got = ::read(master_, buf, std::min(n, sizeof buf));
  if (got > 0) out_.append(buf, static_cast<std::size_t>(got));
}

// Reading between the checks keeps the terminal's buffer from filling, which would block the
// program in a write and keep it from ending. The last ReadFor(0) fetches what was still in the
// buffer at the end.
int PtyProgram::WaitForExit(int timeout_ms) {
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

// Setting the size on the master makes the kernel send SIGWINCH to the foreground process group
// when the size changes.
void PtyProgram::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

termios PtyProgram::ModesNow() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

void PtyProgram::Exec(const PtyOptions& options) {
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
  ::unsetenv("LANG");
  ::unsetenv("LC_CTYPE");
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("COLORTERM", "truecolor", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  // Applied after the defaults above, so a test can replace or remove any of them.
  for (const auto& [name, value] : options.env) {
    if (value.empty())
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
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
void PtyProgram::RunAsJob(const PtyOptions& options, int report) {
  // The job is forked before SIGTTOU is ignored, so it starts with its own signal handling
  // untouched. Both sides call setpgid because either may run first, and the group must exist
  // before it is given the terminal.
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
    // WUNTRACED makes the wait return for stops as well as for the end; after a stop the loop
    // waits on.
    if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(125);
    if (WIFSTOPPED(status)) {
      if (::write(report, "S", 1) != 1) ::_exit(125);
      continue;
    }
    // Ends itself by the same signal, so that the test's waitpid sees the job's kind of end and
    // not a plain exit code.
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      ::kill(::getpid(), WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
  }
}

// Once the questions have come, schedules the answer; types what is due.
void PtyProgram::Answer() {
  if (!questions_seen_ && out_.find(kPrimaryDeviceAttributes, searched_) != std::string::npos) {
    questions_seen_ = true;
    const std::string& a = answering_.answers;
    auto at = Clock::now() + answering_.delay;
    if (answering_.byte_pause.count() == 0) {
      if (!a.empty()) due_.push_back({at, a});
    } else {
      // With a byte_pause of 10 ms and 50 ms after ESC, the bytes ESC [ ? are due at 0, 60 and 70
      // ms after the delay.
      for (char c : a) {
        due_.push_back({at, std::string(1, c)});
        at += answering_.byte_pause;
        if (c == '\x1b') at += answering_.pause_after_esc;
      }
    }
  }
  // The question is three bytes long and may be split between two reads, so the last two bytes are
  // searched again: after 100 bytes the next search starts at 98.
  if (!questions_seen_) searched_ = out_.size() > 2 ? out_.size() - 2 : 0;
  auto now = Clock::now();
  // Entries were added in order of time, so looking at the front is enough.
  while (!due_.empty() && due_.front().at <= now) {
    if (!Answered()) answer_at_ = now;
    Type(due_.front().bytes);
    due_.erase(due_.begin());
  }
}

// Waits up to timeout_ms for the first output; once some has come, timeout_ms drops to 0 and the
// loop only drains what is already there. With 0 from the start it never waits.
void PtyProgram::ReadFor(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  for (;;) {
    Answer();
    int wait_ms = timeout_ms;
    if (!due_.empty()) {
      auto until_due =
          std::chrono::duration_cast<std::chrono::milliseconds>(due_.front().at - Clock::now());
      wait_ms = std::clamp(static_cast<int>(until_due.count()), 0, timeout_ms);
    }
    int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0) return;
    if (ready == 0) {
      // A shorter wait ended because an answer fell due, not because time ran out. With 50 ms to
      // go and an answer due in 20, it polls for 20, types the answer, then polls for the
      // remaining 30.
      if (wait_ms == timeout_ms) return;
      timeout_ms -= wait_ms;
      continue;
    }
    char buf[65536];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return;
    out_.append(buf, static_cast<std::size_t>(n));
    timeout_ms = 0;
  }
}

}  // namespace tikholes_test
