// SPDX-License-Identifier: GPL-3.0-or-later
// The show's start, the Esc checkpoint and the sign-off.
#include <vector>

#include "platform/runtime.h"
#include "platform/translations.h"
#include "show/crew.h"
#include "show/english.h"
#include "show/show.h"
#include "vga13/dacport.h"

namespace show {

using namespace platform;

uint8_t LastKey = ' ';

namespace {
constexpr uint8_t kEscKey = 27;
constexpr uint8_t kSignOffColor = 11;   // light cyan
constexpr uint8_t kPlainTextColor = 7;  // light grey
constexpr Text kSignOff = "   Кстати, эту небольшую программу написал Орвель, 2004v."_cp866;
static_assert(kSignOff.length == 57);
}  // namespace

void CheckEsc() {
  if (KeyWaiting()) LastKey = ReadKeyChar();
  if (LastKey == kEscKey) Farewell();
}

void Farewell() {
  SignOff();
  Leave();
}

void SignOff() {
  vga13::SetTextMode();
  SetTextColor(kSignOffColor);
  WriteConsoleLine(kSignOff);
}

void Leave() {
  ReadKeyChar();
  SetTextColor(kPlainTextColor);
  EndProgram(kExitSignedOff);
}

void ResetShow() {
  LastKey = 0;
  SavedPalette = {};
  CountImg = nullptr;
  CountImgSize = 0;
  CountPal = {};
}

std::vector<Text> PictureNames() {
  std::vector<Text> pictures;
  for (int i = 1; i <= kTravellers; ++i) pictures.push_back(CrewPictureName(i));
  for (int k = 9; k >= 0; --k) pictures.push_back(DigitPictureName(k));
  return pictures;
}

void PlayFromStart() {
  // A run that loops (--loop) plays the show again after the sign-off,
  // unless a key answers it; every pass starts as the program does.
  do {
    ResetShow();
    LoadCrewCaptions();
    platform::subtitles::UseTranslations(EnglishTexts());
    dacport::InitDacPort();
    vga13::InitVga13();
    LastKey = ' ';
    vga13::SetMode13();
    RunShow();
    SignOff();
  } while (PassAgain());
  Leave();
}

}  // namespace show
