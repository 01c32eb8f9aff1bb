// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/chapters.h"
#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/pictures_dir.h"
#include "platform/present/headless/headless.h"
#include "platform/present/record/recorder.h"
#include "platform/present/terminal/terminal.h"
#include "platform/present/trace/trace.h"
#include "platform/present/window/window.h"
#include "platform/runtime.h"
#include "platform/startup/helpers.h"
#include "platform/startup/import_command.h"
#include "platform/startup/program.h"
#include "platform/startup/startup.h"
#include "platform/vga.h"

namespace platform {

namespace {

constexpr const char* kVersion = "tikholes " TIKHOLES_VERSION;

// The ways to show the show. Each option belongs to at most one; options of
// two different ways on one command line are refused, since one of them
// would silently do nothing (a recording is never shown, a window has no
// terminal colours, scripted keys would play unseen).
// A recorded run plays on the virtual clock into a trace, a recording or
// frames, with the keys scripted for it.
enum class Way { kWindow, kTerminal, kRecorded, kHeadless };

// "--trace": an option's name, also for one hidden from --help.
std::string NameOf(const CLI::Option* option) {
  return "--" + option->get_lnames().front();
}

// The options of the ways of showing, each tagged with its way as it is
// added (by that way's Add...Options below).
class WayOptions {
 public:
  CLI::Option* Add(Way way, CLI::Option* option) {
    options_.push_back({option, way});
    return option;
  }
  // "--window, --fullscreen, --scale": the options of one way, for --help.
  std::string Of(Way way) const {
    std::string list;
    for (const auto& [option, w] : options_)
      if (w == way) list += (list.empty() ? "" : ", ") + NameOf(option);
    return list;
  }
  const std::vector<std::pair<CLI::Option*, Way>>& All() const { return options_; }

 private:
  std::vector<std::pair<CLI::Option*, Way>> options_;
};

// Pairs refused within one way.
constexpr std::pair<const char*, const char*> kExclusivePairs[] = {
    {"--record", "--trace"},
    {"--frames", "--trace"},
    {"--frames", "--record"},
    {"--from", "--trace"},
    {"--to", "--trace"},
    {"--start-at", "--record"},
    {"--start-at", "--frames"},
    {"--loop", "--record"},
    {"--loop", "--frames"},
    {"--start-at", "--chapters"},
    {"--loop", "--chapters"},
    {"--subtitles-out", "--trace"},
    {"--subtitles-out", "--record"},
    {"--subtitles-out", "--frames"},
    {"--subtitles-out", "--start-at"},
    {"--subtitles-out", "--loop"},
    {"--subtitles-out", "--chapters"}};
// What --chapters goes with: it only lists, and plays nothing.
constexpr const char* kWithChapters[] = {"--chapters", "--keys", "--pictures"};

std::string HelpFooter(const WayOptions& ways) {
  const auto code = [](int c) { return std::to_string(c); };
  return R"(Keys while the show runs:
  Esc         ends the show at its next pause point and shows the sign-off
  any key     answers the sign-off and ends the program
  Ctrl+Break  ends the program at its next pause point, with exit code )" +
         code(kExitBreak) + R"(
  Ctrl+C      in a terminal: Ctrl+Break; pressed twice, ends the program at once
              (in the window: Ctrl+Break, as is Ctrl+Scroll Lock)
  Pause       stops the show and its clock until the next key, which only
              resumes it (as the PC's BIOS did)

Moments of the show (--start-at, --from, --to) are times, in seconds (95,
95.5) or minutes and seconds (1:35.250), or chapters, found in the show as
it plays: )" +
         ChapterNames() + R"(.
tikholes --chapters lists them with their times.

In a terminal:
  Ctrl+Z      stops the program as a job (fg goes on; the show's clock waits)
  The picture is in pixels where the terminal has sixel or kitty graphics,
  else in cells with the show's words in the terminal's own characters.
  Text is in the locale's character set (UTF-8, KOI8-R, CP866, else ASCII).

In the window:
  Alt+Enter, F11  full screen on and off
  F12             saves a screenshot as tikholes-NNNN.png in this folder

Exit codes: )" +
         code(kExitSignedOff) + " after the sign-off, " + code(kExitBreak) + " after Ctrl+Break, " +
         code(kExitWindowClosed) + R"( when the window
is closed or its display lost (or the program interrupted), )" +
         code(kExitCommandLine) + " for a bad command line, " + code(kExitFailure) + R"( when
there is no way to show the show or an output cannot be written, and a
runtime error's number (with "Runtime error N at ..." on stderr) when the
program cannot go on.

A virtual run takes no real time: its clock moves only when the show waits,
so the same trace comes out on every run.

The options of two ways of showing do not go together on one command line:
  the window's     )" +
         ways.Of(Way::kWindow) + R"(
  the terminal's   )" +
         ways.Of(Way::kTerminal) + R"(
  a virtual run's  )" +
         ways.Of(Way::kRecorded) + R"(

Subcommands:
  import      a picture folder of your own from photos (tikholes import --help)

Installed from the Debian package, the program is /usr/games/tikholes: a
user's PATH has /usr/games, root's has not (as root, run /usr/games/tikholes).
A fresh Debian root has no sudo either: install the package there as root,
apt-get install ./tikholes_VERSION_ARCH.deb.
)";
}

