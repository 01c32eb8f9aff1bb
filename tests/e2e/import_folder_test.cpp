// SPDX-License-Identifier: GPL-3.0-or-later
// tikholes import changes a picture folder all at once: whatever stops it (a
// full disk, a bad photo, SIGINT or SIGKILL at any step on the disk), the
// folder holds the whole old set or the whole new one, and the next run just
// works; twenty imports into one folder at once lose none of their names;
// and the show's own installed pictures are left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/pictures_dir.h"
#include "tests/support/crew_turn.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace tikholes_test;

// A small photo: a gradient of the given hue with a lighter disc.
void WritePhoto(const fs::path& path, int seed) {
  constexpr int kW = 240, kH = 180;
  std::vector<uint8_t> px(std::size_t{kW} * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &px[(std::size_t(y) * kW + x) * 3];
      const bool disc = std::hypot(x - 60 - seed * 5, y - 90) < 40;
      p[0] = static_cast<uint8_t>((seed * 53 + x) % 256);
      p[1] = static_cast<uint8_t>((seed * 97 + y) % 256);
      p[2] = static_cast<uint8_t>(disc ? 250 : (seed * 31) % 256);
    }
  VipsImage* img = vips_image_new_from_memory(px.data(), px.size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(vips_pngsave(img, path.c_str(), nullptr), 0);
  g_object_unref(img);
}

class Vips : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(VIPS_INIT("import_folder_test"), 0); }
};
const auto* const kVips = ::testing::AddGlobalTestEnvironment(new Vips);

// The picture set of a folder: the eighteen pictures and crew.txt.
using Set = std::map<std::string, std::string>;
Set PictureSet(const fs::path& dir) {
  Set set;
  const char* names[] = {"tobrek", "melvist", "gorvint", "helmur", "orvel", "bulvex",
                         "quiro",  "zemfal",  "936",     "836",    "736",   "636",
                         "536",    "436",     "336",     "236",    "136",   "036"};
  for (const char* n : names)
    if (fs::exists(dir / (std::string(n) + ".pcx")))
      set[std::string(n) + ".pcx"] = ReadFile(dir / (std::string(n) + ".pcx"));
  if (fs::exists(dir / "crew.txt")) set["crew.txt"] = ReadFile(dir / "crew.txt");
  return set;
}

// What is beside the folder that is not the folder: a stopped run's leftover.
std::vector<std::string> Beside(const fs::path& dir) {
  std::vector<std::string> others;
  for (const auto& e : fs::directory_iterator(dir.parent_path()))
    if (e.path().filename() != dir.filename() && e.path().filename().string().starts_with("."))
      others.push_back(e.path().filename().string());
  return others;
}

ProgramRun Import(const std::vector<std::string>& args, const fs::path& cwd,
                  const RunHooks& hooks = {}) {
  std::vector<std::string> all = {"import"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgramWith(all, hooks, cwd.string());
}

// Waits, with a deadline, until the process has stopped (true) or ended
// (false); either way it is left to be reaped by its runner.
bool StoppedOrEnded(int pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < until) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) ==
            0 &&
        info.si_pid == pid)
      return info.si_code == CLD_STOPPED;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ADD_FAILURE() << "the import neither stopped nor ended";
  ::kill(pid, SIGKILL);
  return false;
}

// ------------------------------------------------------------ signals

