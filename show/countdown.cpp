// SPDX-License-Identifier: GPL-3.0-or-later
// The countdown: ten digit pictures with a progress bar, a fire rising up
// the screen on a palette ramp, pixels dripping down, and the closing lines.
#include "platform/runtime.h"
#include "show/show.h"
#include "vga13/dacport.h"

namespace show {

using namespace vga13;
using platform::operator""_cp866;
using platform::Real48;
using platform::WaitMs;

Image* CountImg = nullptr;
uint16_t CountImgSize = 0;
Palette CountPal{};

namespace {
constexpr Text kCountdownStarts = "ПОШЕЛ ОБРАТНЫЙ ОТСЧЕТ..."_cp866;
constexpr Text kRemaining = "ОСТАЛОСЬ"_cp866;
constexpr Text kDigitSuffix = "36.pcx"_cp866;
constexpr Text kRunForIt = "СПАСАЙСЯ, КТО МОЖЕТ!!!"_cp866;
constexpr Text kNobodyWent = "НО НИКТО НИКУДА НЕ ПОЕХАЛ!!!"_cp866;
constexpr Text kPity = "А ЖАЛЬ..."_cp866;

void Countdown() {
  ClearScreen(7);
  Rectangle(139, 89, 17, 22, 140, false);
  DrawText(85, 60, 101, 101, kCountdownStarts);
  DrawText(125, 75, 89, 89, kRemaining);
  Rectangle(99, 119, 102, 12, 14, false);
  for (int k = 9; k >= 0; --k) {
    CheckEsc();
    LoadPcx(DigitPictureName(k), CountImg, CountImgSize, CountPal);
    SetPalette(CountPal);
    PutImage(140, 90, CountImg);
    Rectangle(static_cast<int16_t>(100 + (9 - k) * 10), 120, 9, 10, 163, true);
    WaitMs(2000);
    platform::HeapFree(CountImg, CountImgSize);
  }
}

void Fire() {
  const Real48 red_step = platform::RealFromDecimal("2.93");
  const Real48 green_step = platform::RealFromDecimal("0.31");
  Real48 red{};
  Real48 green{};
  for (int t = 1; t <= 200; ++t) {
    CheckEsc();
    for (int x = 0; x <= 319; ++x)
      PutPixel(static_cast<int16_t>(x), static_cast<int16_t>(220 - t - platform::RandomBelow(40)),
               static_cast<uint8_t>(t));
    // The DAC keeps the low six bits, so red climbs to 62 and starts again.
    dacport::SetRgb(static_cast<uint8_t>(t), static_cast<uint8_t>(platform::RoundReal(red)),
                    static_cast<uint8_t>(platform::RoundReal(green)), 0);
    WaitMs(160);
    red = platform::RealAdd(red, red_step);
    if (t > 120) green = platform::RealAdd(green, green_step);
    if (t == 80) {
      DrawText(95, 30, 156, 156, kRunForIt);
      WaitMs(300);
    }
  }
}

}  // namespace

void DropPixel(int16_t x, int16_t y, uint8_t c, int16_t r) {
  // A pixel already at or below its resting row stays where it is.
  int d = 194 - y - r;
  for (int k = 1; k <= d; ++k) {
    PutPixel(x, static_cast<int16_t>(y + k - 1), 0);
    PutPixel(x, static_cast<int16_t>(y + k), c);
  }
}

namespace {

void FallingPixels() {
  for (int n = 1; n <= 2000; ++n) {
    CheckEsc();
    auto x = static_cast<int16_t>(platform::RandomBelow(320));
    auto y = static_cast<int16_t>(platform::RandomBelow(160));
    uint8_t c = GetPixel(x, y);
    if (c != 0) DropPixel(x, y, c, static_cast<int16_t>(platform::RandomBelow(60)));
    WaitMs(5);
  }
}

}  // namespace

platform::Text DigitPictureName(int k) {
  return platform::Concat(platform::IntToText(k), kDigitSuffix);
}

void CountdownScene(Palette& saved) {
  Countdown();
  GetPalette(saved);
  Fire();
  FallingPixels();
  DrawText(65, 100, 209, 209, kNobodyWent);
  WaitMs(12000);
  SetPalette(saved);
  ClearScreen(0);
  CheckEsc();
  DrawText(105, 100, 69, 69, kPity);
  WaitMs(12000);
}

}  // namespace show
