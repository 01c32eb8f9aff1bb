// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own texts in English, for the subtitles (platform/
// subtitles.h): a program hands over its table as it starts, as a DOS
// program might have carried a resource of its texts in another language.
#pragma once

#include <span>
#include <string_view>

#include "platform/text.h"

namespace platform::subtitles {

// A text of the program's and its English. With number_follows, the text on
// the screen is russian followed by the digits of a number, which stand for
// "#" in english.
struct Translation {
  Text russian;
  std::string_view english;
  bool number_follows = false;
};

// The program's translations, used from now on (the table must outlive the
// run; an empty span forgets them).
void UseTranslations(std::span<const Translation> table);
// The translation of text in the table, or null.
const Translation* FindTranslation(const Text& text);

}  // namespace platform::subtitles
