// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for tests that run programs on a virtual X server: finding tools,
// starting and waiting for processes, and the X server itself (Xvfb, on a
// display number it picks, -displayfd).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace tikholes_test {

std::string FindInPath(const std::string& name);

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output and error, when captured
};

// In a child after fork: changes the environment (an empty value removes
// the variable), goes to cwd (unless empty) and becomes argv.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env, const std::string& cwd);

// Starts argv with extra environment variables (an empty value removes the
// variable); keeps its standard output and error in a pipe when capture_out,
// else sends them to out_fd (or /dev/null).
Child Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            bool capture_out, const std::string& cwd = "", int keep_fd = -1, int out_fd = -1);

// Waits up to timeout for the child to end; its exit code, 128 + signal, or
// -1 if it is still running.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout);

// Runs a tool to its end on the display, reading its output as it runs;
// its standard output. A tool still running at the deadline is killed, and
// the test fails saying which tool it waited for.
std::string RunTool(const std::vector<std::string>& argv, const std::string& display,
                    std::chrono::milliseconds deadline = std::chrono::seconds(30));

// Polls until ready() holds, every step; false (and a failure naming what
// was waited for) when the deadline passes first.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds deadline,
               const std::string& waiting_for,
               std::chrono::milliseconds step = std::chrono::milliseconds(100));

// A screenshot, or any PNG, as 8-bit RGB (empty when it could not be read).
struct Shot {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::array<int, 3> At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
  }
};
Shot ReadPng(const std::filesystem::path& file);

// A virtual X server (1600 x 1200 unless told) on a free display number.
// Whether a client is taken at display (":N"). A server says its number
// once it listens, yet one that then turns clients away (one that failed as
// it started) must not be taken for one that runs.
bool TakesAClient(const std::string& display);

class Xvfb {
 public:
  bool Start(const std::string& binary, const std::string& screen = "1600x1200x24");
  ~Xvfb() { Stop(); }
  void Stop();
  const std::string& display() const { return display_; }
  pid_t pid() const { return child_.pid; }

 private:
  bool StartOnce(const std::string& binary, const std::string& screen);

  Child child_;
  std::string display_;
};

}  // namespace tikholes_test
