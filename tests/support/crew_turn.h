// SPDX-License-Identifier: GPL-3.0-or-later
// What the screen holds during a traveller's turn, drawn here with the
// graphics library from a picture file and a caption, and the folder of
// pictures such a run plays in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"

namespace tikholes_test {

struct TurnCrcs {
  uint32_t window = 0;  // CRC-32 of the 65,536 window bytes, as the trace gives it
  uint32_t dac = 0;     // CRC-32 of the 768 palette bytes
};

// Traveller i (0-7): its background, the picture at (80, 1) under the
// frame, the caption in the caption row.
TurnCrcs TurnOnScreen(int i, const std::filesystem::path& picture, const platform::Text& caption);

// The CRCs of the trace's pause in traveller i's turn (its "wait 8000").
TurnCrcs TurnInTrace(const std::string& trace, int i);

// The built pictures copied into dir (made if needed).
void CopyBuiltPictures(const std::filesystem::path& dir);

}  // namespace tikholes_test
