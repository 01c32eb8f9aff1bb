// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings and traces either arrive whole or leave the file they would
// replace as it was, with one line saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using tikholes_test::RunHooks;
using tikholes_test::RunProgram;
using tikholes_test::RunProgramWith;
using tikholes_test::ScratchDir;

// Stands for an earlier run's output. It is neither a GIF nor a trace, so comparing it with
// Contents() tells an untouched file from a replaced, cut or emptied one.
constexpr char kGoodBytes[] = "a good file from an earlier run\n";

// Reads the raw bytes. A file that cannot be opened gives an empty string, so a missing old file
// also fails the comparison with kGoodBytes.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The iterator promises no order, hence the sort. Dot files are listed too, so comparing the
// result with an exact list also finds temporary files left behind.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Sends signal_number as soon as the new file (or folder) beside the target
// appears.
void SignalWhileWriting(const fs::path& folder, int pid, int signal_number) {
  // Bounds the wait: if nothing shows up in 20 seconds no signal is sent, and the caller's check
  // of the exit code has to notice.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    // The targets' own names do not begin with a dot and the iterator leaves out "." and "..", so
    // a match means the run has begun its new file, such as ".show.gif.4711-0.tmp".
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with(".")) {
        ::kill(pid, signal_number);
        return;
      }
    // A short pause, so that the signal arrives while the file is still being written and not
    // after it has taken its final name.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Sets the soft and the hard limit together. It is meant for the child: called in the test process
// it would bind all later cases as well.
void LimitFileSize(bool ignore_signal, rlim_t bytes = 4096) {
  rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // A write past the limit raises SIGXFSZ, which ends a process by default. Ignored, which lasts
  // across exec, it lets the write fail with "File too large" instead.
  if (ignore_signal) ::signal(SIGXFSZ, SIG_IGN);
}

