// SPDX-License-Identifier: GPL-3.0-or-later
// The crew slideshow: the opening line, each traveller framed on a coloured
// background with the caption, then the count of travellers.
#include "platform/crew_file.h"
#include "platform/runtime.h"
#include "show/crew.h"
#include "show/show.h"

namespace show {

using namespace vga13;
using platform::Concat;
using platform::HeapFree;
using platform::WaitMs;

namespace {
constexpr Text kOpening = " В путешествии участвовали:"_cp866;
constexpr Text kMeetThem = "ВСТРЕЧАЙТЕ..."_cp866;
constexpr Text kSoWeWere = "Итак нас было "_cp866;
constexpr Text kPcx = ".pcx"_cp866;
constexpr uint8_t kFrameLight = 140;
constexpr int16_t kCaptionX = 110;
constexpr int16_t kCaptionY = 190;
// A caption from crew.txt has at most kMaxCaptionChars characters: in the
// show's 6-pixel-wide font they end by the right edge of the screen.
static_assert(kCaptionX + platform::kMaxCaptionChars * 6 <= 320);
}  // namespace

Text CrewPictureName(int i) {
  return Concat(CrewText[i - 1], kPcx);
}

void CrewScene(const Palette& saved) {
  Palette palette = saved;
  Image* image = nullptr;
  uint16_t size = 0;

  ClearScreen(12);
  DrawText(80, 100, 14, 14, kOpening);
  WaitMs(4000);

  for (int i = 1; i <= kTravellers; ++i) {
    CheckEsc();
    ClearScreen(CrewColors[i + 8 - 1]);
    LoadPcx(CrewPictureName(i), image, size, palette);
    SetPalette(palette);
    PutImage(80, 1, image);
    Rectangle(80, 0, 147, 184, kFrameLight, false);
    Rectangle(80, 0, 146, 183, 0, false);
    DrawText(kCaptionX, kCaptionY, CrewColors[i - 1], CrewColors[i - 1], CrewText[i + 8 - 1]);
    HeapFree(image, size);
    WaitMs(8000);
  }

  SetPalette(saved);
  ClearScreen(0);
  FadeIn(saved);
  DrawText(120, 100, 46, 46, kMeetThem);
  WaitMs(10);
  CheckEsc();
  ClearScreen(0);
  DrawText(100, 100, 43, 43, Concat(kSoWeWere, platform::IntToText(kTravellers)));
  WaitMs(8000);
  ClearScreen(0);
}

}  // namespace show
