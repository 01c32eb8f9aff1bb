// SPDX-License-Identifier: GPL-3.0-or-later
// Where the pictures are read from, and what is said when some are missing.
#include "platform/pictures_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/runtime.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// The wanted pictures for each lookup. Their order matters to Folder, which creates them from the
// front: a count of 2 leaves 936.pcx and 036.pcx missing.
const std::vector<std::string> kNames = {"tobrek.pcx", "melvist.pcx", "936.pcx", "036.pcx"};

class PicturesDirTest : public ::testing::Test {
 protected:
  // A folder holding the first count of the names.
  fs::path Folder(const std::string& relative, std::size_t count) {
    // The count must not exceed the number of names. Each file holds the three bytes "pcx", a size
    // that the test of the file steps checks.
    fs::path folder = root_ / relative;
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i) std::ofstream(folder / kNames[i]) << "pcx";
    return folder;
  }
  // What the lookup gives, as "<folder relative to the scratch folder> <from>
  // <missing>" or "error: <message>". With as_user, it runs in a child
  // without root's right to read every folder.
  std::string Look(const PicturesSearch& search, bool as_user = false) {
    // A fork is needed only for root, whom folder permissions do not stop; an ordinary user gets
    // the same refusal in this process.
    if (!as_user || ::geteuid() != 0) return LookHere(search);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      // The group goes first: once the user id is given up, the process no longer has the right to
      // change its group. The change cannot be undone, which is why it happens in a child.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      std::string result = LookHere(search);
      // The child sends its answer through the pipe and leaves by _exit, which runs no
      // destructors, so the scratch folder and the test framework stay the parent's business.
      ssize_t written = ::write(pipe_fds[1], result.data(), result.size());
      ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    std::string result;
    char buf[512];
    ssize_t n;
    // Reads until end of file, which comes only when every write end is closed; the parent's own
    // copy is closed just above for that reason.
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0)
      result.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
  }
  // Puts the whole result in one line so that a case can be compared as text. Paths are made
  // relative to the scratch folder, whose own name the expectations then need not know.
  std::string LookHere(const PicturesSearch& search) {
    PicturesFound found;
    std::string error;
    if (!FindPictures(search, kNames, found, error)) return "error: " + error;
    // Indexed by the numeric value of PicturesFrom, so the words must stay in the order of that
    // enum.
    const char* from[] = {"option", "current", "installed"};
    std::string result = found.folder.lexically_relative(root_).string() + " " +
                         from[static_cast<int>(found.from)] + " " +
                         std::to_string(found.missing.size());
    if (!found.also_searched.empty())
      result += " also " + found.also_searched.lexically_relative(root_).string();
    return result;
  }

  tikholes_test::ScratchDir scratch_;
  // Has to be declared after scratch_, as members are initialised in the order of declaration and
  // this one refers into the other.
  const fs::path& root_ = scratch_.path();
};

