// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/x_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace tikholes_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts programs for the tests and follows them to their end: Spawn forks, ExecChild turns the
// child into the program, and WaitFor polls for its exit. RunTool adds a pipe for the output, read
// until it closes or the deadline passes. Xvfb starts its server the same way, but reads the
// display number from a second kind of pipe, whose write end the child keeps.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return "";
}

// Exit code 126 means cwd could not be entered, 127 that the program could not be run. execv does
// not search PATH, and a relative argv[0] is resolved after the change to cwd. _exit skips the
// exit handlers and stdio buffers copied from the test process.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env, const std::string& cwd) {
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
  for (const auto& [k, v] : env)
    if (v.empty())
      ::unsetenv(k.c_str());
    else
      ::setenv(k.c_str(), v.c_str(), 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

Child Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            bool capture_out, const std::string& cwd, int keep_fd, int out_fd) {
  int out_pipe[2] = {-1, -1};
  if (capture_out && ::pipe(out_pipe) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    // Capturing takes precedence over out_fd.
    const int out = capture_out ? out_pipe[1] : out_fd >= 0 ? out_fd : null_fd;
    ::dup2(out, 1);
    ::dup2(out, 2);
    // Descriptors 1 and 2 are already copies, so the originals can go. A pipe's write end left
    // open here would keep its reader from seeing the end.
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keep_fd) ::close(fd);
    ExecChild(argv, env, cwd);
  }
  Child c{pid, -1};
  if (capture_out) {
    ::close(out_pipe[1]);
    c.out = out_pipe[0];
  }
  return c;
}

int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // -1 also stands for a failed waitpid, as for a child already collected.
    if (r < 0 || Clock::now() > until) return -1;
    std::this_thread::sleep_for(20ms);
  }
}

std::string RunTool(const std::vector<std::string>& argv, const std::string& display,
                    std::chrono::milliseconds deadline) {
  Child c = Spawn(argv, {{"DISPLAY", display}}, true);
  std::string out;
  if (c.pid <= 0) {
    ADD_FAILURE() << "could not start " << argv[0];
    return out;
  }
  const auto until = Clock::now() + deadline;
  for (;;) {
    // Worked out anew each round, so the deadline covers the whole run and not each read.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{c.out, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) == 0) {
      std::string command;
      for (const std::string& a : argv) command += " " + a;
      ADD_FAILURE() << "gave up waiting for" << command << " after " << deadline.count() << " ms";
      ::kill(c.pid, SIGKILL);
      break;
    }
    char buf[4096];
    ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(c.out);
  WaitFor(c.pid, 10s);
  return out;
}

bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds deadline,
               const std::string& waiting_for, std::chrono::milliseconds step) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    // Asked before the clock is looked at, so ready() runs at least once even with a zero
    // deadline.
    if (ready()) return true;
    if (Clock::now() >= until) {
      ADD_FAILURE() << "gave up waiting for " << waiting_for << " after " << deadline.count()
                    << " ms";
      return false;
    }
    std::this_thread::sleep_for(step);
  }
}

bool Xvfb::Start(const std::string& binary, const std::string& screen) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (StartOnce(binary, screen) && TakesAClient(display_)) return true;
    // Ends a server that gave a number but took no client, before the next attempt.
    Stop();
  }
  return false;
}

bool Xvfb::StartOnce(const std::string& binary, const std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  child_ = Spawn(
      // -noreset: an X server resets itself when its last client leaves,
      // and turns away whoever connects meanwhile; a test's tools come and
      // go all the time.
      {binary, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp",
       "-noreset"},
      {}, false, "", fds[1]);
  ::close(fds[1]);
  // With the parent's write end closed, a server that dies early ends the read instead of using up
  // the wait. "99" and a newline give ":99".
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  // A busy machine may take a while to start it.
  while (::poll(&p, 1, 30'000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    Stop();
    return false;
  }
  display_ = ":" + number;
  return true;
}

void Xvfb::Stop() {
  if (child_.pid > 0) {
    ::kill(child_.pid, SIGTERM);
    WaitFor(child_.pid, 5s);
  }
  child_.pid = -1;
}

Shot ReadPng(const std::filesystem::path& file) {
  Shot s;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return s;
  image.format = PNG_FORMAT_RGB;
  // The size depends on the format, so that is set first: three bytes a pixel, rows packed as
  // Shot::At expects.
  s.rgb.resize(PNG_IMAGE_SIZE(image));
  // A fresh Shot, so that a failed decode leaves no half-filled pixels behind.
  if (!png_image_finish_read(&image, nullptr, s.rgb.data(), 0, nullptr)) return Shot{};
  s.w = static_cast<int>(image.width);
  s.h = static_cast<int>(image.height);
  return s;
}

}  // namespace tikholes_test