[[noreturn]] void CommandLineError(const std::string& message) {
  std::fprintf(stderr, "tikholes: %s; see tikholes --help\n", message.c_str());
  std::exit(kExitCommandLine);
}

std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What the command line asked for, once it has been read and checked.
struct CommandLine {
  std::string trace_path;
  bool trace_words = false;
  std::string record_path;
  std::string key_list;
  std::string wait_log_path;
  std::string pictures_path;
  std::string frames_path;
  std::string subtitles_out_path;
  RecordingOptions recording;
  std::optional<Moment> start_at, from, to;
  bool chapters = false;
  bool loop = false;
  bool subtitles_given = false;
  subtitles::Language subtitles = subtitles::Language::kOff;
  bool has_keys = false;
  bool window = false;
  bool terminal = false;
  bool headless = false;
  WindowOptions window_options;
  TerminalOptions terminal_options;
};

// The recordings the program can write, chosen by the file name's ending.
// The videos are written by tikholes-video, with FFmpeg's libraries.
struct RecordingFormat {
  std::string_view extension;                  // lower case, with its dot
  MakeRecorder make;                           // in every program
  MakeRecorder ProgramWays::*video = nullptr;  // else in the video program
  // No subtitle track: --subtitles-burn draws them under the picture.
  bool burns_subtitles = false;
};
// clang-format off
constexpr RecordingFormat kRecordingFormats[] = {
    {".gif", MakeGifRecorder, nullptr, true},
    {".webp", MakeWebpRecorder, nullptr, true},
    {".png", MakeApngRecorder, nullptr, true},
    {".mp4", nullptr, &ProgramWays::make_mp4},
    {".webm", nullptr, &ProgramWays::make_webm},
};
// clang-format on

// A name without an ending (a device such as /dev/stdout, a pipe) gets the
// first format, the GIF.
const RecordingFormat* RecordingFormatOf(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.find('.') == std::string::npos) return &kRecordingFormats[0];
  for (const RecordingFormat& f : kRecordingFormats)
    if (name.size() > f.extension.size() && name.ends_with(f.extension)) return &f;
  return nullptr;
}

// ".gif, .mp4 or .webm"
std::string RecordingExtensions() {
  std::string list;
  const std::size_t count = std::size(kRecordingFormats);
  for (std::size_t i = 0; i < count; ++i)
    list += (i == 0           ? ""
             : i + 1 == count ? " or "
                              : ", ") +
            std::string(kRecordingFormats[i].extension);
  return list;
}

// --- The options, one function for each way of showing ---
// A new option goes into its way's function, added through ways.Add so that
// it is refused beside another way's; an option of no way (the pictures, the
// wait log) into AddGeneralOptions. A string option given an empty value is
// refused for all of them alike (RefuseEmptyValues).