// In the child: only the standard streams open, and room for one more.
void LimitDescriptors() {
  ::close_range(3, ~0U, 0);
  // The limit is one above the highest descriptor number allowed, so 4 permits 0 to 3. Lowering it
  // closes nothing, which is why the inherited descriptors are closed first.
  rlimit limit{4, 4};
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Both ends are checked, the signature and the trailer byte ";", so text printed before or after
// the picture fails. The size rules out a well-formed but nearly empty recording.
bool IsGif(const std::string& bytes) {
  return bytes.starts_with("GIF89a") && bytes.ends_with(";") && bytes.size() > 100'000;
}

// The last line has to report exit 0, so a trace cut off part-way fails even though its beginning
// is right.
bool IsTrace(const std::string& bytes) {
  return bytes.starts_with("0 mode 19\n") && bytes.ends_with(" exit 0\n");
}

struct Output {
  const char* option;
  const char* file_name;
  const char* what;
  const char* starts_with;  // how a complete file begins
};
// The tests loop over this table, but where they branch they ask for --record and take anything
// else to be a trace. A third kind of output needs those branches extended.
constexpr Output kOutputs[] = {
    {"--record", "show.gif", "the recording", "GIF89a"},
    {"--trace", "show.trace", "the trace", "0 mode 19\n"},
};

// With the targets other than kGoodFile the good file still lies in the scratch folder, and it
// must come through unchanged there too.
enum class Target { kGoodFile, kFullDevice, kFolder, kMissingFolder };

struct Case {
  const char* name;
  Target target;
  std::vector<std::string> more_args;
  // How the run is disturbed: the limits are set in the child before the program starts, the
  // signal is sent from outside while it writes.
  enum { kNothing, kFileSizeLimit, kFileSizeLimitKills, kSignal, kDescriptorLimit } fault;
  int exit_code;
  // With null the message is not compared. Both such cases exit with 2, and for that code the test
  // checks that stderr holds one line, whatever it says.
  const char* reason;  // the end of the one line on stderr; null: no line
  int signal_number = 0;
};

// Runs each case with each kind of output in a fresh folder, then checks the exit code, the
// message, the old bytes and the folder's listing. A run ended by a signal is expected to give 128
// plus its number: SIGTERM is 15, so 143.
TEST(OutputFileTest, AFailedOutputSaysWhyAndLeavesTheOldFileAsItWas) {
  const std::vector<Case> cases = {
      {"a full device", Target::kFullDevice, {}, Case::kNothing, 1, "No space left on device"},
      {"a file-size limit", Target::kGoodFile, {}, Case::kFileSizeLimit, 1, "File too large"},
      {"a file-size limit, not ignored",
       Target::kGoodFile,
       {},
       Case::kFileSizeLimitKills,
       128 + SIGXFSZ,
       "File too large"},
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
      {"SIGTERM while writing",
       Target::kGoodFile,
       {},
       Case::kSignal,
       128 + SIGTERM,
       "interrupted by SIGTERM",
       SIGTERM},
      {"SIGINT while writing",
       Target::kGoodFile,
       {},
       Case::kSignal,
       128 + SIGINT,
       "interrupted by SIGINT",
       SIGINT},
      {"SIGHUP while writing",
       Target::kGoodFile,
       {},
       Case::kSignal,
       128 + SIGHUP,
       "interrupted by SIGHUP",
       SIGHUP},
      {"no descriptor left",
       Target::kGoodFile,
       {},
       Case::kDescriptorLimit,
       1,
       "Too many open files"},
  };
  for (const Output& output : kOutputs)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(output.option) + ", " + c.name);
      if (c.fault == Case::kDescriptorLimit && tikholes_test::kUnderSanitizers) {
        // Printed by hand, because GTEST_SKIP would leave the whole test and drop the cases that
        // can still run.
        std::cout << "[  SKIPPED ] " << c.name << ": " << tikholes_test::kNeedsNoSanitizers << "\n";
        continue;
      }
      ScratchDir scratch;
      fs::path good = scratch.path() / output.file_name;
      std::ofstream(good) << kGoodBytes;
      fs::path target = good;
      // /dev/full can be opened for writing, but writes to it fail with ENOSPC, so the error comes
      // from writing and not from opening.
      if (c.target == Target::kFullDevice) target = "/dev/full";
      // The assignment inside the call also makes the folder the target; it is counted in the
      // listing expected below.
      if (c.target == Target::kFolder) fs::create_directory(target = scratch.path() / "folder");
      // The folder "missing" is never made, so no file can be created in it.
      if (c.target == Target::kMissingFolder) target = scratch.path() / "missing" / "show";
      std::vector<std::string> args = {output.option, target.string()};
      // The extra arguments stand behind the output option, so a bad one follows a target that has
      // already been named.
      args.insert(args.end(), c.more_args.begin(), c.more_args.end());
      RunHooks hooks;
      if (c.fault == Case::kFileSizeLimit) hooks.in_child = [] { LimitFileSize(true); };
      if (c.fault == Case::kFileSizeLimitKills) hooks.in_child = [] { LimitFileSize(false); };
      if (c.fault == Case::kDescriptorLimit) hooks.in_child = LimitDescriptors;
      if (c.fault == Case::kSignal)
        hooks.while_running = [&](int pid) {
          SignalWhileWriting(scratch.path(), pid, c.signal_number);
        };

      auto run = RunProgramWith(args, hooks);

      EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
      if (c.reason != nullptr) {
        // The whole of stderr is compared, so a second line fails as well. For a trace it reads
        // "tikholes: cannot write the trace '<target>': File too large".
        EXPECT_EQ(run.err, "tikholes: cannot write " + std::string(output.what) + " '" +
                               target.string() + "': " + c.reason + "\n");
      }
      if (c.exit_code == 2) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
      }
      EXPECT_TRUE(Contents(good) == kGoodBytes) << "the old file was changed";
      std::vector<std::string> left = {output.file_name};
      // "folder" sorts before "show.gif" and "show.trace", so inserting it in front keeps the list
      // in the order FolderEntries() gives.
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
    // Mode 0600 differs from the 0644 a new file gets under the usual umask, so a replacement that
    // did not take over the old mode would show below.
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
  // The third argument is the path that standard output is opened on. The message expected here
  // names the stream, with no path in quotes.
  auto run = RunProgram({"--trace", "-"}, "", "/dev/full");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "tikholes: cannot write the trace to standard output: No space left on device\n");
}

// --- Outputs that are what they say ---

// The one line a whole run's recording ends with on stderr.
bool SaysAWholeRun(const std::string& err, const std::string& name) {
  // The length of the show is fixed here: "show.gif: 181.4 s, " must open the line, while the rest
  // after the comma is left free. A change to the show's length has to be carried over to this
  // text.
  return err.starts_with(name + ": 181.4 s, ") && std::count(err.begin(), err.end(), '\n') == 1;
}