// A folder with a set of its own (a traveller named), a file and a folder
// of the user's; and an import that replaces the traveller and the name
// (with a box given, which is quicker to cut). It is stopped before each of its steps on the disk
// in turn, by SIGINT and by SIGKILL: each time the folder holds one whole set, and a run after it
// gives the new set with nothing of the user's lost.
TEST(ImportFolderTest, StoppedAtAnyStepTheFolderHoldsOneWholeSetAndTheNextRunWorks) {
  ScratchDir scratch;
  const fs::path a = scratch.path() / "a.png", b = scratch.path() / "b.png";
  WritePhoto(a, 1);
  WritePhoto(b, 2);
  const fs::path old_dir = scratch.path() / "old";
  ASSERT_EQ(Import({"--into", old_dir.string(), "--as", "melvist", "--name", "Вася", "--crop",
                    "0,0,120,180", a.string()},
                   scratch.path())
                .exit_code,
            0);
  WriteFile(old_dir / "notes.txt", "our trip\n");
  fs::create_directories(old_dir / "raw");
  WriteFile(old_dir / "raw/photo.jpg", "not really\n");
  const Set old_set = PictureSet(old_dir);
  const std::vector<std::string> again = {"--force", "--as",   "melvist",     "--name",
                                          "Петя",    "--crop", "0,0,120,180", b.string()};
  const fs::path new_dir = scratch.path() / "new";
  fs::copy(old_dir, new_dir, fs::copy_options::recursive);
  std::vector<std::string> args = {"--into", new_dir.string()};
  args.insert(args.end(), again.begin(), again.end());
  ASSERT_EQ(Import(args, scratch.path()).exit_code, 0);
  const Set new_set = PictureSet(new_dir);
  ASSERT_NE(old_set, new_set);

  int steps = 0;
  for (int sig : {SIGINT, SIGKILL}) {
    for (int at = 1;; ++at) {
      SCOPED_TRACE(std::string(sig == SIGINT ? "SIGINT" : "SIGKILL") + " before step " +
                   std::to_string(at));
      const fs::path dir = scratch.path() / "trip";
      fs::remove_all(dir);
      fs::copy(old_dir, dir, fs::copy_options::recursive);
      bool stopped = false;
      RunHooks hooks;
      hooks.in_child = [at] {
        ::setenv("LD_PRELOAD", TIKHOLES_STOP_SHIM, 1);
        ::setenv("TIKHOLES_TEST_STOP_AT", std::to_string(at).c_str(), 1);
        ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
      };
      hooks.while_running = [&](int pid) {
        stopped = StoppedOrEnded(pid);
        if (!stopped) return;
        ::kill(pid, sig);
        if (sig != SIGKILL) ::kill(pid, SIGCONT);
      };
      std::vector<std::string> run_args = {"--into", dir.string()};
      run_args.insert(run_args.end(), again.begin(), again.end());
      const ProgramRun run = Import(run_args, scratch.path(), hooks);
      if (!stopped) {
        // Past the last step: the run was not stopped at all.
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(PictureSet(dir), new_set);
        steps = std::max(steps, at - 1);
        break;
      }
      const Set now = PictureSet(dir);
      EXPECT_TRUE(now == old_set || now == new_set) << "a mixture of two sets";
      if (sig == SIGINT) {
        EXPECT_TRUE(run.exit_code == 130 || (run.exit_code == 0 && now == new_set))
            << run.exit_code << " " << run.err;
        if (run.exit_code == 130) {
          EXPECT_EQ(now, old_set);
          EXPECT_EQ(Beside(dir), std::vector<std::string>{}) << "Ctrl+C leaves nothing behind";
        }
      }
      // The next run just works, and nothing of the user's is lost.
      const ProgramRun next = Import(run_args, scratch.path());
      ASSERT_EQ(next.exit_code, 0) << next.err;
      EXPECT_EQ(PictureSet(dir), new_set);
      EXPECT_EQ(ReadFile(dir / "notes.txt"), "our trip\n");
      EXPECT_EQ(ReadFile(dir / "raw/photo.jpg"), "not really\n");
      EXPECT_EQ(Beside(dir), std::vector<std::string>{});
      ASSERT_LT(at, 200) << "the import never got past its steps";
    }
  }
  std::cout << "steps on the disk: " << steps << "\n";
  EXPECT_GE(steps, 20) << "links, files, syncs, the swap and the move";
}

// A folder given through a symbolic link: the folder it names is the one
// replaced, and the link stays.
TEST(ImportFolderTest, AFolderGivenByALinkIsTheOneChanged) {
  ScratchDir scratch;
  const fs::path photo = scratch.path() / "a.png";
  WritePhoto(photo, 5);
  fs::create_directories(scratch.path() / "real");
  WriteFile(scratch.path() / "real/notes.txt", "ours\n");
  fs::create_directories(scratch.path() / "elsewhere");
  fs::create_directory_symlink("../real", scratch.path() / "elsewhere/link");
  const ProgramRun run = Import({"--into", (scratch.path() / "elsewhere/link").string(), "--as",
                                 "quiro", "--crop", "0,0,120,180", photo.string()},
                                scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(scratch.path() / "elsewhere/link"));
  EXPECT_EQ(PictureSet(scratch.path() / "real").size(), 18u);
  EXPECT_EQ(ReadFile(scratch.path() / "real/notes.txt"), "ours\n");
  EXPECT_EQ(Beside(scratch.path() / "real"), std::vector<std::string>{});
}