// An option that names a moment of the show.
CLI::Option* AddMoment(CLI::App& app, const char* name, std::optional<Moment>& moment,
                       const std::string& help) {
  return app
      .add_option_function<std::string>(
          name,
          [&moment](const std::string& text) {
            std::string error;
            moment.emplace();
            ParseMoment(text, *moment, error);
          },
          help)
      ->type_name("MOMENT")
      ->check([](const std::string& text) {
        Moment m;
        std::string error;
        return ParseMoment(text, m, error) ? std::string() : error;
      });
}

// A virtual run: a trace, a recording, frames, or scripted keys.
void AddRecordedOptions(CLI::App& app, WayOptions& ways, CommandLine& line) {
  ways.Add(Way::kRecorded,
           app.add_option("--trace", line.trace_path,
                          "Run on the virtual clock and write one line per machine event to FILE "
                          "('-' for standard output)"))
      ->type_name("FILE");
  ways.Add(Way::kRecorded,
           app.add_flag("--trace-words", line.trace_words,
                        "With --trace: a line too when words show on the screen, move or go "
                        "(words-shown, words-moved, words-gone)"));
  ways.Add(Way::kRecorded,
           app.add_option("--record", line.record_path,
                          "Record the show, by the name's ending: an animated .gif, a lossless "
                          "animated .webp, an animated .png (APNG), or an .mp4 or .webm video (a "
                          "virtual run: it takes seconds, not minutes)"))
      ->type_name("FILE.gif");
  ways.Add(Way::kRecorded,
           app.add_option("--frames", line.frames_path,
                          "Record every frame as a PNG in DIR, with frames.txt (each frame's "
                          "start and length in microseconds)"))
      ->type_name("DIR");
  ways.Add(Way::kRecorded, app.add_option_function<std::string>(
                               "--record-size",
                               [&line](const std::string& size) {
                                 ParseRecordingSize(size, line.recording.width,
                                                    line.recording.height);
                               },
                               "The recording's size: " + RecordingSizes() +
                                   " (default: GIF, WebP and APNG 640x480, video 1440x1080, "
                                   "frames 320x200)"))
      ->type_name("WxH")
      ->check([](const std::string& size) {
        int w, h;
        return ParseRecordingSize(size, w, h) ? "" : "the size must be one of " + RecordingSizes();
      });
  ways.Add(Way::kRecorded,
           app.add_flag("--subtitles-burn", line.recording.subtitles_burn,
                        "With --record to a GIF, WebP or APNG and --subtitles: the subtitles in a "
                        "band under the picture (the picture's pixels stay as they are)"));
  ways.Add(Way::kRecorded,
           app.add_option("--subtitles-out", line.subtitles_out_path,
                          "Run on the virtual clock and write the show's subtitles alone to FILE "
                          "as WebVTT, in the language of --subtitles (default en)"))
      ->type_name("FILE.vtt");
  ways.Add(Way::kRecorded,
           app.add_option("--record-loops", line.recording.loops,
                          "How many times the GIF, WebP or APNG plays (default 0: for ever)"))
      ->type_name("N")
      ->check(CLI::Range(0, 65535));
  ways.Add(Way::kRecorded,
           AddMoment(app, "--from", line.from, "Record only from MOMENT on (a time or a chapter)"));
  ways.Add(Way::kRecorded,
           AddMoment(app, "--to", line.to, "Record only up to MOMENT (a time or a chapter)"));
  ways.Add(Way::kRecorded,
           app.add_option_function<std::string>(
               "--record-chroma",
               [&line](const std::string& chroma) { line.recording.full_chroma = chroma == "444"; },
               "The video's colour resolution: 420 (a colour for every 2 x 2 pixels; every "
               "player takes it, the default) or 444 (every pixel its own; browsers play it in "
               "WebM)"))
      ->type_name("420|444")
      ->check(CLI::IsMember({"420", "444"}));
  ways.Add(Way::kRecorded,
           app.add_option("--keys", line.key_list,
                          "Run on the virtual clock with scripted keys: MS=KEY,... (KEY is a "
                          "printable character, esc, enter, space, tab, backspace, up, down, "
                          "left, right, home, end, pgup, pgdn, ins, del, f1-f12, ctrl-break, "
                          "pause, alt-X; names in any case)"))
      ->type_name("LIST")
      ->each([&line](const std::string&) { line.has_keys = true; });
}