// Whether the test may make a private mount namespace (as root, or where
// user namespaces allow it): tried in a child of its own.
bool CanMountPrivately() {
  // A child is used because unshare and the mounts would otherwise stay with the test process. It
  // leaves by _exit, so the test program's exit handlers do not run twice.
  pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tikholes-test", "/mnt", "tmpfs", 0, "size=1m") == 0
                ? 0
                : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In the child: /dev a fresh tmpfs of its own, in which /dev/stdout is the
// kernel's usual link to /proc/self/fd/1 (and /dev/null a device again).
void PrivateDevWithStdoutLink() {
  // The order matters: first a namespace of its own, then private propagation, and only then the
  // mount. Without the second step the new /dev could spread to the machine's own mounts. Codes
  // 120 and 121 mark a failed set-up.
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tikholes-test", "/dev", "tmpfs", 0, "mode=755") != 0)
    ::_exit(120);
  ::mknod("/dev/null", S_IFCHR | 0666, ::makedev(1, 3));
  // /proc/self is resolved by whoever opens the link, so after exec it leads to the program's own
  // standard output.
  if (::symlink("/proc/self/fd/1", "/dev/stdout") != 0) ::_exit(121);
}

// In the two standard output cases the bytes must reach the file opened as descriptor 1; in the
// other two, the file in "elsewhere". The link itself must still be a link afterwards.
TEST(OutputFileTest, ALinkIsWrittenThroughToWhatItPointsAt) {
  struct LinkCase {
    const char* what;
    enum { kStdoutLink, kDevStdout, kLinkToAFileElsewhere, kDanglingLink } link;
  };
  const LinkCase cases[] = {
      {"a link of its own to /proc/self/fd/1, standard output a file", LinkCase::kStdoutLink},
      {"/dev/stdout, standard output a file", LinkCase::kDevStdout},
      {"a link to a file in another folder", LinkCase::kLinkToAFileElsewhere},
      {"a link to a file still to be made", LinkCase::kDanglingLink},
  };
  const bool private_mounts = CanMountPrivately();
  for (const Output& output : kOutputs)
    for (const LinkCase& c : cases) {
      SCOPED_TRACE(std::string(output.option) + ", " + c.what);
      if (c.link == LinkCase::kDevStdout && !private_mounts) {
        std::cout << "[  SKIPPED ] " << c.what
                  << ": needs a private mount namespace (unshare -m, as root)\n";
        continue;
      }
      ScratchDir scratch;
      const fs::path elsewhere = scratch.path() / "elsewhere";
      fs::create_directory(elsewhere);
      fs::path link = scratch.path() / "link";
      fs::path file = elsewhere / output.file_name;  // what the link leads to
      std::string stdout_path;
      RunHooks hooks;
      if (c.link == LinkCase::kStdoutLink || c.link == LinkCase::kDevStdout) {
        // The file moves up beside the link, so "elsewhere" stays empty in these cases; the count
        // of 0 at the end relies on that.
        file = scratch.path() / output.file_name;
        stdout_path = file.string();
      }
      // A dangling link gets no old file, so the run has to create it; the folder it belongs in
      // does exist.
      if (c.link != LinkCase::kDanglingLink) std::ofstream(file) << kGoodBytes;
      if (c.link == LinkCase::kDevStdout) {
        link = "/dev/stdout";
        hooks.in_child = PrivateDevWithStdoutLink;
      } else {
        fs::create_symlink(c.link == LinkCase::kStdoutLink ? fs::path("/proc/self/fd/1") : file,
                           link);
      }

      auto run = RunProgramWith({output.option, link.string()}, hooks, "", stdout_path);

      EXPECT_EQ(run.exit_code, 0) << run.err;
      // The option is a C string, so one side is made a std::string; a plain == would compare
      // pointers.
      if (output.option == std::string("--record")) {
        // The summary goes by the name given on the command line and not by what the link leads
        // to: "link: 181.4 s, " or "stdout: 181.4 s, ".
        EXPECT_TRUE(SaysAWholeRun(run.err, link.filename().string())) << run.err;
        EXPECT_TRUE(IsGif(Contents(file))) << "not the recording";
      } else {
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(IsTrace(Contents(file))) << "not the trace";
      }
      // The /dev/stdout link was made in the child's own mount namespace and is out of the test's
      // reach, so there is nothing to look at here.
      if (c.link != LinkCase::kDevStdout) {
        EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced";
        std::vector<std::string> here = {"elsewhere", "link"};
        if (!stdout_path.empty()) here.push_back(output.file_name);
        std::sort(here.begin(), here.end());
        EXPECT_EQ(FolderEntries(scratch.path()), here);
        // Exactly one entry also shows that no temporary file was left in the folder the link
        // leads to.
        EXPECT_EQ(FolderEntries(elsewhere).size(), stdout_path.empty() ? 1u : 0u);
      }
    }
}

TEST(OutputFileTest, NothingButTheRecordingGoesIntoItsStream) {
  struct StreamCase {
    const char* what;
    const char* option;
    const char* target;
    bool terminal;  // standard output a terminal, else a pipe
    int exit_code;
    const char* err;  // all of stderr, null: the one summary line
  };
  const StreamCase cases[] = {
      {"--record - into a pipe", "--record", "-", false, 0, nullptr},
      {"--record /dev/stdout into a pipe", "--record", "/dev/stdout", false, 0, nullptr},
      {"--trace /dev/stdout into a pipe", "--trace", "/dev/stdout", false, 0, ""},
      {"--record - on a terminal", "--record", "-", true, 1,
       "tikholes: cannot write the recording to standard output: it is a terminal; a recording "
       "goes to a file or a pipe\n"},
      {"--record /dev/stdout on a terminal", "--record", "/dev/stdout", true, 1,
       "tikholes: cannot write the recording '/dev/stdout': it is a terminal; a recording goes "
       "to a file or a pipe\n"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    int master = -1, slave = -1;
    std::string terminal;
    if (c.terminal) {
      ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      // Standard output is given as a path, so the terminal is passed by the name of its slave
      // end, which the test keeps open meanwhile.
      terminal = ::ttyname(slave);
    }
    auto run = RunProgram({c.option, c.target}, "", terminal);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.err != nullptr) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_TRUE(SaysAWholeRun(run.err, fs::path(c.target).filename().string())) << run.err;
    }
    if (c.terminal) {
      // Nothing reached the terminal.
      pollfd p{master, POLLIN, 0};
      // The run has ended, so no waiting is needed. The slave must still be open here: once its
      // last holder closes it, poll reports a hang-up and returns 1 even if nothing was written.
      EXPECT_EQ(::poll(&p, 1, 0), 0);
      ::close(master);
      ::close(slave);
    } else if (c.option == std::string("--record")) {
      EXPECT_TRUE(IsGif(run.out)) << "more than a GIF on standard output";
      // IsGif() looks at the two ends only; this search finds sign-off text that slipped in
      // between them.
      EXPECT_EQ(run.out.find("Кстати"), std::string::npos) << "the sign-off is in the GIF";
    } else {
      EXPECT_TRUE(IsTrace(run.out));
      EXPECT_EQ(run.out.find("Кстати"), std::string::npos) << "the sign-off is in the trace";
    }
  }
}

