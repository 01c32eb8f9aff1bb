// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/colors.h"

#include <algorithm>
#include <cmath>

namespace platform::terminal {

namespace {

// The six levels of each channel of the xterm colour cube (16-231), and the
// 24 steps of its grey ramp (232-255): 8, 18, ... 238.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeFirst = 16;
constexpr int kGreyFirst = 232;
constexpr int kGreyBase = 8;
constexpr int kGreyStride = 10;

// Each entry's index is its ANSI number, so the order matters: Xterm256Rgb reads the table for
// 0-15 and Sixteen() copies it slot by slot.
constexpr std::array<Rgb, 16> kVgaSixteen = {{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

// OKLab chroma from which a colour counts as coloured (a candidate of a hue
// family), and from which a wanted colour must keep its hue; below kGrey it
// must stay grey.
constexpr float kChromatic = 0.03f;
// A wanted chroma from kGrey up to this one falls under neither rule, and Nearest then searches
// all usable colours.
constexpr float kKeepsHue = 0.045f;
constexpr float kGrey = 0.02f;

// Hues come from atan2 as -180 to 180 degrees, so the plain difference can go the long way round:
// 170 and -170 differ by 340, which becomes 20.
float HueDifference(float a, float b) {
  float d = std::fabs(a - b);
  return d > 180.0f ? 360.0f - d : d;
}

}  // namespace

std::string_view ColorModeName(ColorMode mode) {
  switch (mode) {
    case ColorMode::kTrueColor:
      return "truecolor";
    case ColorMode::k256:
      return "256";
    case ColorMode::k16:
      return "16";
  }
  return "";
}

const std::array<Rgb, 16>& VgaSixteen() {
  return kVgaSixteen;
}

int AnsiOfPcColor(int pc_color) {
  // Swaps bits 0 and 2 (blue and red) while bit 3, brightness, passes through: 12 gives 8 |
  // kAnsi[4] = 9.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc_color & 8) | kAnsi[pc_color & 7];
}

Rgb Xterm256Rgb(int index) {
  // index must lie in 0-255; the table lookups here have no bounds check.
  if (index < kCubeFirst) return kVgaSixteen[static_cast<std::size_t>(index)];
  if (index >= kGreyFirst) {
    auto v = static_cast<uint8_t>(kGreyBase + kGreyStride * (index - kGreyFirst));
    return {v, v, v};
  }
  // The cube index is a base-6 number with red as the highest digit: 110 gives i = 94, digits 2,
  // 3, 4, so {135, 175, 215}.
  int i = index - kCubeFirst;
  return {static_cast<uint8_t>(kCubeLevels[static_cast<std::size_t>(i / 36)]),
          static_cast<uint8_t>(kCubeLevels[static_cast<std::size_t>(i / 6 % 6)]),
          static_cast<uint8_t>(kCubeLevels[static_cast<std::size_t>(i % 6)])};
}

ColorMatcher ColorMatcher::Xterm256() {
  ColorMatcher m;
  m.count_ = 256;
  // Slots 0-15 are filled too, but base_known_ is still 0, so Usable keeps them out of the search
  // until SetBaseColors marks them.
  for (int i = 0; i < 256; ++i) m.lab_[static_cast<std::size_t>(i)] = ToLab(Xterm256Rgb(i));
  return m;
}

ColorMatcher ColorMatcher::Sixteen() {
  ColorMatcher m;
  m.count_ = 16;
  m.base_fixed_ = true;
  for (std::size_t i = 0; i < 16; ++i) m.lab_[i] = ToLab(kVgaSixteen[i]);
  return m;
}

void ColorMatcher::SetBaseColors(const std::array<Rgb, 16>& colors, uint16_t known) {
  // The mask replaces the earlier one instead of adding to it. Slots not in known keep their old
  // values, which the sixteen goes on using because of base_fixed_.
  base_known_ = known;
  for (std::size_t i = 0; i < 16; ++i)
    if (known >> i & 1) lab_[i] = ToLab(colors[i]);
}

bool ColorMatcher::Usable(int index) const {
  // The index >= 16 test must come first: base_known_ has bits for 0-15 only.
  return index >= 16 || base_fixed_ || (base_known_ >> index & 1) != 0;
}

ColorMatcher::Lab ColorMatcher::ToLab(const Rgb& rgb) {
  // Undoes the sRGB gamma, since the matrices below expect linear light.
  auto linear = [](uint8_t v) {
    double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  Lab lab;
  lab.l = static_cast<float>(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s);
  lab.a = static_cast<float>(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s);
  lab.b = static_cast<float>(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
  lab.chroma = std::hypot(lab.a, lab.b);
  // For a near-grey, a and b are almost 0 and this angle means little, so Nearest checks chroma
  // before it compares hues.
  lab.hue = static_cast<float>(std::atan2(lab.b, lab.a) * 180.0 / M_PI);
  return lab;
}

uint8_t ColorMatcher::Nearest(const Rgb& rgb) const {
  // By eye, weighing a change of hue and a loss of chroma twice as much as
  // one of lightness; among the candidates the colour's class allows.
  constexpr float kChromaLossWeight = 2.0f;
  constexpr float kHueWeight = 2.0f;
  Lab want = ToLab(rgb);
  // A squared distance, enough for comparing. da² + db² is the chroma change squared plus the hue
  // change squared, so subtracting dc² leaves the hue part; max stops rounding from making it
  // negative. With 0.10 wanted, a candidate of chroma 0.05 costs 2 * 0.0025, one of 0.15 only
  // 0.0025.
  auto distance = [&](const Lab& c) {
    float dl = want.l - c.l, da = want.a - c.a, db = want.b - c.b;
    float dc = want.chroma - c.chroma;
    float hue2 = std::max(0.0f, da * da + db * db - dc * dc);
    float chroma_weight = c.chroma < want.chroma ? kChromaLossWeight : 1.0f;
    return dl * dl + chroma_weight * dc * dc + kHueWeight * hue2;
  };
  enum class Allow { kSameHue, kColoured, kGreys, kAll };
  auto allowed = [&](const Lab& c, Allow allow) {
    switch (allow) {
      case Allow::kSameHue:
        return c.chroma >= kChromatic && HueDifference(c.hue, want.hue) <= kHueFamilyDegrees;
      case Allow::kColoured:
        return c.chroma >= kChromatic;
      case Allow::kGreys:
        return c.chroma < kChromatic;
      case Allow::kAll:
        return true;
    }
    return true;
  };
  auto search = [&](Allow allow) {
    int best = -1;
    float best_distance = 0;
    // 16 upwards first, so that on a tie the fixed colours win over the
    // theme's.
    for (int k = 0; k < count_; ++k) {
      // For the 256, k = 0-239 visits 16-255 and k = 240-255 wraps round to 0-15.
      int i = count_ > 16 ? (kCubeFirst + k) % count_ : k;
      if (!Usable(i)) continue;
      const Lab& c = lab_[static_cast<std::size_t>(i)];
      if (!allowed(c, allow)) continue;
      float d = distance(c);
      // The strict comparison keeps the earlier candidate on a tie, which the visiting order
      // relies on.
      if (best < 0 || d < best_distance) {
        best_distance = d;
        best = i;
      }
    }
    return best;
  };
  int best = -1;
  if (want.chroma >= kKeepsHue) {
    best = search(Allow::kSameHue);
    if (best < 0) best = search(Allow::kColoured);
  } else if (want.chroma < kGrey) {
    best = search(Allow::kGreys);
  }
  // The last resort when the class had no usable candidate, and the only search for in-between
  // chroma. Matchers from Xterm256() and Sixteen() always have usable colours, so best is no
  // longer -1 at the cast.
  if (best < 0) best = search(Allow::kAll);
  return static_cast<uint8_t>(best);
}

uint8_t NearestXterm256(const Rgb& rgb) {
  // Built once, on the first call, and const, so no theme colours can be set and the result stays
  // within 16-255.
  static const ColorMatcher fixed = ColorMatcher::Xterm256();
  return fixed.Nearest(rgb);
}

uint8_t NearestSixteen(const Rgb& rgb) {
  static const ColorMatcher sixteen = ColorMatcher::Sixteen();
  return sixteen.Nearest(rgb);
}

}  // namespace platform::terminal
