// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the web build. In the page the program has no command line and
// plays on the browser's clock (its benchmark adds --wait-log -), from the
// moment the page asks for and looping when it asks to (web/page.js); its
// first run only looks for the chapters, for the page's timeline. Under
// Node.js it takes the virtual run's options, so the page's own program can
// be checked against the desktop's trace:
//   node tikholes.js --trace - [--keys LIST] [--start-at TIME] [--loop]
//   node tikholes.js --chapters
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/chapters.h"
#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/pictures_dir.h"
#include "platform/present/page/page.h"
#include "platform/present/trace/trace.h"
#include "platform/runtime.h"
#include "platform/startup/startup.h"
#include "platform/vga.h"

namespace platform {

namespace {

[[noreturn]] void CommandLineError(const std::string& message) {
  std::fprintf(stderr,
               "tikholes: %s (the web build takes --trace -, --keys LIST, --start-at TIME, --loop, "
               "--chapters and --wait-log -)\n",
               message.c_str());
  std::exit(kExitCommandLine);
}

// The pictures are packed with the program into its folder, /: the ones
// missing there are named before the show starts, as on the desktop.
void UsePackedPictures(std::span<const Text> pictures) {
  std::vector<std::string> names;
  for (const Text& t : pictures) names.push_back(TextToUtf8(t));
  std::string error;
  if (!FindAndUsePictures(PicturesSearch{"/", "/", {}}, names, error))
    std::fprintf(stderr, "tikholes: %s\n", error.c_str());
}

}  // namespace

void StartRuntime(int argc, char** argv, std::span<const Text> pictures,
                  std::span<const ChapterRule> chapter_rules) {
  SetChapterRules({chapter_rules.begin(), chapter_rules.end()});
  bool trace = false;
  bool has_keys = false;
  bool wait_log = false;
  std::vector<keyboard::ScriptedKey> script;
  PageRun run;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--loop" || arg == "--chapters") {
      (arg == "--loop" ? run.loop : run.chapters) = true;
      continue;
    }
    if (i + 1 >= argc ||
        (arg != "--trace" && arg != "--keys" && arg != "--wait-log" && arg != "--start-at"))
      CommandLineError("unknown option '" + std::string(arg) + "'");
    std::string_view value = argv[++i];
    if (arg == "--trace") {
      if (value != "-") CommandLineError("the trace goes to standard output: --trace -");
      trace = true;
    } else if (arg == "--wait-log") {
      if (value != "-") CommandLineError("the wait log goes to standard output: --wait-log -");
      wait_log = true;
    } else if (arg == "--start-at") {
      Moment moment;
      std::string error;
      if (!ParseMoment(value, moment, error) || !moment.chapter.empty())
        CommandLineError("--start-at takes a time here");
      run.start_at_us = moment.at_us;
    } else {
      std::string error;
      if (!keyboard::ParseKeyScript(value, script, error)) CommandLineError(error);
      has_keys = true;
    }
  }
  const bool in_page = InPage();
  if (in_page) {
    run = PageRunAsked();
    wait_log = run.wait_log;
  }
  bool virtual_run = trace || has_keys || run.chapters;
  if (!virtual_run && !in_page) CommandLineError("outside its page the program plays no show");
  UsePackedPictures(pictures);

  // A run the page started afresh leaves behind the one it stopped, with
  // any picture block that run held.
  FreeEveryBlock();
  std::unique_ptr<Presenter> presenter;
  if (run.chapters) {
    presenter = MakeChaptersPresenter(stdout, true, false);
  } else if (trace) {
    auto out = std::make_unique<OutputFile>("-", "the trace");
    if (!out->Open()) out->Fail();
    presenter = MakeTracePresenter(std::move(out));
  } else if (has_keys) {
    presenter = std::make_unique<Presenter>();
  } else {
    presenter = MakePagePresenter();
  }
  StartMachine(virtual_run ? clock::Kind::kVirtual : clock::Kind::kReal, std::move(presenter),
               std::move(script), run.start_at_us);
  SetLooping(run.loop && !run.chapters);
  SetExitHook(in_page ? EndInPage : nullptr);
  SetWaitLog(wait_log && !trace ? stdout : nullptr);
}

}  // namespace platform