TEST(OutputFileTest, AClosedOrFullStandardOutputCostsNoRecording) {
  struct StdoutCase {
    const char* what;
    bool closed;  // else /dev/full
    const char* err_first;
  };
  const StdoutCase cases[] = {
      {"standard output closed", true, ""},
      // A recording or a trace to a file writes nothing there (its console
      // lines are in it: platform/presenter.h), so has nothing to say.
      {"standard output on a full device", false, ""},
  };
  for (const Output& output : kOutputs)
    for (const StdoutCase& c : cases) {
      SCOPED_TRACE(std::string(output.option) + ", " + c.what);
      ScratchDir scratch;
      fs::path good = scratch.path() / output.file_name;
      std::ofstream(good) << kGoodBytes;
      RunHooks hooks;
      // A newly opened file takes the lowest free number. With 1 closed that can be the recording
      // itself, and anything printed to standard output would then land in it.
      if (c.closed) hooks.in_child = [] { ::close(STDOUT_FILENO); };
      auto run =
          RunProgramWith({output.option, good.string()}, hooks, "", c.closed ? "" : "/dev/full");
      EXPECT_EQ(run.exit_code, 0) << run.err;
      // An ASSERT, because substr() below throws if stderr is shorter than the expected beginning.
      ASSERT_TRUE(run.err.starts_with(c.err_first)) << run.err;
      const std::string rest = run.err.substr(std::string_view(c.err_first).size());
      if (output.option == std::string("--record")) {
        EXPECT_TRUE(SaysAWholeRun(rest, output.file_name)) << run.err;
        EXPECT_TRUE(IsGif(Contents(good)));
      } else {
        EXPECT_EQ(rest, "");
        EXPECT_TRUE(IsTrace(Contents(good)));
      }
      EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{output.file_name});
    }
}

