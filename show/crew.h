// SPDX-License-Identifier: GPL-3.0-or-later
// The crew: eight travellers, each a picture file and a caption, with the
// caption's colour and the background's. The captions are the built-in ones
// unless the picture folder's crew.txt gives others.
#pragma once

#include <array>

#include "platform/text.h"

namespace show {

using platform::operator""_cp866;

inline constexpr int kTravellers = 8;

// Entries 1-8 (indices 0-7): picture base names. Entries 9-16: the caption
// for the picture eight entries before.
inline constexpr std::array<platform::Text, 16> kBuiltInCrewText = {
    "tobrek"_cp866, "melvist"_cp866, "gorvint"_cp866, "helmur"_cp866,
    "orvel"_cp866,  "bulvex"_cp866,  "quiro"_cp866,   "zemfal"_cp866,
    "Тобрек"_cp866, "Мелвист"_cp866, "Горвинт"_cp866, "Хельмур"_cp866,
    "Орвель"_cp866, "Булвекс"_cp866, "Квиро"_cp866,   "Земфаль"_cp866,
};

// The table the crew scene reads: the built-in one, with the captions start-up
// takes from crew.txt.
extern std::array<platform::Text, 16> CrewText;
// Start-up: CrewText is the built-in table again, then the picture folder's
// crew.txt (when it has one) replaces the captions it gives.
void LoadCrewCaptions();

// Entries 1-8: caption colours. Entries 9-16: background colours.
inline constexpr std::array<uint8_t, 16> CrewColors = {
    18, 130, 210, 118, 87, 14,  89,  164,  // captions
    12, 85,  107, 48,  25, 234, 165, 51,   // backgrounds
};

}  // namespace show
