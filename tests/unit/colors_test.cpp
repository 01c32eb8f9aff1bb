// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's colours in the terminal's 256 and 16: chosen by eye, and
// never at the cost of their hue. Every background the show puts up (the
// commonest colour of each of its frames, through the DAC as it is then)
// is checked in both.
#include "platform/present/terminal/colors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/vga.h"
#include "tests/support/captured_show.h"

namespace {

using platform::terminal::ColorMatcher;
using platform::terminal::NearestSixteen;
using platform::terminal::NearestXterm256;
using platform::terminal::Rgb;
using platform::terminal::VgaSixteen;
using platform::terminal::Xterm256Rgb;

std::string Name(const Rgb& c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Hue (degrees), saturation and value, as a painter's colour wheel has them.
struct Hsv {
  double h, s, v;
};
Hsv ToHsv(const Rgb& c) {
  double r = c[0] / 255.0, g = c[1] / 255.0, b = c[2] / 255.0;
  double high = std::max({r, g, b}), low = std::min({r, g, b}), d = high - low;
  double h = 0;
  if (d > 0) {
    if (high == r)
      h = 60 * std::fmod((g - b) / d + 6, 6);
    else if (high == g)
      h = 60 * ((b - r) / d + 2);
    else
      h = 60 * ((r - g) / d + 4);
  }
  return {h, high > 0 ? d / high : 0, high};
}

// What a viewer calls the colour's family: a grey, or a hue.
enum class Family { kGrey, kColoured, kBetween };
Family FamilyOf(const Hsv& c) {
  if (c.s < 0.12 || c.v < 0.08) return Family::kGrey;
  if (c.s >= 0.3 && c.v >= 0.25) return Family::kColoured;
  return Family::kBetween;
}

double HueApart(double a, double b) {
  double d = std::fabs(a - b);
  return d > 180 ? 360 - d : d;
}

// "" when shown keeps wanted's family, else what is wrong.
std::string FamilyKept(const Rgb& wanted, const Rgb& shown) {
  Hsv w = ToHsv(wanted), s = ToHsv(shown);
  switch (FamilyOf(w)) {
    case Family::kGrey:
      return FamilyOf(s) == Family::kGrey ? "" : "a grey became " + Name(shown);
    case Family::kColoured:
      if (FamilyOf(s) == Family::kGrey) return "became the grey " + Name(shown);
      if (HueApart(w.h, s.h) > 30)
        return "hue " + std::to_string(static_cast<int>(w.h)) + " became " +
               std::to_string(static_cast<int>(s.h)) + " (" + Name(shown) + ")";
      return "";
    case Family::kBetween:
      return "";
  }
  return "";
}

TEST(ColorsTest, EveryBackgroundOfTheShowKeepsItsHueFamilyIn256And16Colours) {
  // The commonest colour of each frame (fades too), and when it was first
  // seen: the child writes each as it changes.
  struct Seen {
    int64_t from_us;
    Rgb rgb;
  };
  auto bytes = tikholes_test::CaptureShow([last = Rgb{1, 2, 3}](
                                              const platform::Stretch& s,
                                              const tikholes_test::CaptureWrite& write) mutable {
    namespace vga = platform::vga;
    std::array<int, 256> count{};
    for (int i = 0; i < vga::kVisibleBytes; ++i) ++count[vga::VideoMemory()[i]];
    auto index = static_cast<uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
    Seen seen{s.from_us, vga::DacRgb8(index)};
    if (seen.rgb != last) write(&seen, sizeof seen);
    last = seen.rgb;
    return true;
  });
  ASSERT_TRUE(bytes.has_value()) << "the show did not play";
  std::map<Rgb, int64_t> backgrounds;
  for (std::size_t at = 0; at + sizeof(Seen) <= bytes->size(); at += sizeof(Seen)) {
    Seen seen;
    std::memcpy(&seen, bytes->data() + at, sizeof seen);
    backgrounds.emplace(seen.rgb, seen.from_us);
  }
  ASSERT_GE(backgrounds.size(), 10u);
  // Among them the forest green behind the first traveller and the navy of
  // the countdown.
  ASSERT_TRUE(backgrounds.count(Rgb{32, 72, 48}));
  ASSERT_TRUE(backgrounds.count(Rgb{24, 32, 72}));
  int coloured = 0;
  for (const auto& [rgb, at_us] : backgrounds) {
    SCOPED_TRACE(Name(rgb) + " at " + std::to_string(at_us / 1000) + " ms");
    if (FamilyOf(ToHsv(rgb)) == Family::kColoured) ++coloured;
    EXPECT_EQ(FamilyKept(rgb, Xterm256Rgb(NearestXterm256(rgb))), "") << "in the 256";
    EXPECT_EQ(FamilyKept(rgb, VgaSixteen()[NearestSixteen(rgb)]), "") << "in the 16";
  }
  EXPECT_GE(coloured, 10) << "too few coloured backgrounds to say anything";
}

TEST(ColorsTest, ColoursMapToTheNearestOfTheirFamily) {
  struct Case {
    const char* what;
    Rgb rgb;
    int in256;
    int in16;  // ANSI order
  };
  const Case cases[] = {
      {"black: the cube's corner, not theme colour 0", {0, 0, 0}, 16, 0},
      {"white", {255, 255, 255}, 231, 15},
      {"pure red", {255, 0, 0}, 196, 9},
      {"the VGA's dark grey: the ramp's 88", {85, 85, 85}, 240, 8},
      {"the VGA's light grey: the ramp's 168", {170, 170, 170}, 248, 7},
      {"the VGA's yellow: cube (5,5,1)", {255, 255, 85}, 227, 11},
      {"the VGA's blue: cube (0,0,3)", {0, 0, 170}, 19, 4},
      {"the forest green behind Tobrek: green, not grey 237", {32, 72, 48}, 22, 2},
      {"the navy of the countdown: blue", {24, 32, 72}, 17, 4},
      {"a dark brown: red-brown, not black", {90, 50, 25}, 52, 1},
      {"rust: dark orange, not mustard", {150, 70, 30}, 130, 3},
      {"a pale skin tone: the orange of the 16", {200, 160, 130}, 180, 3},
      {"mid grey stays grey", {128, 128, 128}, 244, 7},
      {"a near grey stays grey", {40, 40, 50}, 235, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NearestXterm256(c.rgb), c.in256);
    EXPECT_EQ(NearestSixteen(c.rgb), c.in16);
  }
}

TEST(ColorsTest, TheTerminalsOwnSixteenAreUsedOnceKnown) {
  ColorMatcher palette = ColorMatcher::Xterm256();
  std::array<Rgb, 16> base{};
  base[4] = {24, 32, 72};  // a theme whose blue is exactly this navy
  EXPECT_EQ(palette.Nearest({24, 32, 72}), 17) << "unknown: not used";
  palette.SetBaseColors(base, 1 << 4);
  EXPECT_EQ(palette.Nearest({24, 32, 72}), 4);
  EXPECT_EQ(palette.Nearest({0, 0, 0}), 16) << "colour 0 was not answered";

  // In sixteen colours the theme's own values decide.
  ColorMatcher sixteen = ColorMatcher::Sixteen();
  EXPECT_EQ(sixteen.Nearest({200, 200, 60}), 11);
  base = VgaSixteen();
  base[3] = {200, 200, 60};  // a theme whose dark yellow is this
  sixteen.SetBaseColors(base, 0xFFFF);
  EXPECT_EQ(sixteen.Nearest({200, 200, 60}), 3);
}

}  // namespace