void AddWindowOptions(CLI::App& app, WayOptions& ways, CommandLine& line) {
  WindowOptions& options = line.window_options;
  ways.Add(Way::kWindow, app.add_flag("--window", line.window, "Play in a desktop window"));
  ways.Add(Way::kWindow, app.add_flag("--fullscreen", options.fullscreen,
                                      "Start the window in full screen (Alt+Enter or F11 "
                                      "switches)"));
  static const std::map<std::string, scaling::ScaleMode> kModes = {
      {"sharp", scaling::ScaleMode::kSharp},
      {"nearest", scaling::ScaleMode::kNearest},
      {"integer", scaling::ScaleMode::kInteger}};
  ways.Add(Way::kWindow,
           app.add_option_function<std::string>(
               "--scale", [&options](const std::string& name) { options.scale = kModes.at(name); },
               "How the window scales the 4:3 picture: sharp (whole multiples, then smoothly "
               "to the size; the default), nearest, or integer (whole multiples vertically, "
               "every row the same height, and the width from 4:3; 1600 x 1200 is exactly 5 x "
               "6)"))
      ->type_name("MODE")
      ->check(CLI::IsMember(kModes));
}

void AddTerminalOptions(CLI::App& app, WayOptions& ways, CommandLine& line) {
  TerminalOptions& options = line.terminal_options;
  ways.Add(Way::kTerminal, app.add_flag("--terminal", line.terminal, "Play in this terminal"));
  ways.Add(Way::kTerminal,
           app.add_option("--colors", options.colors,
                          "Terminal colours: auto (true colour when COLORTERM, terminfo or the "
                          "terminal says so, else 256 where terminfo has them, else 16), "
                          "truecolor, 256 or 16"))
      ->type_name("MODE")
      ->check(CLI::IsMember({"auto", "truecolor", "256", "16"}));
  ways.Add(Way::kTerminal,
           app.add_option("--graphics", options.graphics,
                          "How the terminal draws the picture: auto (kitty graphics or sixel "
                          "when the terminal answers for them, never inside tmux or screen; "
                          "else cells), kitty, sixel or cells. In cells the show's words are "
                          "written in the terminal's own characters, readable at any size"))
      ->type_name("MODE")
      ->check(CLI::IsMember({"auto", "kitty", "sixel", "cells"}));
}

void AddHeadlessOptions(CLI::App& app, WayOptions& ways, CommandLine& line) {
  ways.Add(Way::kHeadless,
           app.add_flag("--headless", line.headless,
                        "Play on the real clock with nothing drawn (console lines on standard "
                        "output)"))
      ->group("");
}

// Options that go with any way of showing.
void AddGeneralOptions(CLI::App& app, CommandLine& line) {
  app.add_option_function<std::string>(
         "--subtitles",
         [&line](const std::string& name) {
           subtitles::ParseLanguage(name, line.subtitles);
           line.subtitles_given = true;
         },
         "The show's words as subtitles: en (in English), ru (in Russian, as the show writes "
         "them) or off (the default). In a band under the window's picture, on a line under "
         "the terminal's, as a track a video player can switch on, in subtitles.vtt beside "
         "--frames, burnt into a GIF with --subtitles-burn")
      ->type_name("LANG")
      ->check(CLI::IsMember({"en", "ru", "off"}));
  AddMoment(app, "--start-at", line.start_at,
            "Start the show at MOMENT (a time or a chapter): it plays there on the virtual "
            "clock, with the keys of --keys, and goes on in real time in the window, the "
            "terminal or --headless (with --trace: traced from there on)");
  app.add_flag("--chapters", line.chapters, "List the show's chapters with their times");
  app.add_flag("--loop", line.loop,
               "Play the show again and again: after the sign-off, unless a key answers it, "
               "the next pass starts (Esc and Ctrl+Break end it as always)");
  app.add_option("--wait-log", line.wait_log_path,
                 "Write each pause's deadline and wake-up time (us) to FILE")
      ->group("");
  app.add_option("--pictures", line.pictures_path,
                 "Read the pictures from DIR (default: this folder when it holds any of them, "
                 "else the installed ones)")
      ->type_name("DIR");
}

