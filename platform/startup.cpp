/*
 * Turns the command line into a machine ready to play. Options are declared and parsed into
 * locals, one presenter is built from them, and then the machine is reset and given its key
 * script, its clock and that presenter. The same options settle both presenter and clock: a trace,
 * a recording, frames or scripted keys run on virtual time, everything else on real time. Errors
 * end the process through std::exit with a line on stderr, so each step may rely on the ones
 * before it having succeeded.
 */
#include "platform/startup.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/output_file.h"
#include "platform/present/headless.h"
#include "platform/present/recorder.h"
#include "platform/present/terminal.h"
#include "platform/present/trace.h"
#include "platform/present/window.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace platform {

namespace {

constexpr const char* kVersion = "tikholes 1.0.0";

constexpr const char* kFooter = R"(Keys while the show runs:
  Esc         ends the show at its next pause point and shows the sign-off
  any key     answers the sign-off and ends the program
  Ctrl+Break  ends the program at its next pause point, with exit code 255
  Ctrl+C      in a terminal: Ctrl+Break; pressed twice, ends the program at once
              (in the window: Ctrl+Break, as is Ctrl+Scroll Lock)

In the window:
  Alt+Enter, F11  full screen on and off
  F12             saves a screenshot as tikholes-NNNN.png in this folder

Exit codes: 0 after the sign-off, 255 after Ctrl+Break, 130 when the window
is closed (or the program interrupted), 2 for a bad command line, 1 when
there is no way to show the show, and a runtime error's number (with
"Runtime error N at ..." on stderr) when the program cannot go on.

A virtual run (--trace, --record or --keys) takes no real time: its clock moves only
when the show waits, so the same trace comes out on every run.
)";

[[noreturn]] void CommandLineError(const std::string& message) {
  std::fprintf(stderr, "tikholes: %s (see tikholes --help)\n", message.c_str());
  std::exit(2);
}

// Flattens a parser message so that an error stays one line on stderr: newlines become spaces and
// trailing spaces go, so "a\nb\n" gives "a b". The argument is a copy, so the caller's text is
// untouched.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Heap blocks survive this, since ResetRuntime leaves them allocated.
void ResetMachine() {
  vga::Reset();
  keyboard::Reset();
  ResetRuntime();
}

