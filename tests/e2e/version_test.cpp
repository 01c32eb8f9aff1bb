// SPDX-License-Identifier: GPL-3.0-or-later
// The version has one source, project(VERSION) in CMakeLists.txt: --version,
// the man page and the program take it from there. The changelogs (the
// upstream one and the Debian package's) are written by hand, and must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "tests/support/run_program.h"

namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(VersionTest, TheChangelogAndTheManPageNameTheProgramsVersion) {
  const auto run = tikholes_test::RunProgram({"--version"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::smatch said;
  ASSERT_TRUE(std::regex_match(run.out, said, std::regex("tikholes ([0-9][0-9A-Za-z.+~]*)\n")))
      << run.out;
  const std::string version = said[1];

  // The upstream changelog's latest entry, "tikholes 1.0.0 (2026-12-24)",
  // is this version.
  const std::string changelog = FirstLine(std::string(TIKHOLES_SOURCE_DIR) + "/dist/changelog");
  std::smatch entry;
  ASSERT_TRUE(std::regex_search(changelog, entry, std::regex(R"(^tikholes (\S+) \()")))
      << changelog;
  EXPECT_EQ(entry[1], version) << "dist/changelog's latest entry is for another version";
  // So is the Debian package's, "tikholes (1.0.0-1) unstable; urgency=medium",
  // with its own revision after the dash.
  const std::string debian = FirstLine(std::string(TIKHOLES_SOURCE_DIR) + "/debian/changelog");
  ASSERT_TRUE(std::regex_search(debian, entry, std::regex(R"(^tikholes \(([^)-]+)-[^)]+\) )")))
      << debian;
  EXPECT_EQ(entry[1], version) << "debian/changelog's latest entry is for another version";

  const std::string title = FirstLine(TIKHOLES_MAN_PAGE);
  EXPECT_NE(title.find("\"tikholes " + version + "\""), std::string::npos) << title;
}

}  // namespace