// --- Reading and checking ---

// Parses; --help and --version print and exit, a mistake or an argument no
// option takes is said in one line.
void Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    std::exit(EXIT_SUCCESS);
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", kVersion);
    std::exit(EXIT_SUCCESS);
  } catch (const CLI::ParseError& e) {
    CommandLineError(OneLine(e.what()));
  }
  // Unknown arguments (allow_extras) are named here, in our own words.
  const std::vector<std::string> extras = app.remaining();
  if (!extras.empty()) {
    const std::string& first = extras.front();
    if (first.size() > 1 && first[0] == '-')
      CommandLineError("unknown option '" + first.substr(0, first.find('=')) + "'");
    CommandLineError("unexpected argument '" + first + "'");
  }
}

// No option that takes a value (a file, a folder, a key list) is given an
// empty one.
void RefuseEmptyValues(const CLI::App& app) {
  for (const CLI::Option* option : app.get_options())
    if (option->get_type_size() > 0)
      for (const std::string& value : option->results())
        if (value.empty()) CommandLineError("empty value for " + NameOf(option));
}

// Where option name first stands in argv (as NAME or NAME=VALUE).
int WrittenAt(int argc, char** argv, std::string_view name) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == name || (arg.starts_with(name) && arg[name.size()] == '=')) return i;
  }
  return argc;
}

// The options of one way only, and no refused pair within it; said in the
// order the user wrote them: the later one is refused.
void RefuseMixedWays(const CLI::App& app, const WayOptions& ways, int argc, char** argv) {
  const auto refuse_pair = [argc, argv](const std::string& a, const std::string& b) {
    if (WrittenAt(argc, argv, a) > WrittenAt(argc, argv, b))
      CommandLineError(a + " cannot be used with " + b);
    CommandLineError(b + " cannot be used with " + a);
  };
  const auto given = [&app](const char* name) { return app.get_option(name)->count() > 0; };
  // Beside --start-at, scripted keys play in any way of showing: the ones
  // before the moment on the way there, the later ones in real time.
  const auto in_way = [&](const CLI::Option* o) {
    return o->count() > 0 && !(given("--start-at") && NameOf(o) == "--keys");
  };
  const auto& all = ways.All();
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j)
      if (all[i].second != all[j].second && in_way(all[i].first) && in_way(all[j].first))
        refuse_pair(NameOf(all[i].first), NameOf(all[j].first));
  for (const auto& [a, b] : kExclusivePairs)
    if (given(a) && given(b)) refuse_pair(a, b);
  if (given("--chapters"))
    for (const CLI::Option* option : app.get_options()) {
      if (option->count() == 0 || option->get_lnames().empty()) continue;
      const std::string name = NameOf(option);
      if (std::find(std::begin(kWithChapters), std::end(kWithChapters), name) ==
          std::end(kWithChapters))
        refuse_pair("--chapters", name);
    }
}

// What a virtual run's options need of each other, and a recording format
// the program can write.
void RefuseBadRecordedOptions(const CommandLine& line) {
  if (line.trace_words && line.trace_path.empty()) CommandLineError("--trace-words needs --trace");
  if ((line.from || line.to) && line.record_path.empty() && line.frames_path.empty())
    CommandLineError(std::string(line.from ? "--from" : "--to") +
                     " is for a recording: give --record FILE or --frames DIR");
  if (line.from && line.to && line.from->chapter.empty() && line.to->chapter.empty() &&
      line.to->at_us <= line.from->at_us)
    CommandLineError("--to must come after --from");
  // Scripted keys play a virtual run that nobody would see.
  if (line.has_keys && line.trace_path.empty() && line.record_path.empty() &&
      line.frames_path.empty() && line.subtitles_out_path.empty() && !line.start_at &&
      !line.chapters)
    CommandLineError(
        "--keys plays the show unseen on the virtual clock: add --record FILE.gif, --frames DIR "
        "or --trace FILE to see the run, or --start-at MOMENT to play on from there");
  if (!line.record_path.empty() && RecordingFormatOf(line.record_path) == nullptr)
    CommandLineError("cannot record to '" + line.record_path + "': the file name must end in " +
                     RecordingExtensions());
}