// ------------------------------------------------------------ a bad photo

TEST(ImportFolderTest, ABadPhotoAmongEightWithForceChangesNothing) {
  ScratchDir scratch;
  std::vector<std::string> first = {"--into", (scratch.path() / "trip").string()};
  std::vector<std::string> second = first;
  second.push_back("--force");
  for (int i = 0; i < 8; ++i) {
    const fs::path p = scratch.path() / ("p" + std::to_string(i) + ".png");
    WritePhoto(p, i);
    first.push_back(p.string());
    if (i == 4) {
      const fs::path bad = scratch.path() / "bad.png";
      WriteFile(bad, ReadFile(p).substr(0, 300));
      second.push_back(bad.string());
    } else {
      second.push_back(p.string());
    }
  }
  ASSERT_EQ(Import(first, scratch.path()).exit_code, 0);
  const Set before = PictureSet(scratch.path() / "trip");
  const ProgramRun run = Import(second, scratch.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("bad.png: cannot be read as a picture"), std::string::npos) << run.err;
  EXPECT_EQ(PictureSet(scratch.path() / "trip"), before);
  EXPECT_EQ(Beside(scratch.path() / "trip"), std::vector<std::string>{});
}

// ------------------------------------------------------------ a full disk

// A small file system of its own (tmpfs, which needs root to mount).
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + std::string(size)).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool Grow(const char* size) {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT,
                   ("size=" + std::string(size)).c_str()) == 0;
  }

 private:
  fs::path at_;
  bool mounted_ = false;
};

