// SPDX-License-Identifier: GPL-3.0-or-later
// Subtitles: the words on the screen (platform/words.h) in a language a
// viewer reads, for the presenters that show them beside the picture (the
// window's band, the terminal's line, the page's line) or write them down
// (a recording's subtitle track, a WebVTT file).
//
// A subtitle is made from the words there at a frame, never from a
// timetable: each words in the language, top to bottom, one line each. The
// English of a text is, in this order:
//   - the English name crew.txt gives for a caption (a "name.en = ..." line,
//     platform/crew_file.h);
//   - the program's own translation of the text (platform/translations.h:
//     the show hands over its table as it starts);
//   - else the text transliterated, as a name is (Russian letters into
//     Latin ones, everything else as it is).
// In Russian it is the text as drawn, in Unicode. Either way runs of spaces
// count as one and none stand at either end, since a subtitle is read, not
// laid out: the title's words spreading apart are one line throughout.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "platform/translations.h"
#include "platform/words.h"

namespace platform::subtitles {

enum class Language : uint8_t { kOff, kEnglish, kRussian };

// "en", "ru" or "off"; false for anything else.
bool ParseLanguage(std::string_view name, Language& language);
// "en", "ru", "off".
const char* LanguageName(Language language);
// The ISO 639-2 code that video files carry: "eng", "rus" ("und" for off).
const char* LanguageCode(Language language);

// Russian letters (and those of its neighbours that code page 866 has) in
// Latin ones, as names are written in English: Хельмур -> Khelmur, ЖАЛЬ ->
// ZHAL. Anything else stays as it is.
std::string Transliterate(std::string_view utf8);

// One words in language (not kOff), as a subtitle line.
std::string LineOf(const Words& words, Language language);
// The subtitle for the words: their lines from the top of the screen down
// (then from the left), joined by '\n'; empty for no words or kOff.
std::string SubtitleOf(std::span<const Words> words, Language language);

// A subtitle with the time it is shown over, [start_us, end_us) on the
// machine's clock.
struct Cue {
  int64_t start_us = 0;
  int64_t end_us = 0;
  std::string text;
  friend bool operator==(const Cue&, const Cue&) = default;
};

// Follows the word events of a run to the subtitle in force, and the cues
// that ended. A subtitle that changes and comes back within one frame (a
// line gone and a line with the same words shown) is one cue.
class Follower {
 public:
  explicit Follower(Language language) : language_(language) {}

  void Shown(const Words& words, int64_t frame_us);
  void Moved(const Words& words, int64_t frame_us);
  void Gone(const Words& words, int64_t frame_us);
  // The run ends at end_us: the cue in force ends there too.
  void End(int64_t end_us);

  Language language() const { return language_; }
  // The subtitle in force ("" for none).
  const std::string& Now() const { return open_.text; }
  // The cues that ended since the last call, in order.
  std::vector<Cue> TakeEnded();

 private:
  void Changed(int64_t frame_us);

  Language language_;
  std::map<uint32_t, Words> words_;  // by id
  Cue open_;
  std::vector<Cue> ended_;
};

// A WebVTT file of the cues: the header, then each cue with its times and
// its text (the characters WebVTT gives a meaning to escaped).
std::string WebVtt(std::span<const Cue> cues);
// "HH:MM:SS.mmm", to the nearest millisecond.
std::string WebVttTime(int64_t us);
// A cue's text as WebVTT's cue payload: &, < and > escaped.
std::string WebVttText(std::string_view text);

}  // namespace platform::subtitles