// Subtitles only where something shows them, burnt in only where there is
// no track for them.
void RefuseBadSubtitleOptions(const CommandLine& line) {
  const bool on = line.subtitles != subtitles::Language::kOff;
  if (line.subtitles_given && !line.trace_path.empty())
    CommandLineError("--subtitles cannot be used with --trace (--trace-words writes the words)");
  if (line.subtitles_given && line.headless)
    CommandLineError("--subtitles cannot be used with --headless");
  if (!line.subtitles_out_path.empty() && line.subtitles_given && !on)
    CommandLineError("--subtitles-out needs --subtitles en or ru, not off");
  if (!line.recording.subtitles_burn) return;
  const RecordingFormat* format =
      line.record_path.empty() ? nullptr : RecordingFormatOf(line.record_path);
  if (format == nullptr || !format->burns_subtitles)
    CommandLineError(
        "--subtitles-burn needs --record to a GIF, WebP or APNG (a video carries its "
        "subtitles as a track)");
  if (!on) CommandLineError("--subtitles-burn needs --subtitles en or ru");
}

// Reads the command line; on any mistake says so in one line and exits.
// Nothing is opened or written here.
CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  CLI::App app{"tikholes: a picture show about a trip to Tikholes that nobody went on.",
               "tikholes"};
  app.set_version_flag("--version", kVersion);
  app.allow_extras();
  WayOptions ways;
  AddRecordedOptions(app, ways, line);
  AddWindowOptions(app, ways, line);
  AddTerminalOptions(app, ways, line);
  AddHeadlessOptions(app, ways, line);
  AddGeneralOptions(app, line);
  app.footer(HelpFooter(ways));

  Parse(app, argc, argv);
  RefuseEmptyValues(app);
  RefuseMixedWays(app, ways, argc, argv);
  RefuseBadRecordedOptions(line);
  RefuseBadSubtitleOptions(line);
  line.recording.subtitles = line.subtitles;
  line.window_options.subtitles = line.subtitles;
  line.terminal_options.subtitles = line.subtitles;
  return line;
}

// Picks the pictures' folder for the file steps; a --pictures that is no
// readable folder is a command-line error. The line that names the pictures
// missing there (or empty), said before the show starts. A helper finds the
// installed pictures from the show's program.
std::string FindPicturesFolder(const std::string& option, const char* argv0, bool helper,
                               std::span<const Text> pictures) {
  std::vector<std::string> names;
  for (const Text& t : pictures) names.push_back(TextToUtf8(t));
  std::error_code ec;
  PicturesSearch search{option, std::filesystem::current_path(ec), {}};
  if (ec) search.current = ".";
  search.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) search.executable = std::filesystem::absolute(argv0, ec);
  if (helper) search.executable = ShowProgramFromHelper(search.executable);
  PicturesFound found;
  std::string error;
  if (!FindPictures(search, names, found, error)) CommandLineError(error);
  // A folder that holds none of them and cannot be opened either (an
  // unreadable current folder) leaves every picture missing, as under DOS.
  if (!UsePicturesFolder(found.folder, error) && !option.empty()) CommandLineError(error);
  return MissingPicturesWarning(found, names.size());
}

// A standard stream the program was started without (>&-) is opened on
// /dev/null, before anything else can be given its number: a recording or
// the picture folder opened as descriptor 1 would take the console lines.
void OpenMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      int null_fd = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
}

