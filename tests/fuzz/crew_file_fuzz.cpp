// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for crew.txt, which the show reads from the picture
// folder at start. Whatever the file holds: a failure names a line that
// exists and leaves the captions and English names as they were; a success
// gives captions the caption row holds and English names the subtitles can
// show, and the lines written back for them read back the same.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/crew_file.h"
#include "show/showfont.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  constexpr std::array<std::string_view, 8> kNames = {"tobrek", "melvist", "gorvint", "helmur",
                                                      "orvel",  "bulvex",  "quiro",   "zemfal"};
  std::array<Text, 8> captions;
  captions.fill(TextFromBytes("x"));
  std::array<int, 8> lines;
  lines.fill(-1);
  std::array<std::string, 8> english;
  english.fill("x");
  std::string error;
  if (!ParseCrewFile(contents, kNames, show::ShowFontCharacters, captions, lines, error, english)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    const long line = std::strtol(error.c_str() + 5, nullptr, 10);
    std::size_t count = 1;
    for (char c : contents) count += c == '\n';
    if (line < 1 || static_cast<std::size_t>(line) > count) std::abort();
    for (std::size_t i = 0; i < kNames.size(); ++i)
      if (!(captions[i] == TextFromBytes("x")) || lines[i] != -1 || english[i] != "x") std::abort();
    return 0;
  }
  std::string written;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    std::string checked, why;
    if (!english[i].empty() &&
        (!EnglishNameFromUtf8(english[i], checked, why) || checked != english[i]))
      std::abort();
    if (!english[i].empty()) written += std::string(kNames[i]) + ".en = " + english[i] + "\n";
    if (lines[i] < 0) std::abort();
    if (lines[i] == 0) continue;
    if (captions[i].length == 0 || captions[i].length > kMaxCaptionChars) std::abort();
    written += CrewLine(kNames[i], CaptionToUtf8(captions[i], show::ShowFontCharacters)) + "\n";
  }
  std::array<Text, 8> again;
  std::array<int, 8> again_lines{};
  std::array<std::string, 8> again_english;
  if (!ParseCrewFile(written, kNames, show::ShowFontCharacters, again, again_lines, error,
                     again_english))
    std::abort();
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if ((lines[i] > 0 && !(again[i] == captions[i])) || again_english[i] != english[i])
      std::abort();
  return 0;
}
