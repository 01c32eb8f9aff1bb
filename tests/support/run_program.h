// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built program as a separate process and collects what it wrote.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tikholes_test {

struct ProgramRun {
  int exit_code = -1;  // 128 + N when ended by signal N
  std::string out;
  std::string err;
};

// How long a run may take before it is killed (and the test fails, naming
// the command): far beyond any run's need, even under a sanitizer on a busy
// machine, and below the test's own timeout so that the failure says why.
constexpr int kRunDeadlineSeconds = 420;

// Runs the program with args in directory cwd (empty: the pictures folder),
// standard input from /dev/null, reading its output as it runs.
// With stdout_path set, standard output goes to that file instead.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::string& stdout_path = "");

// What a test adds around a run: in_child runs in the new process just
// before the program starts (limits, signal dispositions), while_running in
// the test once it has started, given its process id.
struct RunHooks {
  std::function<void()> in_child;
  std::function<void(int pid)> while_running;
};
ProgramRun RunProgramWith(const std::vector<std::string>& args, const RunHooks& hooks,
                          const std::string& cwd = "", const std::string& stdout_path = "");

// Runs another program (by its path), as RunProgram runs ours.
ProgramRun RunTool(const std::string& path, const std::vector<std::string>& args);

// The lines of a trace, each split into its fields.
std::vector<std::vector<std::string>> TraceLines(const std::string& trace);

}  // namespace tikholes_test