// Out of memory anywhere (a recorder's buffers, a terminal's frame): one
// line and exit 1, the files being written removed, instead of an uncaught
// std::bad_alloc.
[[noreturn]] void OutOfMemory() {
  EndOnHostFailure("out of memory");
}

// Where the chapters come in a run with these keys: the show is played
// through on the virtual clock in a child process first, which writes them
// down (in 0.03 s; nothing is open yet that it could disturb). Returns false
// in the child, which is to play that run; true in this process.
bool LookAhead(std::vector<keyboard::ScriptedKey> script, std::vector<Chapter>& chapters,
               int64_t& end_us) {
  int fds[2];
  std::fflush(nullptr);
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "tikholes: cannot look ahead for the chapters: %s\n",
                 std::strerror(errno));
    std::exit(kExitFailure);
  }
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::FILE* out = ::fdopen(fds[1], "w");
    if (out == nullptr) ::_exit(1);
    StartMachine(clock::Kind::kVirtual, MakeChaptersPresenter(out, true, true), std::move(script));
    return false;
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (child > 0 &&
         ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (child > 0)
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !ReadChapterLines(text, chapters, end_us)) {
    std::fprintf(stderr, "tikholes: cannot look ahead for the chapters\n");
    std::exit(kExitFailure);
  }
  return true;
}

// The time of a moment the command line names, in the run looked ahead.
int64_t TimeOf(const char* option, const Moment& moment, const std::vector<Chapter>& chapters,
               int64_t end_us) {
  int64_t at_us = 0;
  if (!MomentTime(moment, chapters, at_us))
    CommandLineError(std::string(option) + " " + moment.chapter +
                     ": the show ends before that chapter, at " + MomentText(end_us));
  return at_us;
}

// A run on the virtual clock: traced, recorded, the chapters listed, or
// keys scripted for the whole run (with --start-at they lead up to the
// moment, from which the show goes on in real time).
bool VirtualRun(const CommandLine& line) {
  const bool recording = !line.record_path.empty() || !line.frames_path.empty();
  return !line.trace_path.empty() || recording || !line.subtitles_out_path.empty() ||
         line.chapters || (line.has_keys && !line.start_at);
}

// Whether the window may play this command line (else the terminal does).
bool WindowMayShow(const CommandLine& line) {
  if (VirtualRun(line) || line.headless) return false;
  return line.window || (!line.terminal && DisplayReachable());
}

// The helper program that plays this command line where this program has
// not linked its way of showing; null where this program plays it.
const Helper* HelperFor(const CommandLine& line, const ProgramWays& ways) {
  if (!line.record_path.empty()) {
    const RecordingFormat& format = *RecordingFormatOf(line.record_path);
    return format.make != nullptr || ways.*format.video != nullptr ? nullptr : &kVideoHelper;
  }
  return WindowMayShow(line) && ways.make_window == nullptr ? &kWindowHelper : nullptr;
}

}  // namespace