TEST(ImportFolderTest, AFullDiskLeavesTheFolderAsItWasAndTheNextRunWorks) {
  ScratchDir scratch;
  SmallDisk disk(scratch.path() / "disk", "150k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  std::vector<std::string> photos;
  for (int i = 0; i < 8; ++i) {
    const fs::path p = scratch.path() / ("p" + std::to_string(i) + ".png");
    WritePhoto(p, i);
    photos.push_back(p.string());
  }
  const fs::path dir = scratch.path() / "disk/trip";
  std::vector<std::string> args = {"--into", dir.string(), "--name", "Вася"};
  args.insert(args.end(), photos.begin(), photos.end());

  // A new folder that does not fit: no folder, and nothing beside it.
  ProgramRun run = Import(args, scratch.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("is as it was"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(fs::is_empty(scratch.path() / "disk"), true);

  // Room for one set, not for two: a second import with --force fails
  // whole, and the first set stays.
  ASSERT_TRUE(disk.Grow("400k"));
  run = Import(args, scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Set first = PictureSet(dir);
  EXPECT_EQ(first.size(), 19u);
  args[3] = "Петя";
  args.insert(args.begin() + 2, "--force");
  std::reverse(args.end() - 8, args.end());
  run = Import(args, scratch.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_EQ(PictureSet(dir), first);
  EXPECT_EQ(Beside(dir), std::vector<std::string>{});

  // With room, the same command just works.
  ASSERT_TRUE(disk.Grow("1m"));
  run = Import(args, scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(PictureSet(dir), first);
  EXPECT_NE(ReadFile(dir / "crew.txt").find("tobrek = Петя"), std::string::npos);
}

// ------------------------------------------------------------ at the same time

// Twenty imports into one new folder at once, each a traveller of its own
// photo and name (three or two for each traveller): each traveller ends
// with the picture and the name of one and the same import, and no picture
// is one of the show's own.
TEST(ImportFolderTest, TwentyImportsAtOnceLoseNoName) {
  ScratchDir scratch;
  const char* travellers[] = {"tobrek", "melvist", "gorvint", "helmur",
                              "orvel",  "bulvex",  "quiro",   "zemfal"};
  constexpr int kImports = 20;
  std::vector<std::string> photos, names, alone(kImports);
  for (int i = 0; i < kImports; ++i) {
    const std::string n = std::to_string(i);
    photos.push_back((scratch.path() / "p").string() + n + ".png");
    WritePhoto(photos.back(), i);
    names.push_back(std::string("Имя ").append(n));
  }
  // What each import makes on its own.
  for (int i = 0; i < kImports; ++i) {
    const fs::path dir = scratch.path() / ("alone" + std::to_string(i));
    ASSERT_EQ(Import({"--into", dir.string(), "--as", travellers[i % 8], "--crop", "0,0,120,180",
                      photos[std::size_t(i)]},
                     scratch.path())
                  .exit_code,
              0);
    alone[std::size_t(i)] = ReadFile(dir / (std::string(travellers[i % 8]) + ".pcx"));
  }
  const fs::path dir = scratch.path() / "together/trip";
  fs::create_directories(dir.parent_path());
  std::vector<std::thread> runs;
  std::array<int, kImports> codes{};
  std::array<std::string, kImports> errors;
  for (int i = 0; i < kImports; ++i)
    runs.emplace_back([&, i] {
      const ProgramRun run =
          Import({"--into", dir.string(), "--as", travellers[i % 8], "--force", "--name",
                  names[std::size_t(i)], "--crop", "0,0,120,180", photos[std::size_t(i)]},
                 scratch.path());
      codes[std::size_t(i)] = run.exit_code;
      errors[std::size_t(i)] = run.err;
    });
  for (std::thread& t : runs) t.join();
  for (int i = 0; i < kImports; ++i) EXPECT_EQ(codes[std::size_t(i)], 0) << errors[std::size_t(i)];

  const std::string crew = ReadFile(dir / "crew.txt");
  for (int t = 0; t < 8; ++t) {
    SCOPED_TRACE(travellers[t]);
    const std::string picture = ReadFile(dir / (std::string(travellers[t]) + ".pcx"));
    int made_by = -1;
    for (int i = t; i < kImports; i += 8)
      if (alone[std::size_t(i)] == picture) made_by = i;
    ASSERT_GE(made_by, 0) << "the picture is none of the imports' for this traveller"
                          << (picture == ReadFile(fs::path(TIKHOLES_PICTURES) /
                                                  (std::string(travellers[t]) + ".pcx"))
                                  ? ": it is the show's own"
                                  : "")
                          << "\n"
                          << crew;
    EXPECT_NE(crew.find(std::string(travellers[t]) + " = " + names[std::size_t(made_by)] + "\n"),
              std::string::npos)
        << crew;
  }
  EXPECT_EQ(Beside(dir), std::vector<std::string>{});
}

// ------------------------------------------------------------ the show's own

// The import program installed with its pictures beside it: the installed
// folder is not written, whatever --from says, unless it is asked for.
TEST(ImportFolderTest, TheInstalledPicturesAreLeftAloneUnlessAskedFor) {
  ScratchDir scratch;
  const fs::path program = scratch.path() / "games/tikholes-import";
  fs::create_directories(program.parent_path());
  fs::copy_file(fs::path(TIKHOLES_BINARY).parent_path() / "tikholes-import", program);
  const fs::path installed = platform::InstalledPicturesFolder(program);
  CopyBuiltPictures(installed);
  CopyBuiltPictures(scratch.path() / "copy");
  const fs::path photo = scratch.path() / "x.png";
  WritePhoto(photo, 3);
  const Set before = PictureSet(installed);
  ASSERT_EQ(before.size(), 18u);

  const std::vector<std::vector<std::string>> refused = {
      {"--into", installed.string(), "--as", "tobrek", photo.string()},
      {"--into", installed.string(), "--from", (scratch.path() / "copy").string(), "--as", "tobrek",
       photo.string()},
      {"--into", installed.string(), "--from", (scratch.path() / "copy").string(), "--as", "tobrek",
       "--force", photo.string()},
  };
  for (const auto& args : refused) {
    const ProgramRun run = RunTool(program.string(), args);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    EXPECT_NE(run.err.find("is the show's own picture folder"), std::string::npos) << run.err;
    EXPECT_EQ(PictureSet(installed), before);
  }
  const ProgramRun asked =
      RunTool(program.string(), {"--into", installed.string(), "--overwrite-show-pictures", "--as",
                                 "tobrek", photo.string()});
  ASSERT_EQ(asked.exit_code, 0) << asked.err;
  Set after = PictureSet(installed);
  EXPECT_NE(after["tobrek.pcx"], before.at("tobrek.pcx"));
  after["tobrek.pcx"] = before.at("tobrek.pcx");
  EXPECT_EQ(after, before) << "only the picture asked for changes";
}

}  // namespace
