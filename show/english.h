// SPDX-License-Identifier: GPL-3.0-or-later
// The show's words in English, for the subtitles.
#pragma once

#include <span>

#include "platform/translations.h"

namespace show {

// Every fixed text the show draws, with its English.
std::span<const platform::subtitles::Translation> EnglishTexts();

}  // namespace show
