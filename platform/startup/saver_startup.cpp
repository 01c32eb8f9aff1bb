// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up of the screensaver: the show as one of XScreenSaver's programs
// (installed as `tikholes` in its folder of them). It draws into the window
// it is given, at 4:3 as large as fits with the window's sharp scaling:
//   -window-id ID          that X window (decimal or 0x hex);
//   XSCREENSAVER_WINDOW    the window XScreenSaver made for it, with -root;
//   -root                  else the screen's root window;
// with none of them, into a window of its own. It loops the show, reads no
// keys, and ends when it is killed (SIGTERM, SIGINT) or its window closes.
// --pictures DIR and --start-at TIME as the program's own.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/chapters.h"
#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/pictures_dir.h"
#include "platform/present/window/window.h"
#include "platform/runtime.h"
#include "platform/startup/startup.h"

namespace platform {

namespace {

constexpr const char* kUsage =
    "usage: tikholes [-root | -window-id ID] [--pictures DIR] [--start-at TIME]";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "tikholes: %s\n%s\n", message.c_str(), kUsage);
  std::exit(kExitCommandLine);
}

// An X window id as XScreenSaver writes it: decimal, or hex after 0x.
bool ReadWindowId(std::string_view text, unsigned long& id) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  std::string s(text);
  id = std::strtoul(s.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == '\0' && id != 0 && s[0] != '-';
}

// The pictures: --pictures, else the ones installed with the program (its
// folder of pictures as seen from XScreenSaver's folder of programs).
void UsePictures(const std::string& option, std::span<const Text> pictures) {
  std::vector<std::string> names;
  for (const Text& t : pictures) names.push_back(TextToUtf8(t));
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Seen from the game's own folder: InstalledPicturesFolder's base.
  PicturesSearch search{option, "/nonexistent",
                        (self.parent_path() / TIKHOLES_GAMESDIR_FROM_SAVERDIR / "tikholes")};
  std::string error;
  if (!FindAndUsePictures(search, names, error)) UsageError(error);
}

}  // namespace

void StartRuntime(int argc, char** argv, std::span<const Text> pictures,
                  std::span<const ChapterRule> chapter_rules) {
  SetChapterRules({chapter_rules.begin(), chapter_rules.end()});
  WindowOptions options;
  options.read_keys = false;
  std::string pictures_option;
  int64_t start_us = 0;
  bool root = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-root" || arg == "--root") {
      root = true;
      continue;
    }
    if (i + 1 >= argc) UsageError("unknown option '" + std::string(arg) + "'");
    std::string_view value = argv[++i];
    if (arg == "-window-id" || arg == "--window-id") {
      if (!ReadWindowId(value, options.into_window))
        UsageError("no window id: '" + std::string(value) + "'");
    } else if (arg == "--pictures") {
      pictures_option = value;
    } else if (arg == "--start-at") {
      Moment moment;
      std::string error;
      if (!ParseMoment(value, moment, error)) UsageError(error);
      if (!moment.chapter.empty()) UsageError("--start-at takes a time here");
      start_us = moment.at_us;
    } else {
      UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  // XScreenSaver names its window in the environment, and the program's
  // "root" is that window then.
  if (options.into_window == 0 && root) {
    const char* given = std::getenv("XSCREENSAVER_WINDOW");
    if (given != nullptr && *given != '\0' && !ReadWindowId(given, options.into_window))
      UsageError(std::string("no window id in XSCREENSAVER_WINDOW: '") + given + "'");
    options.into_root_window = options.into_window == 0;
  }
  UsePictures(pictures_option, pictures);

  std::string error;
  std::unique_ptr<Presenter> presenter = MakeWindowPresenter(options, error);
  if (!presenter) {
    std::fprintf(stderr, "tikholes: %s\n", error.c_str());
    std::exit(kExitFailure);
  }
  StartMachine(clock::Kind::kReal, std::move(presenter), {}, start_us);
  SetLooping(true);
}

}  // namespace platform
