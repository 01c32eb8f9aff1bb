// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the web build. In the page the program has no command line and
// plays on the browser's clock (its benchmark adds --wait-log -), from the
// moment the page asks for and looping when it asks to (web/page.js); its
// first run only looks for the chapters, for the page's timeline. Under
// Node.js it takes the virtual run's options, so the page's own program can
// be checked against the desktop's trace:
//   node tikholes.js --trace - [--keys LIST] [--start-at TIME] [--loop]
//   node tikholes.js --chapters
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/chapters.h"
#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/exit_codes.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/pictures_dir.h"
#include "platform/present/page/page.h"
#include "platform/present/trace/trace.h"
#include "platform/runtime.h"
#include "platform/startup/packed_pictures.h"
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

// Reads the whole of a file; false when it cannot be read.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes.clear();
  std::array<uint8_t, 16384> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// The pictures found damaged so far: a later run of the page's program (it
// plays again without reloading) finds them gone, and still says why.
std::vector<std::string>& DamagedPictures() {
  static std::vector<std::string> damaged;
  return damaged;
}

// The pictures that arrived in the program's folder, /, but not as they were
// packed (cut short, or with other bytes: packed_pictures.h), are taken out
// of it, so that the show plays without them as it does without a missing
// one; an empty one is a missing one. Returns the names of those damaged.
std::vector<std::string> RemoveDamagedPictures(std::span<const std::string> names) {
  std::vector<uint8_t> bytes;
  std::vector<std::string> damaged;
  for (const std::string& name : names) {
    const std::string path = "/" + name;
    auto packed = std::find_if(PackedPictures().begin(), PackedPictures().end(),
                               [&](const PackedPicture& p) { return name == p.name; });
    auto& found = DamagedPictures();
    bool known = std::find(found.begin(), found.end(), name) != found.end();
    if (packed != PackedPictures().end() && ReadWhole(path, bytes) &&
        (bytes.size() != packed->size || Crc32(0, bytes.data(), bytes.size()) != packed->crc32)) {
      std::remove(path.c_str());
      if (!bytes.empty() && !known) {
        found.push_back(name);
        known = true;
      }
    }
    if (known) damaged.push_back(name);
  }
  return damaged;
}

// The pictures are packed with the program into its folder, /: the ones
// damaged or missing there are named before the show starts, and it plays
// without them, as on the desktop.
void UsePackedPictures(std::span<const Text> pictures) {
  std::vector<std::string> names;
  for (const Text& t : pictures) names.push_back(TextToUtf8(t));
  std::vector<std::string> damaged = RemoveDamagedPictures(names);
  PicturesFound found;
  std::string error;
  if (!FindPictures(PicturesSearch{"/", "/", {}}, names, found, error) ||
      !UsePicturesFolder(found.folder, error)) {
    std::fprintf(stderr, "tikholes: %s\n", error.c_str());
    return;
  }
  if (!damaged.empty()) {
    std::string line = "tikholes: " + std::to_string(damaged.size()) + " of the " +
                       std::to_string(names.size()) + " pictures " +
                       (damaged.size() == 1 ? "is" : "are") + " damaged:";
    for (std::size_t i = 0; i < damaged.size(); ++i) line += (i == 0 ? " " : ", ") + damaged[i];
    std::fprintf(stderr, "%s; the show plays without them\n", line.c_str());
    std::erase_if(found.missing, [&](const std::string& m) {
      return std::find(damaged.begin(), damaged.end(), m) != damaged.end();
    });
  }
  std::string warning = MissingPicturesWarning(found, names.size());
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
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
  // The chapters run says its chapters on stdout, and nothing else.
  SetWaitLog(wait_log && !trace && !run.chapters ? stdout : nullptr);
}

}  // namespace platform
