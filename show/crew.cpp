// SPDX-License-Identifier: GPL-3.0-or-later
// The crew table the scene reads, and the captions start-up gives it.
#include "show/crew.h"

#include <span>

#include "platform/crew_file.h"
#include "show/showfont.h"

namespace show {

std::array<platform::Text, 16> CrewText = kBuiltInCrewText;

void LoadCrewCaptions() {
  CrewText = kBuiltInCrewText;
  const std::span<platform::Text> table(CrewText);
  platform::ReadCrewFile(table.first(kTravellers), ShowFontCharacters, table.subspan(kTravellers));
}

}  // namespace show
