// SPDX-License-Identifier: GPL-3.0-or-later
// The show's program and its helper programs: the window, the videos and
// photo import each in a program of its own, which the show's program runs
// in its place, or names the package to install when it is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/crew_turn.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using tikholes_test::ReadFile;
using tikholes_test::ScratchDir;

const fs::path kBuilt = fs::path(TIKHOLES_BINARY).parent_path();

struct ShellRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// program (a path) with args in folder cwd, environment set, output kept.
// Every argument here is the test's own, free of quotes.
ShellRun RunIn(const fs::path& cwd, const fs::path& program, const std::string& args,
               const std::string& environment = "") {
  const std::string command = "cd '" + cwd.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                              environment + " timeout 300 '" + program.string() + "' " + args +
                              " </dev/null >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  ShellRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(cwd / "out.txt");
  run.err = ReadFile(cwd / "err.txt");
  fs::remove(cwd / "out.txt");
  fs::remove(cwd / "err.txt");
  return run;
}

struct MissingHelper {
  const char* what;
  const char* args;
  const char* environment;
  const char* message;
};

class HelperMissing : public ::testing::TestWithParam<MissingHelper> {};
void PrintTo(const MissingHelper& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

// The show's program alone, as the package tikholes would be without its
// window program, or without the packages tikholes-video and tikholes-import.
TEST_P(HelperMissing, TheShowNamesThePackageToInstallInOneLine) {
  const MissingHelper& c = GetParam();
  ScratchDir scratch;
  fs::copy_file(TIKHOLES_BINARY, scratch.path() / "tikholes");
  const ShellRun run = RunIn(scratch.path(), "./tikholes", c.args, c.environment);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, std::string("tikholes: ") + c.message + "\n");
  EXPECT_EQ(run.out, "");
  // Nothing was begun: no output file, not even a temporary one.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(scratch.path()))
    if (entry.path().filename() != "tikholes") left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << left.front();
}

constexpr const char* kVideo =
    "recording a video needs tikholes-video, which is not installed: install the package "
    "tikholes-video";
constexpr const char* kImport =
    "photo import needs tikholes-import, which is not installed: install the package "
    "tikholes-import";
constexpr const char* kWindow =
    "the window needs tikholes-window, which is not installed: install the package tikholes";
INSTANTIATE_TEST_SUITE_P(
    Helpers, HelperMissing,
    ::testing::Values(
        MissingHelper{"a video", "--record show.mp4", "", kVideo},
        MissingHelper{"a WebM video", "--record show.webm --record-size 320x200", "", kVideo},
        MissingHelper{"photo import", "import --into trip face.jpg", "", kImport},
        MissingHelper{"the window asked for", "--window", "", kWindow},
        MissingHelper{"a display named in the environment", "", "DISPLAY=:4711", kWindow}),
    tikholes_test::NameFromWhat{});

// A command line the show's program plays, or refuses, itself never needs a
// helper: the program alone does it.
TEST(HelpersTest, TheShowsProgramAlonePlaysTheRestItself) {
  ScratchDir scratch;
  fs::copy_file(TIKHOLES_BINARY, scratch.path() / "tikholes");
  const std::string pictures = std::string("--pictures ") + TIKHOLES_PICTURES;
  const ShellRun gif =
      RunIn(scratch.path(), "./tikholes", pictures + " --record show.gif --keys 100=esc");
  EXPECT_EQ(gif.exit_code, 0) << gif.err;
  EXPECT_TRUE(fs::file_size(scratch.path() / "show.gif") > 0);
  const ShellRun help = RunIn(scratch.path(), "./tikholes", "--help");
  EXPECT_EQ(help.exit_code, 0);
  const ShellRun refused = RunIn(scratch.path(), "./tikholes", "--record show.mkv");
  EXPECT_EQ(refused.exit_code, 2) << refused.err;
  const ShellRun refused_window = RunIn(scratch.path(), "./tikholes", "--window --trace -");
  EXPECT_EQ(refused_window.exit_code, 2) << refused_window.err;
}

// Installed as the packages lay it out: the show's program in games/, the
// helpers in libexec/tikholes/, the pictures in share/games/tikholes/. A
// helper finds the installed pictures as the show's program does.
TEST(HelpersTest, AnInstalledHelperFindsTheInstalledPictures) {
  ScratchDir scratch;
  const fs::path root = scratch.path() / "usr";
  fs::create_directories(root / "games");
  fs::create_directories(root / "libexec/tikholes");
  fs::copy_file(TIKHOLES_BINARY, root / "games/tikholes");
  fs::copy_file(kBuilt / "tikholes-video", root / "libexec/tikholes/tikholes-video");
  tikholes_test::CopyBuiltPictures(root / "share/games/tikholes/pictures");
  fs::create_directories(scratch.path() / "elsewhere");
  const ShellRun run = RunIn(scratch.path() / "elsewhere", root / "games/tikholes",
                             "--record show.webm --record-size 320x200 --keys 100=esc");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Only the recording's summary: no picture is missing.
  EXPECT_EQ(run.err.rfind("show.webm: ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(fs::file_size(scratch.path() / "elsewhere/show.webm") > 0);
}

// The show's program links none of the large libraries: they are the
// helpers' (its dynamic section, as the loader reads it).
TEST(HelpersTest, TheShowsProgramLinksNoneOfTheHelpersLibraries) {
  const tikholes_test::ProgramRun dynamic =
      tikholes_test::RunTool("/usr/bin/readelf", {"-d", TIKHOLES_BINARY});
  ASSERT_EQ(dynamic.exit_code, 0) << dynamic.err;
  ASSERT_NE(dynamic.out.find("(NEEDED)"), std::string::npos) << dynamic.out;
  for (const char* library : {"libavformat", "libavcodec", "libswscale", "libavutil", "libSDL2",
                              "libX11", "libvips", "libimagequant"})
    EXPECT_EQ(dynamic.out.find(std::string("[") + library), std::string::npos) << library;
  const tikholes_test::ProgramRun window =
      tikholes_test::RunTool("/usr/bin/readelf", {"-d", (kBuilt / "tikholes-window").string()});
  EXPECT_NE(window.out.find("[libSDL2"), std::string::npos) << window.out;
  EXPECT_EQ(window.out.find("[libavcodec"), std::string::npos) << window.out;
}

}  // namespace
