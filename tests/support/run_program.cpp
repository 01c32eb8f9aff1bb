// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>

namespace tikholes_test {

namespace {

// Forks, sets up the child's files, folder and environment, then gathers both outputs until each
// pipe reaches its end, and only then takes the exit status. Codes from the child's own setup are
// 125 (output file not opened), 126 (folder not entered) and 127 (program not started).
ProgramRun Run(const std::string& binary, const std::vector<std::string>& args,
               const RunHooks& hooks, const std::string& cwd, const std::string& stdout_path) {
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    if (stdout_path.empty()) {
      ::dup2(out_pipe[1], 1);
    } else {
      // The file must already exist, and it is neither created nor emptied. The output pipe then
      // has no writer and ends at once, leaving run.out empty.
      int out = ::open(stdout_path.c_str(), O_WRONLY);
      if (out < 0) ::_exit(125);
      ::dup2(out, 1);
    }
    ::dup2(err_pipe[1], 2);
    // Only as standard output and error: a daemon the program starts (a
    // tmux server) keeps what it was given, and the run would not end.
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    std::string dir = cwd.empty() ? TIKHOLES_PICTURES : cwd;
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    std::string program = binary;
    argv.push_back(program.data());
    // execv wants pointers to writable characters, so they point into copies that live until the
    // new program takes over.
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    // No display and no terminal: the program must not pick a window by itself.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (hooks.in_child) hooks.in_child();
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Runs before any output is read and before the deadline starts. A hook that waits for a program
  // writing more than a pipe holds would wait for ever.
  if (hooks.while_running) hooks.while_running(pid);
  ProgramRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kRunDeadlineSeconds);
  // Both pipes are watched together, since a program stuck on a full error pipe would never end
  // its output. The loop ends when both are closed, so a process that inherited one keeps it
  // going.
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now())
                    .count();
    // With no time left the poll is skipped and the result is the same 0 as a timeout, so both
    // take the path that kills the program.
    int ready = left > 0 ? ::poll(fds, 2, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      std::string command = binary;
      for (const std::string& a : args) command += " " + a;
      ADD_FAILURE() << "gave up waiting for '" << command << "' to end after "
                    << kRunDeadlineSeconds << " s";
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read too: bytes may remain in the pipe, and only a read of 0 shows its end.
      // The descriptor then becomes -1, which poll passes over.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run killed at the deadline gives 128 + 9 = 137.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                      const std::string& stdout_path) {
  return Run(TIKHOLES_BINARY, args, {}, cwd, stdout_path);
}

ProgramRun RunProgramWith(const std::vector<std::string>& args, const RunHooks& hooks,
                          const std::string& cwd, const std::string& stdout_path) {
  return Run(TIKHOLES_BINARY, args, hooks, cwd, stdout_path);
}

ProgramRun RunTool(const std::string& path, const std::vector<std::string>& args) {
  return Run(path, args, {}, "", "");
}

std::vector<std::vector<std::string>> TraceLines(const std::string& trace) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    // Fields are split at any run of white space. A blank line still adds an empty entry, so
    // indexes match the trace's line order.
    std::istringstream fields(line);
    std::vector<std::string> f;
    std::string w;
    while (fields >> w) f.push_back(w);
    lines.push_back(f);
  }
  return lines;
}

}  // namespace tikholes_test
