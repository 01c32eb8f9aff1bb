// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the show as it plays: runs it on the virtual clock in the
// current folder (the pictures folder) and writes the screen at chosen
// moments as PNG files, at 4:3 like a monitor shows mode 13h.
//
//   cd build/default/pictures && ../tools/showframes ../../../docs/screens
//
// Given times (microseconds of the virtual clock, as a trace's lines start),
// it writes only the screen at each of them, as at-TIME.png: what a trace's
// line at that time took the CRC of.
//
//   ../tools/showframes /tmp/frames 3280000 3360000
//
// With --subtitles en (or ru) first, each picture has the subtitles' band
// under it, as the window shows it (docs/screens/subtitles-closing-1.png).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/present/capture/capture.h"
#include "platform/present/common/subtitle_band.h"
#include "platform/subtitles.h"
#include "platform/vga.h"
#include "platform/words.h"
#include "show/crew.h"
#include "show/show.h"
#include "tools/png_writer.h"

namespace {

namespace fs = std::filesystem;
using tools::RgbImage;

constexpr int kShotWidth = 960;
constexpr int kShotHeight = 720;

struct Moment {
  uint16_t wait_ms;
  int nth;  // the nth pause of that length
  std::string name;
};

std::vector<Moment> Moments() {
  std::vector<Moment> m = {
      {80, 15, "title-1"},       {80, 130, "title-4"},    {4000, 1, "crew-opening"},
      {10, 1, "crew-greeting"},  {8000, 9, "crew-count"}, {2000, 1, "countdown-9"},
      {2000, 10, "countdown-0"}, {300, 1, "fire-80"},     {160, 200, "fire-200"},
      {5, 2000, "falling-end"},  {12000, 1, "closing-1"}, {12000, 2, "closing-2"},
  };
  for (int i = 0; i < show::kTravellers; ++i)
    m.push_back({8000, i + 1, "crew-" + std::string(show::kBuiltInCrewText[i].View())});
  return m;
}

platform::subtitles::Language g_subtitles = platform::subtitles::Language::kOff;

// The visible screen, each pixel 3 wide and 3.6 tall; with the subtitles, a
// band under it with the words on the screen, white on black.
RgbImage Screen() {
  const int band_h = g_subtitles == platform::subtitles::Language::kOff
                         ? 0
                         : platform::subtitle_band::HeightFor(kShotHeight);
  RgbImage img{kShotWidth, kShotHeight + band_h,
               std::vector<uint8_t>(kShotWidth * (kShotHeight + band_h) * 3)};
  std::vector<uint8_t> band;
  platform::subtitle_band::Draw(
      platform::subtitles::SubtitleOf(platform::words::OnScreen(), g_subtitles), kShotWidth, band_h,
      band);
  for (std::size_t i = 0; i < band.size(); ++i)
    for (int c = 0; c < 3; ++c)
      img.rgb[(static_cast<std::size_t>(kShotWidth) * kShotHeight + i) * 3 + c] =
          band[i] != 0 ? 255 : 0;
  const uint8_t* window = platform::vga::VideoMemory();
  for (int y = 0; y < kShotHeight; ++y)
    for (int x = 0; x < kShotWidth; ++x) {
      auto rgb =
          platform::vga::DacRgb8(window[(y * 200 / kShotHeight) * 320 + x * 320 / kShotWidth]);
      for (int c = 0; c < 3; ++c)
        img.rgb[static_cast<std::size_t>((y * kShotWidth + x) * 3 + c)] = rgb[c];
    }
  return img;
}

// Takes the screen at the start of the chosen pauses.
class Photographer {
 public:
  explicit Photographer(fs::path dir) : dir_(std::move(dir)), moments_(Moments()) {}
  void PauseBegins(uint16_t ms) {
    int n = ++count_[ms];
    for (const Moment& m : moments_)
      if (m.wait_ms == ms && m.nth == n) {
        RgbImage shot = Screen();
        tools::WritePng((dir_ / (m.name + ".png")).string(), shot);
        if (m.name.starts_with("crew-") && n <= show::kTravellers && ms == 8000)
          crew_.push_back(shot);
      }
  }
  // The eight travellers' screens, four by two, at half size.
  void WriteContactSheet() const {
    RgbImage sheet{4 * kShotWidth / 2, 2 * kShotHeight / 2,
                   std::vector<uint8_t>(4 * kShotWidth / 2 * kShotHeight * 3)};
    for (std::size_t i = 0; i < crew_.size(); ++i)
      for (int y = 0; y < kShotHeight / 2; ++y)
        for (int x = 0; x < kShotWidth / 2; ++x)
          for (int c = 0; c < 3; ++c)
            sheet.rgb[static_cast<std::size_t>(
                (((static_cast<int>(i) / 4) * kShotHeight / 2 + y) * sheet.width +
                 (static_cast<int>(i) % 4) * kShotWidth / 2 + x) *
                    3 +
                c)] =
                crew_[i].rgb[static_cast<std::size_t>(((y * 2) * kShotWidth + x * 2) * 3 + c)];
    tools::WritePng((dir_ / "crew.png").string(), sheet);
  }

 private:
  fs::path dir_;
  std::vector<Moment> moments_;
  std::map<uint16_t, int> count_;
  std::vector<RgbImage> crew_;
};

// The screen at each of the times, as at-TIME.png.
bool AtTimes(const platform::Stretch& s, const fs::path& dir, const std::vector<int64_t>& times) {
  for (int64_t t : times)
    if (t >= s.from_us && t < s.to_us)
      tools::WritePng((dir / ("at-" + std::to_string(t) + ".png")).string(), Screen());
  return s.to_us <= *std::max_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--subtitles") {
    if (!platform::subtitles::ParseLanguage(argv[2], g_subtitles)) argc = 0;
    argv += 2;
    argc = std::max(0, argc - 2);
  }
  std::vector<int64_t> times;
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    times.push_back(std::strtoll(argv[i], &end, 10));
    if (*argv[i] == '\0' || *end != '\0' || times.back() < 0) argc = 0;
  }
  if (argc < 2) {
    std::fputs(
        "usage: showframes [--subtitles en|ru] OUTDIR [TIME_US...]   (run in the pictures "
        "folder)\n",
        stderr);
    return 2;
  }
  try {
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    Photographer photographer(dir);
    platform::StartMachine(platform::clock::Kind::kVirtual,
                           platform::MakeCapturePresenter(
                               [&](const platform::Stretch& s) {
                                 if (!times.empty()) return AtTimes(s, dir, times);
                                 if (s.pause_ms != 0) photographer.PauseBegins(s.pause_ms);
                                 return true;
                               },
                               [&](int code) {
                                 if (code == 0 && times.empty()) photographer.WriteContactSheet();
                               }));
    show::PlayFromStart();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "showframes: %s\n", e.what());
    return 1;
  }
}
