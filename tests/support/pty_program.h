// SPDX-License-Identifier: GPL-3.0-or-later
// The program on the slave side of a pseudo-terminal, the test on the master
// side reading what it writes and typing; optionally a terminal of the
// test's own there, answering the program's questions as a chosen terminal
// would: late, split byte by byte, or not at all.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tikholes_test {

// How the terminal on the master side answers the questions (once it sees
// DA1, the last of them, in the program's output).
struct Answering {
  std::string answers;                 // what it says, in order ("": it says nothing)
  std::chrono::milliseconds delay{0};  // after the questions
  // Each byte on its own, this far apart (0: all at once), and this much
  // longer after each ESC.
  std::chrono::milliseconds byte_pause{0};
  std::chrono::milliseconds pause_after_esc{0};
};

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
  // Beside TERM=xterm-256color, COLORTERM=truecolor, LC_ALL=C.UTF-8 (an
  // empty value removes the variable).
  std::map<std::string, std::string> env = {};
  Answering answering = {};
};

// The exit code as a shell reports it: 128 + N for a program ended by
// signal N.
int ShellExitCode(int status);

class PtyProgram {
 public:
  explicit PtyProgram(const PtyOptions& options = {});
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool Started() const { return pid_ > 0 && job_ != -1; }
  // The program itself (under the shell-like parent, for a job).
  pid_t Pid() const { return job_ > 0 ? job_ : pid_; }

  // A job: true once the parent has seen it stop, within timeout_ms.
  bool WaitForStop(int timeout_ms);

  // Waits for the program to end without reading what it writes; its wait
  // status, or -1 after timeout_ms.
  int WaitForExitUnread(int timeout_ms);
  const std::string& Output() const { return out_; }

  void Type(const std::string& bytes);

  // Reads what the program writes until done(output) holds; false after
  // timeout_ms.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, int timeout_ms);
  bool ReadUntilContains(const std::string& s, int timeout_ms);
  // Reads for a while (answering meanwhile).
  void ReadFor(int timeout_ms);

  // As a terminal that takes bytes_per_second of the program's output
  // (a slow link): reads until done(output) holds; false after timeout_ms.
  bool ReadSlowlyUntil(const std::function<bool(const std::string&)>& done, int bytes_per_second,
                       int timeout_ms);
  // The same until the program ends: its wait status, or -1 after
  // timeout_ms. What it left unread is read then.
  int WaitForExitReadingSlowly(int bytes_per_second, int timeout_ms);

  // Waits for the program to end, reading its output meanwhile; its wait
  // status, or -1 after timeout_ms.
  int WaitForExit(int timeout_ms);

  void Resize(int columns, int rows);

  termios ModesBefore() const { return modes_before_; }
  termios ModesNow() const;

  // Whether the terminal of the test's own has begun to answer, and when.
  bool Answered() const { return answer_at_ != std::chrono::steady_clock::time_point{}; }

 private:
  [[noreturn]] void Exec(const PtyOptions& options);
  [[noreturn]] void RunAsJob(const PtyOptions& options, int report);
  void Answer();
  // Up to n bytes of what is there, without waiting.
  void ReadSome(std::size_t n);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  pid_t job_ = 0;
  int report_ = -1;
  bool exited_ = false;
  termios modes_before_{};
  std::string out_;
  Answering answering_;
  // The answer's bytes still to type, each with when it is due.
  struct Due {
    std::chrono::steady_clock::time_point at;
    std::string bytes;
  };
  std::vector<Due> due_;
  bool questions_seen_ = false;
  std::size_t searched_ = 0;  // the output looked through for the questions
  std::chrono::steady_clock::time_point answer_at_{};
};

}  // namespace tikholes_test
