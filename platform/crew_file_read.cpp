// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up's reading of crew.txt, through the runtime's file steps, so that it
// comes from the folder the pictures come from.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/crew_file.h"
#include "platform/runtime.h"

namespace platform {

namespace {

// "(DOS error 5)"; a limit of the process's rather than a fault of the
// file's is named as well.
std::string DosError(int code) {
  return "(DOS error " + std::to_string(code) +
         (code == kIoTooManyOpenFiles ? ": too many open files)" : ")");
}

std::vector<EnglishName> g_english_names;

}  // namespace

const std::vector<EnglishName>& CrewEnglishNames() {
  return g_english_names;
}

void ReadCrewFile(std::span<const Text> names, const FontCharacters& font,
                  std::span<Text> captions) {
  g_english_names.clear();
  const auto report = [](const std::string& why) {
    std::fprintf(stderr, "tikholes: %s %s; the built-in captions are used\n", kCrewFileName,
                 why.c_str());
  };
  File f;
  FileOpenExisting(f, TextFromBytes(kCrewFileName));
  if (const int code = IoStatus(); code != 0) {
    if (code != kIoFileNotFound) report("cannot be read " + DosError(code));
    return;
  }
  const int32_t size = FileSizeOf(f);
  std::string contents;
  int code = IoStatus();
  if (code == 0 && size > kMaxCrewFileBytes) {
    FileClose(f);
    IoStatus();
    report("is larger than " + std::to_string(kMaxCrewFileBytes / 1024) + " KiB");
    return;
  }
  if (code == 0) {
    contents.resize(static_cast<std::size_t>(size));
    FileReadExact(f, reinterpret_cast<uint8_t*>(contents.data()), static_cast<uint16_t>(size));
    code = IoStatus();
  }
  FileClose(f);
  if (const int close_code = IoStatus(); code == 0) code = close_code;
  if (code != 0) {
    report("cannot be read " + DosError(code));
    return;
  }
  std::vector<std::string_view> name_views;
  for (const Text& n : names) name_views.push_back(n.View());
  std::vector<int> lines(names.size());
  std::vector<std::string> english(names.size());
  std::string error;
  if (!ParseCrewFile(contents, name_views, font, captions, lines, error, english)) {
    report(error);
    return;
  }
  for (std::size_t i = 0; i < english.size() && i < captions.size(); ++i)
    if (!english[i].empty()) g_english_names.push_back({captions[i], english[i]});
}

}  // namespace platform
