// The eighteen pictures the show loads: eight travellers for the crew scene
// and the digits 9 to 0 for the countdown.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "tools/quantize.h"

namespace tools {

inline constexpr int kTravellerWidth = 146;
inline constexpr int kTravellerHeight = 182;
inline constexpr int kDigitWidth = 15;
inline constexpr int kDigitHeight = 20;

// The crew scene draws the frame's light edge in this entry of every
// traveller's palette, and the countdown its digit frame.
inline constexpr int kFrameColor = 140;

struct Traveller {
  std::string_view name;  // the file is name + ".pcx"
  std::string_view caption;
  int caption_color;     // palette entry of the caption
  int background_color;  // palette entry of the screen around the picture
};

inline constexpr std::array<Traveller, 8> kTravellers = {{
    {"tobrek", "Тобрек", 18, 12},
    {"melvist", "Мелвист", 130, 85},
    {"gorvint", "Горвинт", 210, 107},
    {"helmur", "Хельмур", 118, 48},
    {"orvel", "Орвель", 87, 25},
    {"bulvex", "Булвекс", 14, 234},
    {"quiro", "Квиро", 89, 165},
    {"zemfal", "Земфаль", 164, 51},
}};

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