// A name as long as a name may be (255 bytes), less the ending's room;
// and a path of 4,090 bytes.
TEST(OutputFileTest, TheLongestNamesAndPathsAreWritten) {
  for (const Output& output : kOutputs) {
    SCOPED_TRACE(output.option);
    ScratchDir scratch;
    const std::string ending = fs::path(output.file_name).extension().string();
    // The name comes to 250 bytes: 246 letters and ".gif", or 244 and ".trace". A temporary name
    // made by adding a dot, the process id and "-0.tmp" to it would pass the limit of 255.
    const fs::path long_name = scratch.path() / (std::string(250 - ending.size(), 'n') + ending);
    fs::path deep = scratch.path();
    while (deep.string().size() < 4090 - 250) deep /= std::string(200, 'd');
    fs::create_directories(deep);
    // Folders of 201 bytes, slash included, were added until the path had at least 3,840 bytes, so
    // it now has 3,840 to 4,040. At 4,040 with ".gif" this gives 4090 - 4040 - 1 - 4 = 45 letters;
    // the count cannot fall below zero.
    const std::string last = std::string(4090 - deep.string().size() - 1 - ending.size(), 'p');
    const fs::path long_path = deep / (last + ending);
    ASSERT_EQ(long_path.string().size(), 4090u);
    for (const fs::path& target : {long_name, long_path}) {
      SCOPED_TRACE(std::to_string(target.filename().string().size()) + "-byte name, " +
                   std::to_string(target.string().size()) + "-byte path");
      std::ofstream(target) << kGoodBytes;
      auto run = RunProgram({output.option, target.string()});
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(Contents(target).rfind(output.starts_with, 0), 0u);
      EXPECT_EQ(FolderEntries(target.parent_path()).size(),
                target == long_name ? 2u : 1u);  // beside the deep folders, in them
    }
  }
}

