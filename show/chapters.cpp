// SPDX-License-Identifier: GPL-3.0-or-later
// The show's chapters, as the machine's own events mark them: a chapter
// begins with the nth switch to a video mode or the nth pause of a length
// the script uses for nothing else before it.
#include <string>

#include "platform/text.h"
#include "show/crew.h"
#include "show/show.h"

namespace show {

using platform::ChapterCue;
using platform::ChapterRule;

std::vector<ChapterRule> ShowChapters() {
  using Event = ChapterCue::Event;
  constexpr uint16_t kGraphicsMode = 0x13;
  constexpr uint16_t kTextMode = 0x03;
  std::vector<ChapterRule> rules;
  rules.push_back({"title", {}, {Event::kModeSet, kGraphicsMode, 1}});
  // Each traveller stays 8 s: the nth such pause is the nth traveller's,
  // called after the picture too (and the first is the crew's).
  for (int i = 1; i <= kTravellers; ++i) {
    std::vector<std::string> other{platform::TextToUtf8(kBuiltInCrewText[i - 1])};
    if (i == 1) other.push_back("crew");
    rules.push_back({"crew." + std::to_string(i), other, {Event::kWait, 8000, i}});
  }
  rules.push_back({"countdown", {}, {Event::kWait, 2000, 1}});  // a digit's 2 s
  rules.push_back({"fire", {}, {Event::kWait, 160, 1}});        // a flame's step
  rules.push_back({"drip", {}, {Event::kWait, 5, 1}});          // a falling pixel's
  rules.push_back({"closing", {}, {Event::kWait, 12000, 1}});   // a closing line's 12 s
  rules.push_back({"sign-off", {}, {Event::kModeSet, kTextMode, 1}});
  return rules;
}

}  // namespace show
