// Runs the built program as a separate process and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace tikholes_test {

struct ProgramRun {
  int exit_code = -1;  // 128 + N when ended by signal N
  std::string out;
  std::string err;
};

// Runs the program with args in directory cwd (empty: the pictures folder),
// standard input from /dev/null.
// With stdout_path set, standard output goes to that file instead.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::string& stdout_path = "");

// The lines of a trace, each split into its fields.
std::vector<std::vector<std::string>> TraceLines(const std::string& trace);

}  // namespace tikholes_test
