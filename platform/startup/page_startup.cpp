// Start-up of the web build. In the page the program has no command line and
// plays on the browser's clock (its benchmark adds --wait-log -). Under
// Node.js it takes the virtual run's two options, so the page's own program
// can be checked against the desktop's trace:
//   node tikholes.js --trace - [--keys LIST]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
               "tikholes: %s (the web build takes --trace -, --keys LIST and --wait-log -)\n",
               message.c_str());
  std::exit(kExitCommandLine);
}

// The pictures are packed with the program into its folder, /: the ones
// missing there are named before the show starts, as on the desktop.
void UsePackedPictures(std::span<const Text> pictures) {
  std::vector<std::string> names;
  for (const Text& t : pictures) names.push_back(TextToUtf8(t));
  PicturesFound found;
  std::string error;
  if (!FindPictures(PicturesSearch{"/", "/", {}}, names, found, error) ||
      !UsePicturesFolder(found.folder, error)) {
    std::fprintf(stderr, "tikholes: %s\n", error.c_str());
    return;
  }
  std::string warning = MissingPicturesWarning(found, names.size());
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
}

}  // namespace

void StartRuntime(int argc, char** argv, std::span<const Text> pictures) {
  bool trace = false;
  bool has_keys = false;
  bool wait_log = false;
  std::vector<keyboard::ScriptedKey> script;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc || (arg != "--trace" && arg != "--keys" && arg != "--wait-log"))
      CommandLineError("unknown option '" + std::string(arg) + "'");
    std::string_view value = argv[++i];
    if (arg == "--trace") {
      if (value != "-") CommandLineError("the trace goes to standard output: --trace -");
      trace = true;
    } else if (arg == "--wait-log") {
      if (value != "-") CommandLineError("the wait log goes to standard output: --wait-log -");
      wait_log = true;
    } else {
      std::string error;
      if (!keyboard::ParseKeyScript(value, script, error)) CommandLineError(error);
      has_keys = true;
    }
  }
  bool virtual_run = trace || has_keys;
  if (!virtual_run && !InPage()) CommandLineError("outside its page the program plays no show");
  UsePackedPictures(pictures);

  std::unique_ptr<Presenter> presenter;
  if (trace) {
    auto out = std::make_unique<OutputFile>("-", "the trace");
    if (!out->Open()) out->Fail();
    presenter = MakeTracePresenter(std::move(out));
  } else if (has_keys) {
    presenter = std::make_unique<Presenter>();
  } else {
    presenter = MakePagePresenter();
  }
  StartMachine(virtual_run ? clock::Kind::kVirtual : clock::Kind::kReal, std::move(presenter),
               std::move(script));
  SetExitHook(virtual_run ? nullptr : EndInPage);
  SetWaitLog(wait_log && !trace ? stdout : nullptr);
}

}  // namespace platform