// What a run killed outright (SIGKILL, a power cut) left beside its target
// is removed by the next run that writes there; what a live run writes, or
// another's, stays.
TEST(OutputFileTest, ARunKilledOutrightLeavesNothingForLong) {
  ScratchDir scratch;
  const fs::path good = scratch.path() / "show.gif";
  std::ofstream(good) << kGoodBytes;
  RunHooks kill_when_writing;
  int killed = 0;
  kill_when_writing.while_running = [&](int pid) {
    // The process id is kept because the name of the leftover file contains it.
    killed = pid;
    SignalWhileWriting(scratch.path(), pid, SIGKILL);
  };
  auto run = RunProgramWith({"--record", good.string()}, kill_when_writing);
  // SIGKILL cannot be caught, so the program has no chance to tidy up. The rest of the test needs
  // that leftover, hence ASSERT.
  ASSERT_EQ(run.exit_code, 128 + SIGKILL);
  const std::string left = ".show.gif." + std::to_string(killed) + "-0.tmp";
  ASSERT_EQ(FolderEntries(scratch.path()), (std::vector<std::string>{left, "show.gif"}));
  // A frames folder left the same way; and one a live run holds (this
  // test's own, locked as a run locks its new file).
  const fs::path left_folder = scratch.path() / (".frames." + std::to_string(killed) + "-0.tmp");
  fs::create_directory(left_folder);
  std::ofstream(left_folder / "frame-00001.png") << "half a run";
  // This name carries the id of a process that is alive, the test itself, and the file is locked
  // below, so it looks like the work of a run in progress.
  const std::string live = ".other.gif." + std::to_string(::getpid()) + "-0.tmp";
  int live_fd = ::open((scratch.path() / live).c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(live_fd, 0);
  // The lock lasts as long as the descriptor is open, so the descriptor is closed only after the
  // checks.
  ASSERT_EQ(::flock(live_fd, LOCK_EX), 0);

  // The next run writes a trace, not a recording: leftovers of the other kinds of output in the
  // same folder must go too.
  run = RunProgram({"--trace", (scratch.path() / "show.trace").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(FolderEntries(scratch.path()),
            (std::vector<std::string>{live, "show.gif", "show.trace"}));
  EXPECT_TRUE(Contents(good) == kGoodBytes);
  ::close(live_fd);
}

// --- Frames: one whole set, never two mixed ---

// An earlier run's set of count frames and its list, as files that say so.
void MakeOldFrameSet(const fs::path& folder, int count) {
  fs::create_directory(folder);
  // The list is flushed when the function returns, so a caller that then reads the folder sees it
  // whole.
  std::ofstream list(folder / "frames.txt");
  for (int i = 1; i <= count; ++i) {
    char name[32];
    // Numbers start at 1 and are padded to five digits, which gives list lines such as
    // "frame-00001.png 1000 1000".
    std::snprintf(name, sizeof name, "frame-%05d.png", i);
    std::ofstream(folder / name) << "old frame " << i;
    list << name << " " << i * 1000 << " 1000\n";
  }
}

// Maps each name to its bytes, so comparing two of these maps finds an added, a missing and a
// changed file alike.
std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = Contents(e.path());
  return files;
}

TEST(OutputFileTest, FramesAreOneWholeSetOrTheOldSetAsItWas) {
  struct FramesCase {
    const char* what;
    enum { kNothing, kFileSizeLimit, kTerminate, kOtherFile } fault;
    int exit_code;
    const char* line_start;  // of the one line on stderr
    const char* line_end;
  };
  const FramesCase cases[] = {
      {"a shorter run over a longer one's frames", FramesCase::kNothing, 0, "frames/: 5.4 s, ",
       " KB\n"},
      {"a file-size limit at a photograph", FramesCase::kFileSizeLimit, 1,
       "tikholes: cannot write the frame '", ".png': File too large\n"},
      {"SIGTERM while writing", FramesCase::kTerminate, 128 + SIGTERM,
       "tikholes: cannot write the frames '", "frames': interrupted by SIGTERM\n"},
      {"a folder with a file of the user's", FramesCase::kOtherFile, 1,
       "tikholes: cannot write the frames '",
       "frames': it holds 'notes.txt', which is not one of the frames; name a new folder or one "
       "of an earlier set\n"},
  };
  for (const FramesCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path folder = scratch.path() / "frames";
    MakeOldFrameSet(folder, 100);
    if (c.fault == FramesCase::kOtherFile) std::ofstream(folder / "notes.txt") << "mine";
    // Taken after notes.txt is added, so the user's file is part of what must stay as it was.
    const auto old_set = FolderContents(folder);
    RunHooks hooks;
    // The limit holds for each file and not for their sum, so the run gets as far as the first
    // file larger than 20,000 bytes.
    if (c.fault == FramesCase::kFileSizeLimit) hooks.in_child = [] { LimitFileSize(true, 20'000); };
    // The folder watched is the parent, because the new set grows in a dot folder beside the
    // target and not inside it.
    if (c.fault == FramesCase::kTerminate)
      hooks.while_running = [&](int pid) { SignalWhileWriting(scratch.path(), pid, SIGTERM); };
    std::vector<std::string> args = {"--frames", folder.string()};
    // The key ends the show early, at 5.4 s by the expected summary, so the new set has fewer
    // frames than the old one's 100.
    if (c.fault == FramesCase::kNothing) args.insert(args.end(), {"--keys", "10=esc"});

    auto run = RunProgramWith(args, hooks);

    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_TRUE(run.err.starts_with(c.line_start) && run.err.ends_with(c.line_end) &&
                std::count(run.err.begin(), run.err.end(), '\n') == 1)
        << run.err;
    EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"frames"});
    const auto now = FolderContents(folder);
    if (c.fault != FramesCase::kNothing) {
      EXPECT_TRUE(now == old_set) << "the old set was changed";
      continue;
    }
    // The new set alone: every frame its list names, and nothing else.
    std::istringstream list(now.at("frames.txt"));
    std::set<std::string> listed = {"frames.txt"};
    // Keeps the part before the first space: "frame-00001.png 1000 1000" becomes
    // "frame-00001.png".
    for (std::string line; std::getline(list, line);) listed.insert(line.substr(0, line.find(' ')));
    std::set<std::string> present;
    for (const auto& [name, bytes] : now) {
      present.insert(name);
      if (name != "frames.txt") {
        // The old frames begin with "old frame", so one that survived under a listed name fails
        // here.
        EXPECT_TRUE(bytes.starts_with("\x89PNG")) << name;
      }
    }
    EXPECT_EQ(present, listed);
    // At most 98 frames and the list, so the new set really is shorter than the old. With 100
    // frames or more it would overwrite each old name, and leftovers could not show.
    EXPECT_LT(present.size(), 100u);
  }
}

// --- Out of memory ---

// The address space the program takes once it has started, in KiB: a run
// on the real clock that waits for input is looked at from outside.
long StartedProgramKiB() {
  // The test keeps the write end open until the program is killed. Closing it earlier would give
  // the program an end of file in place of a wait for input.
  int input[2];
  if (::pipe(input) != 0) return 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(input[0], 0);
    ::close(input[1]);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    if (::chdir(TIKHOLES_PICTURES) != 0) ::_exit(126);
    ::execl(TIKHOLES_BINARY, TIKHOLES_BINARY, "--headless", nullptr);
    ::_exit(127);
  }
  ::close(input[0]);
  // Its size once it has stayed the same for half a second.
  long kib = 0;
  auto steady_since = std::chrono::steady_clock::now();
  const auto give_up = steady_since + std::chrono::seconds(20);
  // Goes on until a size has been seen and has not changed for half a second, or until 20 seconds
  // are over. If the program never starts the result stays 0, which the caller rejects.
  while (std::chrono::steady_clock::now() < give_up &&
         (kib == 0 ||
          std::chrono::steady_clock::now() - steady_since < std::chrono::milliseconds(500))) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // Until exec the child is still a copy of the test program, and its size would mislead. The
    // Name line comes before VmSize in the status file, so the flag is set in time.
    bool ours = false;
    for (std::string line; std::getline(status, line);) {
      if (line == "Name:\ttikholes") ours = true;
      if (ours && line.starts_with("VmSize:")) {
        // Skips the 7 characters of "VmSize:"; stol passes over the blanks and stops before " kB".
        long now = std::stol(line.substr(7));
        if (now != kib) steady_since = std::chrono::steady_clock::now();
        kib = now;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(input[1]);
  return kib;
}

TEST(OutputFileTest, RunningOutOfMemoryIsOneLineAndTheOldFileAsItWas) {
  // AddressSanitizer, for one, reserves a vast address space at the start, so a limit on it would
  // not measure the program's own needs.
  if (tikholes_test::kUnderSanitizers) GTEST_SKIP() << tikholes_test::kNeedsNoSanitizers;
  const long started_kib = StartedProgramKiB();
  ASSERT_GT(started_kib, 0);
  ScratchDir scratch;
  const fs::path good = scratch.path() / "show.gif";
  std::ofstream(good) << kGoodBytes;
  // Room to start, not to record 1600 x 1200 (as ulimit -v).
  RunHooks hooks;
  hooks.in_child = [started_kib] {
    // Leaves 4 MiB above the measured size: 200,000 KiB would give 204,096 * 1024 = 208,994,304
    // bytes. One 1600 x 1200 picture at four bytes a pixel already takes 7,680,000 bytes.
    rlim_t bytes = static_cast<rlim_t>(started_kib + 4096) * 1024;
    rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  };
  auto run = RunProgramWith({"--record", good.string(), "--record-size", "1600x1200"}, hooks);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  // Only the end of stderr is compared here, so other output may come before the message.
  EXPECT_TRUE(run.err.ends_with("tikholes: cannot write the recording '" + good.string() +
                                "': out of memory\n"))
      << run.err;
  EXPECT_TRUE(Contents(good) == kGoodBytes);
  // No temporary file may stay behind, even when memory ran out while recording.
  EXPECT_EQ(FolderEntries(scratch.path()), std::vector<std::string>{"show.gif"});
}

}  // namespace
