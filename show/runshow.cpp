// SPDX-License-Identifier: GPL-3.0-or-later
// The show driver: the title line falls down the screen in five phases, its
// words spreading further apart and dropping off the ends, then the scenes.
#include "platform/runtime.h"
#include "show/show.h"
#include "show/showfont.h"

namespace show {

using namespace vga13;
using platform::operator""_cp866;

Palette SavedPalette{};

namespace {

constexpr uint8_t kTitleColor = 14;
constexpr uint16_t kStepMs = 80;
constexpr uint16_t kBandRows = 10;

constexpr Text kTitle1 = "Сказ про то, как мы ездили в Тихолес!"_cp866;
constexpr Text kTitle2 = "Сказ  про  то,  как  мы  ездили  в  Тихолес!"_cp866;
constexpr Text kTitle3 = "Сказ   про   то,   как   мы   ездили   в   Тихолес!"_cp866;
constexpr Text kTitle4 = " про    то,    как    мы     ездили     в     Тихолес!"_cp866;
constexpr Text kTitle5 = "  то,      как     мы       ездили       в"_cp866;
static_assert(kTitle1.length == 37 && kTitle2.length == 44 && kTitle3.length == 51);
static_assert(kTitle4.length == 54 && kTitle5.length == 42);

void Erase(int16_t x, int16_t y, uint16_t w) {
  Rectangle(x, y, w, kBandRows, 0, true);
}

void Title(int16_t x, int16_t y, const Text& t) {
  DrawText(x, y, kTitleColor, kTitleColor, t);
}

// One phase after the first: 40 steps, each erasing the line drawn before
// (x 0-318, so column 319 keeps what it had) and drawing it one row lower.
void FallingPhase(uint8_t& row, int16_t x, const Text& t) {
  uint8_t r = row;
  for (int i = 1; i <= 40; ++i) {
    Erase(0, static_cast<int16_t>(r + i - 1), 319);
    Title(x, static_cast<int16_t>(r + i), t);
    platform::WaitMs(kStepMs);
  }
  row = static_cast<uint8_t>(r + 40);
}

}  // namespace

void TitleDrop() {
  uint8_t row = 0;
  for (int i = 1; i <= 30; ++i) {
    Erase(40, static_cast<int16_t>(i - 1), 280);
    Title(40, static_cast<int16_t>(i), kTitle1);
    platform::WaitMs(kStepMs);
  }
  row = 30;
  CheckEsc();
  FallingPhase(row, 20, kTitle2);
  CheckEsc();
  FallingPhase(row, 0, kTitle3);
  CheckEsc();
  FallingPhase(row, 0, kTitle4);
  CheckEsc();
  FallingPhase(row, 0, kTitle5);
  Erase(0, 190, 280);
}

void RunShow() {
  GetPalette(SavedPalette);
  SetFont(ShowFont);
  TitleDrop();
  CrewScene(SavedPalette);
  CountdownScene(SavedPalette);
}

}  // namespace show
