// Recordings and traces either arrive whole or leave the file they would
// replace as it was, with one line saying why.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using tikholes_test::RunHooks;
using tikholes_test::RunProgram;
using tikholes_test::RunProgramWith;
using tikholes_test::ScratchDir;

constexpr char kGoodBytes[] = "a good file from an earlier run\n";

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Sends SIGTERM as soon as the new file beside the target appears.
void TerminateWhileWriting(const fs::path& folder, int pid) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with(".")) {
        ::kill(pid, SIGTERM);
        return;
      }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void LimitFileSize(bool ignore_signal) {
  rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  if (ignore_signal) ::signal(SIGXFSZ, SIG_IGN);
}

struct Output {
  const char* option;
  const char* file_name;
  const char* what;
  const char* starts_with;  // how a complete file begins
};
constexpr Output kOutputs[] = {
    {"--record", "show.gif", "the recording", "GIF89a"},
    {"--trace", "show.trace", "the trace", "0 mode 19\n"},
};

enum class Target { kGoodFile, kFullDevice, kFolder, kMissingFolder };

struct Case {
  const char* name;
  Target target;
  std::vector<std::string> more_args;
  enum { kNothing, kFileSizeLimit, kFileSizeLimitKills, kTerminate } fault;
  int exit_code;
  const char* reason;  // the end of the one line on stderr; null: no line
};

TEST(OutputFileTest, AFailedOutputSaysWhyAndLeavesTheOldFileAsItWas) {
  const std::vector<Case> cases = {
      {"a full device", Target::kFullDevice, {}, Case::kNothing, 1, "No space left on device"},
      {"a file-size limit", Target::kGoodFile, {}, Case::kFileSizeLimit, 1, "File too large"},
      {"a file-size limit, not ignored",
       Target::kGoodFile,
       {},
       Case::kFileSizeLimitKills,
       128 + SIGXFSZ,
       nullptr},
      {"a folder as the target", Target::kFolder, {}, Case::kNothing, 1, "Is a directory"},
      {"a missing folder",
       Target::kMissingFolder,
       {},
       Case::kNothing,
       1,
       "No such file or directory"},
      {"a bad option after it", Target::kGoodFile, {"--bogus"}, Case::kNothing, 2, nullptr},
      {"a bad key list after it",
       Target::kGoodFile,
       {"--keys", "10=nokey"},
       Case::kNothing,
       2,
       nullptr},
      {"SIGTERM while writing", Target::kGoodFile, {}, Case::kTerminate, 128 + SIGTERM, nullptr},
  };
  for (const Output& output : kOutputs)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(output.option) + ", " + c.name);
      ScratchDir scratch;
      fs::path good = scratch.path() / output.file_name;
      std::ofstream(good) << kGoodBytes;
      fs::path target = good;
      if (c.target == Target::kFullDevice) target = "/dev/full";
      if (c.target == Target::kFolder) fs::create_directory(target = scratch.path() / "folder");
      if (c.target == Target::kMissingFolder) target = scratch.path() / "missing" / "show";
      std::vector<std::string> args = {output.option, target.string()};
      args.insert(args.end(), c.more_args.begin(), c.more_args.end());
      RunHooks hooks;
      if (c.fault == Case::kFileSizeLimit) hooks.in_child = [] { LimitFileSize(true); };
      if (c.fault == Case::kFileSizeLimitKills) hooks.in_child = [] { LimitFileSize(false); };
      if (c.fault == Case::kTerminate)
        hooks.while_running = [&](int pid) { TerminateWhileWriting(scratch.path(), pid); };

      auto run = RunProgramWith(args, hooks);

      EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
      if (c.reason != nullptr) {
        EXPECT_EQ(run.err, "tikholes: cannot write " + std::string(output.what) + " '" +
                               target.string() + "': " + c.reason + "\n");
      }
      if (c.exit_code == 2) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
      }
      EXPECT_TRUE(Contents(good) == kGoodBytes) << "the old file was changed";
      std::vector<std::string> left = {output.file_name};
      if (c.target == Target::kFolder) left.insert(left.begin(), "folder");
      EXPECT_EQ(FolderEntries(scratch.path()), left);
    }
}

TEST(OutputFileTest, AGoodRunReplacesTheOldFileAndKeepsItsPermissions) {
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.option);
    ScratchDir scratch;
    fs::path good = scratch.path() / output.file_name;
    std::ofstream(good) << kGoodBytes;
    fs::permissions(good, fs::perms::owner_read | fs::perms::owner_write);
    auto run = RunProgram({output.option, good.string()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(Contents(good).rfind(output.starts_with, 0), 0u);
    EXPECT_EQ(fs::status(good).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{output.file_name});
  }
}

TEST(OutputFileTest, ATraceOnAFullStandardOutputIsAnError) {
  auto run = RunProgram({"--trace", "-"}, "", "/dev/full");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "tikholes: cannot write the trace to standard output: No space left on device\n");
}

}  // namespace