void StartProgram(const ProgramWays& ways, int argc, char** argv, std::span<const Text> pictures,
                  std::span<const ChapterRule> chapter_rules) {
  SetChapterRules({chapter_rules.begin(), chapter_rules.end()});
  OpenMissingStandardStreams();
  std::set_new_handler(OutOfMemory);
  if (argc > 1 && std::string_view(argv[1]) == kImportCommand) RunImportCommand(argc, argv);
  CommandLine line = ReadCommandLine(argc, argv);

  std::vector<keyboard::ScriptedKey> script;
  if (line.has_keys) {
    std::string error;
    if (!keyboard::ParseKeyScript(line.key_list, script, error)) CommandLineError(error);
  }
  // Before anything is said or opened, so that the helper says it once.
  if (const Helper* helper = HelperFor(line, ways)) RunHelper(*helper, argc, argv);
  const bool virtual_run = VirtualRun(line);
  const std::string missing_pictures =
      FindPicturesFolder(line.pictures_path, argv[0], ways.helper, pictures);

  // Chapters by name, and the marks of a video, need the run looked ahead.
  const auto named = [](const std::optional<Moment>& m) { return m && !m->chapter.empty(); };
  const RecordingFormat* format =
      line.record_path.empty() ? nullptr : RecordingFormatOf(line.record_path);
  const bool marks = format != nullptr && format->make != kRecordingFormats[0].make;
  int64_t start_us = line.start_at ? line.start_at->at_us : 0;
  if (named(line.start_at) || named(line.from) || named(line.to) || marks) {
    std::vector<Chapter> chapters;
    int64_t end_us = 0;
    if (!LookAhead(script, chapters, end_us)) return;
    if (line.start_at) start_us = TimeOf("--start-at", *line.start_at, chapters, end_us);
    if (line.from) line.recording.from_us = TimeOf("--from", *line.from, chapters, end_us);
    if (line.to) line.recording.to_us = TimeOf("--to", *line.to, chapters, end_us);
    if (line.recording.to_us <= line.recording.from_us)
      CommandLineError("--to must come after --from: " + MomentText(line.recording.to_us) +
                       " is not after " + MomentText(line.recording.from_us));
    if (marks) line.recording.chapters = chapters;
  } else {
    if (line.from) line.recording.from_us = line.from->at_us;
    if (line.to) line.recording.to_us = line.to->at_us;
  }

  std::unique_ptr<Presenter> presenter;
  if (line.chapters) {
    presenter = MakeChaptersPresenter(stdout, false, false);
  } else if (!line.trace_path.empty() || !line.record_path.empty()) {
    // Opened only now that the whole command line is accepted.
    bool trace = !line.trace_path.empty();
    auto out = std::make_unique<OutputFile>(trace ? line.trace_path : line.record_path,
                                            trace ? "the trace" : "the recording",
                                            OutputFileOptions{.binary = !trace, .shown_as = {}});
    if (!out->Open()) out->Fail();
    presenter =
        trace ? MakeTracePresenter(std::move(out), line.trace_words)
              : (format->make ? format->make : ways.*format->video)(std::move(out), line.recording);
  } else if (!line.frames_path.empty()) {
    presenter = MakeFramesRecorder(line.frames_path, line.recording);
  } else if (!line.subtitles_out_path.empty()) {
    auto out = std::make_unique<OutputFile>(line.subtitles_out_path, "the subtitles");
    if (!out->Open()) out->Fail();
    presenter = MakeSubtitlesRecorder(
        std::move(out), line.subtitles_given ? line.subtitles : subtitles::Language::kEnglish);
  } else if (line.headless) {
    presenter = MakeHeadlessPresenter();
  } else {
    std::string error;
    bool window = WindowMayShow(line);
    if (window) {
      WindowOptions options = line.window_options;
      options.asked = line.window;
      presenter = ways.make_window(options, error);
      if (!presenter && !line.window && TerminalReachable()) {
        std::fprintf(stderr, "tikholes: %s; playing in the terminal\n", error.c_str());
        error.clear();
        window = false;
      }
    }
    if (!window) {
      if (line.terminal || TerminalReachable())
        presenter = MakeTerminalPresenter(line.terminal_options, error);
      else
        error =
            "no display and no terminal to play in: run it in a terminal or on a desktop, or "
            "record it with --record show.gif";
    }
    if (!presenter) {
      std::fprintf(stderr, "tikholes: %s\n", error.c_str());
      std::exit(kExitFailure);
    }
  }

  if (!line.wait_log_path.empty()) {
    std::FILE* log = std::fopen(line.wait_log_path.c_str(), "we");
    if (log == nullptr)
      CommandLineError("cannot write the wait log '" + line.wait_log_path +
                       "': " + std::strerror(errno));
    std::setvbuf(log, nullptr, _IOLBF, 0);
    SetWaitLog(log);
  }

  // Once the output is open: an output that cannot be written is the one
  // thing said.
  if (!missing_pictures.empty()) std::fprintf(stderr, "%s\n", missing_pictures.c_str());
  StartMachine(virtual_run ? clock::Kind::kVirtual : clock::Kind::kReal, std::move(presenter),
               std::move(script), start_us);
  SetLooping(line.loop);
}

}  // namespace platform
