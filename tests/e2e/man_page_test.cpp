// SPDX-License-Identifier: GPL-3.0-or-later
// The man page keeps up with the program: every option --help lists (also
// a subcommand's) and every exit code is described there.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/run_program.h"

namespace {

using tikholes_test::RunProgram;

// Holds the man page against two sources: the option names that the running program prints for
// --help, and the constants in the exit code header. ReadHelp gathers names from the top-level
// help and then from the help of each subcommand it lists, and each name is searched for in the
// page's roff source. A page that cannot be opened reads as an empty string, which the first test
// asserts against.
std::string ManPage() {
  std::ifstream in(TIKHOLES_MAN_PAGE);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The long options named on the option lines of a --help text, and the
// subcommands it lists.
void ReadHelp(const std::string& help, std::set<std::string>& options,
              std::set<std::string>& subcommands) {
  std::istringstream in(help);
  const std::regex option("--([a-z0-9][a-z0-9-]*)");
  bool in_subcommands = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Subcommands:", 0) == 0) {
      in_subcommands = true;
      continue;
    }
    // A blank or unindented line ends the subcommand list; testing for empty first keeps line[0]
    // valid.
    if (line.empty() || line[0] != ' ') in_subcommands = false;
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (in_subcommands) {
      // With no space after the name, the count is huge and substr stops at the line's end.
      subcommands.insert(line.substr(start, line.find(' ', start) - start));
    } else if (line[start] == '-') {
      for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m)
        options.insert((*m)[1]);
    }
  }
}

TEST(ManPageTest, DescribesEveryOptionOfHelp) {
  const std::string page = ManPage();
  ASSERT_FALSE(page.empty()) << "no dist/tikholes.6";
  auto help = RunProgram({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  std::set<std::string> options, subcommands;
  ReadHelp(help.out, options, subcommands);
  // Two known options prove the help was parsed; an empty set would pass the loops below
  // unnoticed.
  EXPECT_TRUE(options.count("pictures") && options.count("record")) << help.out;
  for (const std::string& sub : subcommands) {
    EXPECT_TRUE(std::regex_search(page, std::regex("\\n\\.B[IR]? " + sub + "\\b")))
        << "the man page does not describe the subcommand " << sub;
    auto sub_help = RunProgram({sub, "--help"});
    EXPECT_EQ(sub_help.exit_code, 0) << sub;
    std::set<std::string> ignored;
    // Adds to the same set, so one loop checks them all.
    ReadHelp(sub_help.out, options, ignored);
  }
  for (const std::string& name : options) {
    // In roff a dash is \-; within a name it may stand bare too.
    std::string pattern = "\\\\-\\\\-";
    // For record-size this gives \\-\\-record\\?-size, matching both record\-size and record-size.
    for (char c : name) pattern += c == '-' ? std::string("\\\\?-") : std::string(1, c);
    // The lookahead keeps \-\-record\-size from counting as a description of --record.
    const std::regex described(pattern + "(?![a-z0-9-]|\\\\-)");
    EXPECT_TRUE(std::regex_search(page, described)) << "the man page does not describe --" << name;
  }
}

TEST(ManPageTest, ListsEveryExitCode) {
  const std::string page = ManPage();
  std::ifstream in(std::string(TIKHOLES_SOURCE_DIR) + "/platform/exit_codes.h");
  std::stringstream header;
  header << in.rdbuf();
  const std::string text = header.str();
  const std::regex code("constexpr int kExit\\w+ = ([0-9]+);");
  int found = 0;
  for (std::sregex_iterator m(text.begin(), text.end(), code), end; m != end; ++m, ++found)
    EXPECT_NE(page.find("\n.B " + (*m)[1].str() + "\n"), std::string::npos)
        << "the man page does not list exit code " << (*m)[1];
  // An unreadable header or changed declarations would leave the loop with nothing to check.
  EXPECT_GT(found, 0) << "no exit codes in platform/exit_codes.h";
}

}  // namespace
