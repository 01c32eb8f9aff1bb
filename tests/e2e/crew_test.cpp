// SPDX-License-Identifier: GPL-3.0-or-later
// crew.txt in the picture folder: the captions it gives are the ones shown;
// a file that cannot be used is named in one line at start, and the show is
// then exactly the built-in one.
#include "show/crew.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/crew_turn.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace tikholes_test;
using platform::operator""_cp866;

// Returns the stored trace as one string. If the file cannot be opened the string is empty, so the
// comparisons below fail rather than pass unnoticed.
std::string Golden() {
  std::ifstream in(std::string(TIKHOLES_SOURCE_DIR) + "/tests/golden/show.trace");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, closed at the end of the statement, so the contents are on disk
// before the program is started. Binary mode keeps the bytes exactly as given, which the case with
// invalid UTF-8 relies on.
void Write(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

TEST(CrewFileRun, CaptionsComeFromCrewTxtAndNothingElseChanges) {
  ScratchDir dir;
  CopyBuiltPictures(dir.path());
  // The show's font has no Ё: "Пётр" is drawn with the glyphs of "Петр".
  Write(dir.path() / "crew.txt", "# two of them renamed\nmelvist = Маша\nzemfal = Пётр Ильич\n");
  // The trace goes to standard output, so run.out is the trace itself and run.err holds only
  // messages.
  const ProgramRun run = RunProgram({"--trace", "-"}, dir.path().string());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const auto got = TraceLines(run.out), want = TraceLines(Golden());
  // Must stop the test on a mismatch: the loop below indexes want with got's positions.
  ASSERT_EQ(got.size(), want.size());
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) differ.push_back(i);
  EXPECT_EQ(differ.size(), 2u) << "only the two turns' pauses differ";

  // Rows 1 and 7 are the two that crew.txt renames. Row 0 is not in the file, so it checks that a
  // traveller left out keeps the built-in caption.
  const struct {
    int traveller;
    platform::Text caption;
  } renamed[] = {{1, "Маша"_cp866}, {7, "Петр Ильич"_cp866}, {0, "Тобрек"_cp866}};
  for (const auto& r : renamed) {
    // The picture's file name comes from the built-in name, not the caption, so renaming a
    // traveller leaves its picture the same.
    const std::string picture = std::string(show::kBuiltInCrewText[r.traveller].View()) + ".pcx";
    const TurnCrcs want_turn = TurnOnScreen(r.traveller, dir.path() / picture, r.caption);
    const TurnCrcs got_turn = TurnInTrace(run.out, r.traveller);
    EXPECT_EQ(got_turn.window, want_turn.window) << picture;
    EXPECT_EQ(got_turn.dac, want_turn.dac) << picture;
  }
}

TEST(CrewFileRun, AFileThatCannotBeUsedIsNamedAndTheBuiltInCaptionsShow) {
  const struct {
    const char* what;
    std::string contents;
    const char* error;
  } cases[] = {
      {"no '='", "tobrek = Вася\nmelvist Маша\n",
       "crew.txt line 2: no '=' between a name and a caption"},
      {"a name that is no traveller's", "# ours\nvasya = Вася\n",
       "crew.txt line 2: 'vasya' is not one of the travellers (tobrek, melvist, gorvint, helmur, "
       "orvel, bulvex, quiro, zemfal)"},
      {"a traveller twice", "quiro = A\nquiro = B\n",
       "crew.txt line 2: quiro is given twice (first on line 1)"},
      {"a letter the show's font lacks", "orvel = Zoë\n",
       "crew.txt line 1: the caption has 'ë', which the show's font cannot draw; write 'e' "
       "instead"},
      {"a letter of code page 866 the font draws otherwise", "orvel = Їжак\n",
       "crew.txt line 1: the caption has 'Ї', which the show's font cannot draw; write 'I' "
       "instead"},
      {"a blank caption", "orvel =   \n", "crew.txt line 1: the caption is empty"},
      {"too long for the caption row", "helmur = " + std::string(36, 'x') + "\n",
       "crew.txt line 1: the caption is 36 characters long; 35 fit in the caption row"},
      {"not UTF-8", "bulvex = \xC2\xC0\xF1\xFF\n",
       "crew.txt line 1: the caption is not valid UTF-8"},
      {"a huge file", std::string(20000, '#'), "crew.txt is larger than 16 KiB"},
  };
  const std::string golden = Golden();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    CopyBuiltPictures(dir.path());
    Write(dir.path() / "crew.txt", c.contents);
    const ProgramRun run = RunProgram({"--trace", "-"}, dir.path().string());
    EXPECT_EQ(run.exit_code, 0);
    // The whole of standard error is compared, so a second message would fail too.
    EXPECT_EQ(run.err, std::string("tikholes: ") + c.error + "; the built-in captions are used\n");
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two whole traces.
    EXPECT_TRUE(run.out == golden) << "the show must be the built-in one";
  }
}

TEST(CrewFileRun, ACrewTxtThatIsNotAFileIsNamedToo) {
  ScratchDir dir;
  CopyBuiltPictures(dir.path());
  // A folder takes the name, so crew.txt exists but cannot be read as a file; this must be
  // reported, unlike a run that has no crew.txt.
  fs::create_directory(dir.path() / "crew.txt");
  const ProgramRun run = RunProgram({"--trace", "-"}, dir.path().string());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err,
            "tikholes: crew.txt cannot be read (DOS error 5); the built-in captions are used\n");
  EXPECT_TRUE(run.out == Golden());
}

}  // namespace
