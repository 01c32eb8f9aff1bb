// Start-up of the web build. In the page the program has no command line and
// plays on the browser's clock (its benchmark adds --wait-log -). Under
// Node.js it takes the virtual run's two options, so the page's own program
// can be checked against the desktop's trace:
//   node tikholes.js --trace - [--keys LIST]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
               "tikholes: %s (the web build takes --trace -, --keys LIST and --wait-log -)\n",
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

// The pictures that arrived in the program's folder, /, but not as they were
// packed (cut short, or with other bytes: packed_pictures.h), are taken out
// of it, so that the show plays without them as it does without a missing
// one; an empty one is a missing one. Returns their names.
std::vector<std::string> RemoveDamagedPictures(std::span<const std::string> names) {
  std::vector<std::string> damaged;
  std::vector<uint8_t> bytes;
  for (const std::string& name : names) {
    const std::string path = "/" + name;
    auto packed = std::find_if(PackedPictures().begin(), PackedPictures().end(),
                               [&](const PackedPicture& p) { return name == p.name; });
    if (packed == PackedPictures().end() || !ReadWhole(path, bytes)) continue;
    if (bytes.size() == packed->size && Crc32(0, bytes.data(), bytes.size()) == packed->crc32)
      continue;
    std::remove(path.c_str());
    if (!bytes.empty()) damaged.push_back(name);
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