TEST_F(PicturesDirTest, LookupOrder) {
  fs::path all = Folder("all", 4);
  fs::path some = Folder("some", 2);
  fs::path none = Folder("none", 0);
  // An install moved elsewhere as a whole: the program in games/, the
  // pictures where the install layout puts them.
  fs::path moved_program = root_ / "moved/games/tikholes";
  // Just the program's folder is made, not the program: the lookup is given its path and works
  // from that.
  fs::create_directories(moved_program.parent_path());
  fs::path installed = InstalledPicturesFolder(moved_program);
  // rfind with position 0 tests for a prefix. The check comes before anything is written, so a
  // wrong answer cannot put files outside the scratch folder.
  ASSERT_EQ(installed.string().rfind((root_ / "moved").string(), 0), 0u) << installed;
  fs::create_directories(installed);
  for (const std::string& name : kNames) std::ofstream(installed / name) << "pcx";
  fs::path unreadable = Folder("unreadable", 4);
  // The rights are removed after the four pictures are in, so the lookup has to treat a full
  // folder that it cannot read as holding none.
  fs::permissions(unreadable, fs::perms::none);
  fs::path nowhere = root_ / "nowhere/games/tikholes";  // no pictures beside it
  const std::string installed_rel = installed.lexically_relative(root_).string();

  // The search is given as the --pictures value, the current folder and the program's path; an
  // empty first field means the option was not used. Two cases depend on a refused read and set
  // as_user.
  struct Case {
    const char* what;
    PicturesSearch search;
    std::string expected;
    bool as_user = false;
  };
  // The number in a result is the count of missing pictures: "some current 2" is 4 wanted less 2
  // found. A partly filled current folder still beats a complete installed one; an empty one does
  // not.
  const Case cases[] = {
      {"--pictures wins over the current folder",
       {all.string(), some, moved_program},
       "all option 0"},
      {"--pictures with none of them is still used",
       {none.string(), all, moved_program},
       "none option 4"},
      {"current folder with all", {"", all, moved_program}, "all current 0"},
      {"current folder with some", {"", some, moved_program}, "some current 2"},
      {"current folder with none: the installed pictures",
       {"", none, moved_program},
       installed_rel + " installed 0"},
      {"no pictures anywhere: the current folder, and both named",
       {"", none, nowhere},
       "none current 4 also " +
           InstalledPicturesFolder(nowhere).lexically_relative(root_).string()},
      {"--pictures not there",
       {(root_ / "absent").string(), all, moved_program},
       "error: --pictures " + (root_ / "absent").string() +
           ": cannot read the folder: No such file or directory"},
      {"--pictures a file",
       {(all / "tobrek.pcx").string(), all, moved_program},
       "error: --pictures " + (all / "tobrek.pcx").string() + ": not a folder"},
      {"--pictures an unreadable folder",
       {unreadable.string(), all, moved_program},
       "error: --pictures " + unreadable.string() + ": cannot read the folder: Permission denied",
       true},
      {"an unreadable current folder holds none",
       {"", unreadable, moved_program},
       installed_rel + " installed 0",
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(Look(c.search, c.as_user), c.expected) << c.what;
  // Without its rights back, a user other than root could not list or empty this folder when the
  // scratch folder is removed.
  fs::permissions(unreadable, fs::perms::owner_all);
}

TEST_F(PicturesDirTest, EarlyWarningNamesTheFolderAndTheMissingPictures) {
  struct Case {
    PicturesFound found;
    std::string expected;
  };
  // Text alone is tested, so the folders need not exist. The cases cover silence when nothing is
  // missing, "is" against "are", and tidied paths: /opt/t/games/../share/p is shown as
  // /opt/t/share/p.
  const Case cases[] = {
      {{"/home/u/pictures", PicturesFrom::kOption, {}, {}}, ""},
      {{"/home/u/pictures", PicturesFrom::kOption, {"036.pcx"}, {}},
       "tikholes: 1 of the 18 pictures is missing from /home/u/pictures: 036.pcx; the show plays "
       "without them"},
      {{"/home/u/./pictures/", PicturesFrom::kCurrentFolder, {"tobrek.pcx", "936.pcx"}, {}},
       "tikholes: 2 of the 18 pictures are missing from /home/u/pictures: tobrek.pcx, 936.pcx; the "
       "show plays without them"},
      {{"/home/u", PicturesFrom::kCurrentFolder, {"tobrek.pcx"}, "/opt/t/games/../share/p"},
       "tikholes: 1 of the 18 pictures is missing from /home/u (and from /opt/t/share/p): "
       "tobrek.pcx; the show plays without them"},
  };
  for (const Case& c : cases) EXPECT_EQ(MissingPicturesWarning(c.found, 18), c.expected);
}

TEST_F(PicturesDirTest, FileStepsOpenNamesInsideTheFolder) {
  fs::path all = Folder("all", 4);
  std::string error;
  // The folder set here stays in force for the file steps that follow, which is how a bare name
  // such as melvist.pcx is found without a path.
  ASSERT_TRUE(UsePicturesFolder(all, error)) << error;
  EXPECT_EQ(PicturesFolderPath(), all);
  File f;
  FileOpenExisting(f, TextFromBytes("melvist.pcx"));
  EXPECT_EQ(IoStatus(), 0);
  EXPECT_EQ(FileSizeOf(f), 3);
  FileClose(f);
  FileOpenExisting(f, TextFromBytes("zemfal.pcx"));
  EXPECT_EQ(IoStatus(), kIoFileNotFound);
  // An absolute name is opened as it stands.
  FileOpenExisting(f, TextFromBytes((all / "036.pcx").string()));
  EXPECT_EQ(IoStatus(), 0);
  FileClose(f);
  // Moves the setting back out of the scratch folder, and gives a known good value against which
  // the failed change below can be compared.
  fs::path current = fs::current_path();
  ASSERT_TRUE(UsePicturesFolder(current, error)) << error;
  EXPECT_FALSE(UsePicturesFolder(root_ / "absent", error));
  EXPECT_EQ(PicturesFolderPath(), current);  // an unusable folder changes nothing
}

}  // namespace
