// SPDX-License-Identifier: GPL-3.0-or-later
// The countdown digits: strokes of constant width, anti-aliased from their
// distance to the pen's path, in a ramp from the screen's background to an
// ink that warms from green at 9 to red at 0.
#include <vector>

#include "tools/pictures.h"

namespace tools {
namespace {

constexpr double kPen = 1.3;  // half the stroke width, in pixels

struct Stroke {
  std::vector<Vec> path;
};

// An elliptic arc from t0 to t1 turns (0 is to the right, 0.25 at the top).
Stroke Arc(Vec c, double rx, double ry, double t0, double t1) {
  constexpr int kSteps = 32;
  Stroke s;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = t0 + (t1 - t0) * i / kSteps;
    s.path.push_back({c.x + rx * CosTurns(t), c.y - ry * SinTurns(t)});
  }
  return s;
}

Stroke Line(std::vector<Vec> points) {
  return {std::move(points)};
}

std::vector<Stroke> Six() {
  return {Arc({8.6, 11.2}, 5.3, 8.6, 0.19, 0.5), Line({{3.3, 11.2}, {3.3, 13.2}}),
          Arc({7.5, 13.2}, 4.2, 4.3, 0, 1)};
}

std::vector<Stroke> Glyph(int digit) {
  switch (digit) {
    case 0:
      return {Arc({7.5, 10}, 4.2, 7.4, 0, 1)};
    case 1:
      return {Line({{4.6, 5.4}, {8.2, 2.6}, {8.2, 17.4}}), Line({{4.8, 17.4}, {11.4, 17.4}})};
    case 2:
      return {Arc({7.5, 6.4}, 4.1, 3.9, 0.56, -0.1),
              Line({{10.8, 8.9}, {3.6, 17.4}, {11.8, 17.4}})};
    case 3:
      return {Arc({7.3, 6.1}, 3.9, 3.6, 0.4, -0.25), Arc({7.3, 13.4}, 4.4, 4.0, 0.25, -0.4)};
    case 4:
      return {Line({{12.2, 13.2}, {3.0, 13.2}, {10.2, 2.6}, {10.2, 17.4}})};
    case 5:
      return {Line({{11.4, 2.6}, {4.8, 2.6}, {4.3, 9.4}}), Arc({7.3, 12.9}, 4.4, 4.5, 0.37, -0.4)};
    case 6:
      return Six();
    case 7:
      return {Line({{3.4, 2.6}, {11.6, 2.6}, {6.4, 17.4}})};
    case 8:
      return {Arc({7.5, 6.0}, 3.6, 3.5, 0, 1), Arc({7.5, 13.5}, 4.3, 3.9, 0, 1)};
    default: {  // 9: a six turned half round
      std::vector<Stroke> nine = Six();
      for (Stroke& s : nine)
        for (Vec& p : s.path) p = {kDigitWidth - p.x, kDigitHeight - p.y};
      return nine;
    }
  }
}

double Distance(const std::vector<Stroke>& strokes, Vec p) {
  double d = 1e9;
  for (const Stroke& s : strokes)
    for (std::size_t i = 1; i < s.path.size(); ++i)
      d = std::min(d, Segment(p, s.path[i - 1], s.path[i], kPen));
  return d;
}

using Color6 = std::array<uint8_t, 3>;

// Ink of each digit, 0 first.
constexpr std::array<Color6, 10> kInk = {{{63, 16, 10},
                                          {63, 25, 8},
                                          {63, 34, 6},
                                          {63, 43, 8},
                                          {63, 51, 10},
                                          {60, 58, 12},
                                          {52, 62, 16},
                                          {42, 63, 22},
                                          {31, 63, 30},
                                          {20, 62, 40}}};

// The entries the countdown draws with; the rest of 1-209 stays black.
struct Entry {
  int index;
  Color6 rgb;
};
constexpr Color6 kBackground = {6, 8, 18};  // deep night blue
constexpr std::array<Entry, 8> kFixed = {{
    {kCountdownBackground, kBackground},
    {101, {63, 54, 24}},          // "ПОШЕЛ ОБРАТНЫЙ ОТСЧЕТ...": amber
    {89, {40, 58, 63}},           // "ОСТАЛОСЬ": light cyan
    {14, {46, 50, 58}},           // the progress bar's outline
    {kFrameColor, {30, 34, 46}},  // the frame round the digit
    {156, {63, 63, 63}},          // "СПАСАЙСЯ, КТО МОЖЕТ!!!", over the fire
    {209, {63, 63, 63}},  // "НО НИКТО НИКУДА НЕ ПОЕХАЛ!!!", over the embers
    {69, {50, 54, 63}},   // "А ЖАЛЬ...", on black
}};
constexpr int kProgressBlock = 163;  // the blocks take the digit's ink

void Set(Palette6& pal, int index, Color6 rgb) {
  for (int k = 0; k < 3; ++k) pal[3 * index + k] = rgb[k];
}

}  // namespace

IndexedPicture MakeDigit(int digit) {
  IndexedPicture pic{kDigitWidth, kDigitHeight, {}, {}};
  const Color6 ink = kInk[digit];
  for (const Entry& e : kFixed) Set(pic.palette, e.index, e.rgb);
  Set(pic.palette, kProgressBlock, ink);

  constexpr int kSteps = kDigitRampLast - kDigitRampFirst + 1;
  for (int k = 0; k < kSteps; ++k) {
    Color6 c;
    for (int ch = 0; ch < 3; ++ch)
      c[ch] = static_cast<uint8_t>(
          (kBackground[ch] * (kSteps - 1 - k) + ink[ch] * (k + 1) + kSteps / 2) / kSteps);
    Set(pic.palette, kDigitRampFirst + k, c);
  }

  const std::vector<Stroke> strokes = Glyph(digit);
  for (int y = 0; y < kDigitHeight; ++y)
    for (int x = 0; x < kDigitWidth; ++x) {
      const double cover = Cover(Distance(strokes, {x + 0.5, y + 0.5}));
      const int step = static_cast<int>(cover * kSteps + 0.5);
      pic.pixels.push_back(
          static_cast<uint8_t>(step == 0 ? kCountdownBackground : kDigitRampFirst + step - 1));
    }
  return pic;
}

}  // namespace tools