// The parser holds references to the locals declared along the way and fills them only in
// app.parse, so they must outlive that call and mean nothing before it.
void StartRuntime(int argc, char** argv) {
  CLI::App app{"tikholes: a picture show about a trip to Tikholes that nobody went on.",
               "tikholes"};
  app.footer(kFooter);
  app.set_version_flag("--version", kVersion);
  std::string trace_path;
  std::string key_list;
  // Set by the each() hook below when --keys has a value, so the later code asks whether the
  // option was given, not whether its list has text.
  bool has_keys = false;
  app.add_option("--trace", trace_path,
                 "Run on the virtual clock and write one line per machine event to FILE "
                 "('-' for standard output)")
      ->type_name("FILE");
  std::string record_path;
  app.add_option("--record", record_path,
                 "Record the show to an animated GIF (a virtual run: it takes seconds, not "
                 "minutes)")
      ->type_name("FILE.gif")
      ->excludes("--trace");
  std::string frames_folder;
  app.add_option("--frames", frames_folder,
                 "Record every frame of the show as a PNG in DIR, with frames.txt (their start "
                 "and length in microseconds)")
      ->type_name("DIR")
      ->excludes("--trace")
      ->excludes("--record");
  std::string record_size;
  RecordingOptions recording;
  app.add_option("--record-size", record_size,
                 "The recording's size (default 640x480): " + RecordingSizes())
      ->type_name("WxH")
      ->check([](const std::string& text) {
        // A check accepts by returning an empty string. The parsed numbers are dropped here; the
        // accepted text is parsed again into the recording options after the parse.
        int w, h;
        return ParseRecordingSize(text, w, h) ? "" : "the size must be one of " + RecordingSizes();
      });
  app.add_option("--record-loops", recording.loops,
                 "How many times the GIF plays (default 0: for ever)")
      ->type_name("N")
      ->check(CLI::Range(0, 65536));
  app.add_option("--keys", key_list,
                 "Run on the virtual clock with scripted keys: MS=KEY,... (KEY is a "
                 "printable character, esc, enter, space, tab, backspace, up, down, left, "
                 "right, home, end, pgup, pgdn, ins, del, f1-f12, ctrl-break, alt-X)")
      ->type_name("LIST")
      ->each([&has_keys](const std::string&) { has_keys = true; });
  bool force_window = false;
  bool force_terminal = false;
  bool headless = false;
  // Kept so that --terminal can exclude it: the two force flags are never both true after a
  // successful parse.
  auto* window_flag = app.add_flag("--window", force_window, "Play in a desktop window");
  app.add_flag("--terminal", force_terminal, "Play in this terminal")->excludes(window_flag);
  // An empty group name hides an option from --help while it still parses.
  app.add_flag("--headless", headless,
               "Play on the real clock with nothing drawn (console lines on standard output)")
      ->group("");
  std::string wait_log_path;
  app.add_option("--wait-log", wait_log_path,
                 "Write each pause's deadline and wake-up time (us) to FILE")
      ->group("");
  WindowOptions window_options;
  TerminalOptions terminal_options;
  AddWindowOptions(app, window_options);
  AddTerminalOptions(app, terminal_options);
  try {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must stand before the general one or they would end as command-line errors with exit code 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    std::exit(0);
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", kVersion);
    std::exit(0);
  } catch (const CLI::ParseError& e) {
    CommandLineError(OneLine(e.what()));
  }

  // Without --record-size the defaults in RecordingOptions stand.
  if (!record_size.empty()) ParseRecordingSize(record_size, recording.width, recording.height);
  std::vector<keyboard::ScriptedKey> script;
  if (has_keys) {
    std::string error;
    if (!keyboard::ParseKeyScript(key_list, script, error)) CommandLineError(error);
  }
  // Must cover every presenter branch below that runs on virtual time, because the clock is
  // started from this flag alone.
  bool virtual_run =
      !trace_path.empty() || !record_path.empty() || !frames_folder.empty() || has_keys;

  std::unique_ptr<Presenter> presenter;
  // The first matching branch wins: trace or recording, frames, keys alone, headless, then window
  // or terminal. With --keys and --headless together the run is therefore virtual.
  if (!trace_path.empty() || !record_path.empty()) {
    // Opened only now that the whole command line is accepted.
    bool trace = !trace_path.empty();
    auto out = std::make_unique<OutputFile>(trace ? trace_path : record_path,
                                            trace ? "the trace" : "the recording");
    if (!out->Open()) out->Fail();
    presenter =
        trace ? MakeTracePresenter(std::move(out)) : MakeGifRecorder(std::move(out), recording);
  } else if (!frames_folder.empty()) {
    presenter = MakeFramesRecorder(frames_folder, recording);
  } else if (virtual_run) {
    // Keys alone get the base Presenter, with no output file of their own.
    presenter = std::make_unique<Presenter>();
  } else if (headless) {
    presenter = MakeHeadlessPresenter();
  } else {
    std::string error;
    // --window decides at once, --terminal rules the window out, and with neither flag a reachable
    // display picks the window.
    bool window = force_window || (!force_terminal && DisplayReachable());
    if (window) {
      presenter = MakeWindowPresenter(window_options, error);
      // Only a window chosen by default may fall back to the terminal; one asked for with --window
      // reports its error instead. Clearing the error drops the window's reason, so a later
      // message is the terminal's own.
      if (!presenter && !force_window && TerminalReachable()) {
        error.clear();
        window = false;
      }
    }
    if (!window) {
      // --terminal skips the reachability test and leaves it to the terminal presenter to fill in
      // the error.
      if (force_terminal || TerminalReachable())
        presenter = MakeTerminalPresenter(terminal_options, error);
      else
        error =
            "no display and no terminal to play in: run it in a terminal or on a desktop, or "
            "record it with --record show.gif";
    }
    if (!presenter) {
      std::fprintf(stderr, "tikholes: %s\n", error.c_str());
      std::exit(1);
    }
  }

  if (!wait_log_path.empty()) {
    std::FILE* log = std::fopen(wait_log_path.c_str(), "we");
    if (log == nullptr)
      CommandLineError("cannot write the wait log '" + wait_log_path +
                       "': " + std::strerror(errno));
    // Line buffering passes each finished line on at once, so the log can be followed during the
    // run.
    std::setvbuf(log, nullptr, _IOLBF, 0);
    SetWaitLog(log);
  }

  // The reset comes first, so the script, clock and presenter are set up on a machine already in
  // its starting state.
  ResetMachine();
  keyboard::SetScript(std::move(script));
  clock::Start(virtual_run ? clock::Kind::kVirtual : clock::Kind::kReal);
  InstallPresenter(std::move(presenter));
}

}  // namespace platform
