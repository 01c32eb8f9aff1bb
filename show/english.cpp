// SPDX-License-Identifier: GPL-3.0-or-later
// The show's words in English, each beside the Russian as the show draws it
// (the title's five lines with their spacing, the captions, the closing
// lines and the sign-off). The travellers' names are not here: a name is
// transliterated (Тобрек, Tobrek), or crew.txt gives its English.
#include "show/english.h"

namespace show {

namespace {

using platform::operator""_cp866;
using platform::subtitles::Translation;

constexpr Translation kEnglish[] = {
    // The title drop: the words spread apart and fall off the ends.
    {"Сказ про то, как мы ездили в Тихолес!"_cp866, "The tale of how we went to Tikholes!"},
    {"Сказ  про  то,  как  мы  ездили  в  Тихолес!"_cp866, "The tale of how we went to Tikholes!"},
    {"Сказ   про   то,   как   мы   ездили   в   Тихолес!"_cp866,
     "The tale of how we went to Tikholes!"},
    {" про    то,    как    мы     ездили     в     Тихолес!"_cp866, "of how we went to Tikholes!"},
    {"  то,      как     мы       ездили       в"_cp866, "how we went to"},
    // The crew scene.
    {" В путешествии участвовали:"_cp866, "Taking part in the journey:"},
    {"ВСТРЕЧАЙТЕ..."_cp866, "MEET THEM..."},
    {"Итак нас было "_cp866, "So there were # of us", true},
    // The countdown, the fire and the end.
    {"ПОШЕЛ ОБРАТНЫЙ ОТСЧЕТ..."_cp866, "THE COUNTDOWN HAS BEGUN..."},
    {"ОСТАЛОСЬ"_cp866, "REMAINING"},
    {"СПАСАЙСЯ, КТО МОЖЕТ!!!"_cp866, "RUN FOR YOUR LIVES!!!"},
    {"НО НИКТО НИКУДА НЕ ПОЕХАЛ!!!"_cp866, "BUT NOBODY WENT ANYWHERE!!!"},
    {"А ЖАЛЬ..."_cp866, "A PITY, THOUGH..."},
    // The sign-off, on the text screen.
    {"   Кстати, эту небольшую программу написал Орвель, 2004v."_cp866,
     "By the way, this little program was written by Orvel, 2004v."},
};

}  // namespace

std::span<const platform::subtitles::Translation> EnglishTexts() {
  return kEnglish;
}

}  // namespace show
