// SPDX-License-Identifier: GPL-3.0-or-later
// Command lines the program refuses before it shows anything: each gets one
// line on stderr, in the program's own words, and exit code 2.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "tests/support/case_name.h"
#include "tests/support/run_program.h"

namespace {

using tikholes_test::RunProgram;

// Runs the program with given command lines and checks its exit code and what it prints. A table
// of Refused cases feeds one parameterised test, which builds the complete expected stderr from
// each case's message, so another refusal needs only another row. The other tests stand alone: one
// records to a name with its extension in capitals, and two search the help text and the man page
// for the exit code constants, so a constant changed without both texts fails there. The tests
// share no state and can run in any order.
struct Refused {
  const char* what;
  std::vector<std::string> args;
  std::string message;  // between "tikholes: " and "; see tikholes --help"
};
// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Refused. Without it a failing case would be printed as raw bytes.
void PrintTo(const Refused& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

// Empty because the cases need no setup; it only ties the parameter type to the suite's name.
class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

// The whole of stderr is compared, so an extra warning or a second line fails as surely as a wrong
// message. For --bogus the text has to be "tikholes: unknown option '--bogus'; see tikholes
// --help" and a newline. Stdout has to stay empty, so that output meant for a pipe never carries
// an error. All three checks run even when one fails.
TEST_P(RefusedCommandLine, SaysWhyInOneLineAndExits2) {
  const Refused& c = GetParam();
  const auto run = RunProgram(c.args);
  EXPECT_EQ(run.exit_code, platform::kExitCommandLine);
  EXPECT_EQ(run.err, "tikholes: " + c.message + "; see tikholes --help\n");
  EXPECT_EQ(run.out, "");
}

// Where two options clash in a "cannot be used with" row, the message names first the one that
// comes later in args: --terminal before --record complains of --record, and --record before
// --window complains of --window. An empty value is worded in two ways, since an empty argument
// after --keys and a bare "--keys=" give different messages. gtest refuses duplicate parameter
// names within a suite, so a new row needs a description that yields a name of its own.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, RefusedCommandLine,
    ::testing::Values(
        Refused{"an unknown option", {"--bogus"}, "unknown option '--bogus'"},
        Refused{"an unknown option with a value",
                {"--keys", "100=x", "--bogus=3"},
                "unknown option '--bogus'"},
        Refused{"a stray argument", {"extra"}, "unexpected argument 'extra'"},
        Refused{"scripted keys with nothing to show the run",
                {"--keys", "100=x,2000=esc"},
                "--keys plays the show unseen on the virtual clock: add --record FILE.gif, "
                "--frames DIR or --trace FILE to see the run, or --start-at MOMENT to play on "
                "from there"},
        Refused{"an empty recording name", {"--record", ""}, "empty value for --record"},
        Refused{"an empty trace name", {"--trace", ""}, "empty value for --trace"},
        Refused{"an empty key list", {"--keys", ""}, "empty value for --keys"},
        Refused{"an empty frames folder", {"--frames", ""}, "empty value for --frames"},
        Refused{"an empty pictures folder", {"--pictures", ""}, "empty value for --pictures"},
        Refused{"an empty wait log, an option --help leaves out",
                {"--wait-log", ""},
                "empty value for --wait-log"},
        Refused{"an empty key list after an equals sign",
                {"--keys="},
                "--keys: 1 required LIST missing"},
        Refused{"a recording in a window",
                {"--record", "show.gif", "--window"},
                "--window cannot be used with --record"},
        Refused{"a recording in the terminal",
                {"--terminal", "--record", "show.gif"},
                "--record cannot be used with --terminal"},
        Refused{"a recording in full screen",
                {"--record", "show.gif", "--fullscreen"},
                "--fullscreen cannot be used with --record"},
        Refused{"a trace in a window",
                {"--trace", "-", "--window"},
                "--window cannot be used with --trace"},
        Refused{"a trace in the terminal",
                {"--trace", "-", "--terminal"},
                "--terminal cannot be used with --trace"},
        Refused{"a trace in full screen",
                {"--trace", "-", "--fullscreen"},
                "--fullscreen cannot be used with --trace"},
        Refused{"full screen in the terminal",
                {"--terminal", "--fullscreen"},
                "--fullscreen cannot be used with --terminal"},
        Refused{"window scaling in the terminal",
                {"--terminal", "--scale", "nearest"},
                "--scale cannot be used with --terminal"},
        Refused{"terminal colors in a window",
                {"--window", "--colors", "256"},
                "--colors cannot be used with --window"},
        Refused{"scripted keys in a window",
                {"--keys", "100=esc", "--window"},
                "--window cannot be used with --keys"},
        Refused{"scripted keys in the terminal",
                {"--terminal", "--keys", "100=esc"},
                "--keys cannot be used with --terminal"},
        Refused{"scripted keys with nothing shown",
                {"--headless", "--keys", "100=esc"},
                "--keys cannot be used with --headless"},
        Refused{"a trace with nothing shown",
                {"--headless", "--trace", "-"},
                "--trace cannot be used with --headless"},
        Refused{"a window and the terminal",
                {"--window", "--terminal"},
                "--terminal cannot be used with --window"},
        Refused{"words in the trace with no trace",
                {"--keys", "100=esc", "--trace-words"},
                "--trace-words needs --trace"},
        Refused{"words in the trace of a recording",
                {"--record", "show.gif", "--trace-words"},
                "--trace-words needs --trace"},
        Refused{"a recording and a trace",
                {"--trace", "-", "--record", "show.gif"},
                "--record cannot be used with --trace"},
        Refused{"a recording the program cannot write",
                {"--record", "show.jpg"},
                "cannot record to 'show.jpg': the file name must end in .gif, .webp, .png, .mp4 or "
                ".webm"},
        Refused{"a recording with no name before its extension",
                {"--record", "/tmp/.gif"},
                "cannot record to '/tmp/.gif': the file name must end in .gif, .webp, .png, .mp4 "
                "or .webm"},
        Refused{"subtitles in a language it has not",
                {"--subtitles", "de"},
                "--subtitles: de not in {en,ru,off}"},
        Refused{"subtitles in a trace",
                {"--trace", "-", "--subtitles", "en"},
                "--subtitles cannot be used with --trace (--trace-words writes the words)"},
        Refused{"subtitles with nothing shown",
                {"--headless", "--subtitles", "ru"},
                "--subtitles cannot be used with --headless"},
        Refused{"subtitles burnt into a video",
                {"--record", "show.mp4", "--subtitles", "en", "--subtitles-burn"},
                "--subtitles-burn needs --record to a GIF, WebP or APNG (a video carries its "
                "subtitles as a track)"},
        Refused{"subtitles burnt in with none asked for",
                {"--record", "show.gif", "--subtitles-burn"},
                "--subtitles-burn needs --subtitles en or ru"},
        Refused{"subtitles burnt into a window",
                {"--window", "--subtitles-burn"},
                "--subtitles-burn cannot be used with --window"},
        Refused{"the subtitles alone, with them off",
                {"--subtitles-out", "show.vtt", "--subtitles", "off"},
                "--subtitles-out needs --subtitles en or ru, not off"},
        Refused{"the subtitles alone beside a recording",
                {"--record", "show.gif", "--subtitles-out", "show.vtt"},
                "--subtitles-out cannot be used with --record"},
        Refused{"the subtitles alone, for ever",
                {"--subtitles-out", "show.vtt", "--loop"},
                "--loop cannot be used with --subtitles-out"}),
    tikholes_test::NameFromWhat());

// The extension is read without regard to case.
TEST(CommandLine, RecordingNameEndingInUpperCaseGifIsAGif) {
  // TempDir may end in a slash of its own; the doubled slash that results still names the same
  // file.
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/tikholes-SHOW.GIF";
  // The scripted Esc keeps the recording short: it is read at the show's first checkpoint, and the
  // run then ends through the sign-off, hence the exit code expected here.
  const auto run = RunProgram({"--record", path, "--keys", "100=esc"});
  EXPECT_EQ(run.exit_code, platform::kExitSignedOff) << run.err;
  // This both cleans up and tests: remove returns 0 only if a file of exactly this name was there,
  // so a recording written under a lower-case name would fail. The contents are not looked at.
  EXPECT_EQ(std::remove(path.c_str()), 0);
}

// --help prints the exit codes the program really uses.
TEST(CommandLine, HelpNamesEachExitCode) {
  const auto help = RunProgram({"--help"});
  // If --help itself fails there is no text worth searching, so the test stops here instead of
  // reporting each phrase as missing.
  ASSERT_EQ(help.exit_code, 0);
  // Each number is built from its constant and joined to the words that follow it in the help, so
  // the right number beside the wrong meaning fails too. The last phrase contains the line break
  // of the printed help, so wrapping that paragraph differently breaks the match even if its words
  // stay the same.
  for (const std::string& said :
       {std::to_string(platform::kExitSignedOff) + " after the sign-off",
        std::to_string(platform::kExitBreak) + " after Ctrl+Break",
        std::to_string(platform::kExitWindowClosed) + " when the window",
        std::to_string(platform::kExitCommandLine) + " for a bad command line",
        std::to_string(platform::kExitFailure) + " when\nthere is no way to show the show"})
    EXPECT_NE(help.out.find(said), std::string::npos) << said;
}

// The man page's EXIT STATUS lists the same codes.
TEST(CommandLine, ManPageListsEachExitCode) {
  // The path is a macro set by the build. A page that cannot be opened gives an empty text, and
  // the search for the heading below then stops the test.
  std::ifstream in(TIKHOLES_MAN_PAGE);
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  const std::size_t status = text.find(".SH EXIT STATUS");
  ASSERT_NE(status, std::string::npos);
  // The search for the next heading starts one character on, or it would find this one again. With
  // headings at 1000 and 1400 the section is 400 characters long. If this is the last section,
  // find gives npos, the length is still huge after the subtraction, and substr cuts it at the end
  // of the text.
  const std::string section = text.substr(status, text.find(".SH", status + 1) - status);
  // Each code has to stand alone on a bold line of its own in the page's source. The newlines on
  // both sides keep a short code from matching inside a longer one, as 2 would inside 255, and
  // keep a number in running text from counting.
  for (int code : {platform::kExitSignedOff, platform::kExitFailure, platform::kExitCommandLine,
                   platform::kExitWindowClosed, platform::kExitBreak})
    EXPECT_NE(section.find("\n.B " + std::to_string(code) + "\n"), std::string::npos) << code;
}

}  // namespace
