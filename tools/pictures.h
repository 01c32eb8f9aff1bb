// SPDX-License-Identifier: GPL-3.0-or-later
// The eighteen pictures the show loads: eight travellers for the crew scene
// and the digits 9 to 0 for the countdown.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "show/crew.h"
#include "tools/quantize.h"

namespace tools {

inline constexpr int kTravellerWidth = 146;
inline constexpr int kTravellerHeight = 182;
inline constexpr int kDigitWidth = 15;
inline constexpr int kDigitHeight = 20;

// The crew scene draws the frame's light edge in this entry of every
// traveller's palette, and the countdown its digit frame.
inline constexpr int kFrameColor = 140;

// A traveller as the picture maker sees it, read from the crew scene's own
// table (show/crew.h): the one place the crew is written down.
struct Traveller {
  std::string_view name;  // the file is name + ".pcx"
  int caption_color;      // palette entry of the caption
  int background_color;   // palette entry of the screen around the picture
};

inline Traveller TravellerAt(int i) {
  const auto at = static_cast<std::size_t>(i);
  return {show::kBuiltInCrewText[at].View(), show::CrewColors[at],
          show::CrewColors[at + show::kTravellers]};
}

// The countdown screen: its background, the texts and marks drawn on it,
// and the entries the fire phase rewrites.
inline constexpr int kCountdownBackground = 7;
inline constexpr int kFireFirst = 1;
inline constexpr int kFireLast = 200;
// The digits are shaded in 210-255, out of the fire's reach.
inline constexpr int kDigitRampFirst = 210;
inline constexpr int kDigitRampLast = 255;

IndexedPicture MakeTraveller(const Traveller& who);
IndexedPicture MakeDigit(int digit);
// "936" for 9: the countdown loads <digit>36.pcx.
inline std::string DigitName(int digit) {
  return std::to_string(digit) + "36";
}

}  // namespace tools
