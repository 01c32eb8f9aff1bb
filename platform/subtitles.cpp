// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/subtitles.h"

#include <algorithm>
#include <cstdio>

#include "platform/crew_file.h"

namespace platform::subtitles {

namespace {

// Makes subtitles from the words on the screen and times them as cues. Follower keeps the words by
// id and, after each event, rebuilds the whole text through SubtitleOf, which sorts the words and
// has LineOf make each line. English lines try the crew names, then g_translations, then
// Transliterate, so UseTranslations has to run before the table can count. A changed text closes
// the open cue, TakeEnded hands the closed ones over, and WebVtt writes cues as a file.
std::span<const Translation> g_translations;

// Latin letters for the Cyrillic ones of code page 866, lower case: А-Я
// and а-я in order, then Ё Є Ї Ў.
constexpr std::string_view kLatinOf[32] = {
    "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "",  "y", "",  "e", "yu", "ya"};
struct OtherLetter {
  char32_t upper;
  char32_t lower;
  std::string_view latin;
};
constexpr OtherLetter kOtherLetters[] = {
    {U'Ё', U'ё', "yo"}, {U'Є', U'є', "ye"}, {U'Ї', U'ї', "yi"}, {U'Ў', U'ў', "u"}};

// The Latin letters of a Cyrillic letter, and whether it is upper case;
// false for any other character.
bool LatinOf(char32_t cp, std::string_view& latin, bool& upper) {
  if (cp >= U'А' && cp <= U'я') {
    // А to я are 64 consecutive code points, capitals first, so ж is 38: not below 32, hence lower
    // case, and 38 % 32 = 6 gives "zh". Ъ and Ь give an empty latin but still return true, which
    // drops them from the output.
    const int i = static_cast<int>(cp - U'А');
    upper = i < 32;
    latin = kLatinOf[i % 32];
    return true;
  }
  for (const OtherLetter& o : kOtherLetters)
    if (cp == o.upper || cp == o.lower) {
      upper = cp == o.upper;
      latin = o.latin;
      return true;
    }
  return false;
}

// Whether cp is a letter (Cyrillic or Latin) of that case.
bool IsLetterOfCase(char32_t cp, bool upper_case) {
  std::string_view latin;
  bool upper = false;
  if (LatinOf(cp, latin, upper)) return upper == upper_case;
  return upper_case ? cp >= U'A' && cp <= U'Z' : cp >= U'a' && cp <= U'z';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Runs of spaces as one, none at either end.
std::string Tidy(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Leaves at most one space at the end, so a single pop_back below is enough.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string English(const Words& w) {
  for (const EnglishName& name : CrewEnglishNames())
    if (name.caption == w.text) return name.english;
  if (const Translation* t = FindTranslation(w.text)) {
    std::string english(t->english);
    if (t->number_follows) {
      // The digits have the same bytes in code page 866 as in UTF-8, so they go in unconverted:
      // with russian "Глава " and english "Chapter #", "Глава 12" becomes "Chapter 12".
      const std::string number(w.text.View().substr(t->russian.length));
      const std::size_t at = english.find('#');
      if (at != std::string::npos) english.replace(at, 1, number);
    }
    return english;
  }
  return Transliterate(w.utf8);
}

}  // namespace

bool ParseLanguage(std::string_view name, Language& language) {
  for (Language l : {Language::kOff, Language::kEnglish, Language::kRussian})
    if (name == LanguageName(l)) {
      language = l;
      return true;
    }
  return false;
}

const char* LanguageName(Language language) {
  switch (language) {
    case Language::kEnglish:
      return "en";
    case Language::kRussian:
      return "ru";
    case Language::kOff:
      break;
  }
  return "off";
}

const char* LanguageCode(Language language) {
  switch (language) {
    case Language::kEnglish:
      return "eng";
    case Language::kRussian:
      return "rus";
    case Language::kOff:
      break;
  }
  return "und";
}

// Keeps a view, not a copy: the table must outlive its use here, and FindTranslation returns
// pointers into it.
void UseTranslations(std::span<const Translation> table) {
  g_translations = table;
}

// The first match in table order wins. An entry with number_follows needs at least one digit after
// its text and nothing but digits; the bare text doesn't match it.
const Translation* FindTranslation(const Text& text) {
  for (const Translation& t : g_translations) {
    if (!t.number_follows && t.russian == text) return &t;
    if (t.number_follows && text.length > t.russian.length &&
        text.View().starts_with(t.russian.View()) &&
        AllDigits(text.View().substr(t.russian.length)))
      return &t;
  }
  return nullptr;
}

std::string Transliterate(std::string_view utf8) {
  // The characters first, so that a letter can see its neighbours' case.
  std::vector<std::pair<char32_t, std::string_view>> chars;
  for (std::size_t i = 0; i < utf8.size();) {
    Utf8Char c = Utf8CharAt(utf8, i);
    // A byte that is not valid UTF-8 counts as one character, or i would never advance. Only the
    // code point is replaced; the original byte is what gets copied out.
    if (c.length == 0) c = {U'\uFFFD', 1};
    chars.emplace_back(c.code_point, utf8.substr(i, c.length));
    i += c.length;
  }
  std::string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    std::string_view latin;
    bool upper = false;
    if (!LatinOf(chars[i].first, latin, upper)) {
      out += chars[i].second;
      continue;
    }
    // An upper-case letter of several Latin ones is all capitals inside a
    // word in capitals (ЖАЛЬ -> ZHAL), else only its first (Жанна ->
    // Zhanna).
    const auto next_is = [&](bool upper_case) {
      return i + 1 < chars.size() && IsLetterOfCase(chars[i + 1].first, upper_case);
    };
    const bool after_upper = i > 0 && IsLetterOfCase(chars[i - 1].first, true);
    // The last letter of a word has no next one, so the letter before it decides: ЁЖ gives YOZH,
    // while Ж alone gives Zh and ИЖа gives IZha.
    const bool capitals = next_is(true) || (after_upper && !next_is(false));
    for (std::size_t k = 0; k < latin.size(); ++k)
      out += upper && (k == 0 || capitals) ? Upper(latin[k]) : latin[k];
  }
  return out;
}

std::string LineOf(const Words& words, Language language) {
  return Tidy(language == Language::kEnglish ? English(words) : words.utf8);
}

std::string SubtitleOf(std::span<const Words> words, Language language) {
  // Needed before LineOf, which treats every language but English as Russian.
  if (language == Language::kOff) return {};
  std::vector<const Words*> order;
  for (const Words& w : words) order.push_back(&w);
  // Place outranks the position on the screen. Words equal in all three keep the order they came
  // in, which from Follower is by id.
  std::stable_sort(order.begin(), order.end(), [](const Words* a, const Words* b) {
    if (a->place != b->place) return a->place < b->place;
    if (a->box.y != b->box.y) return a->box.y < b->box.y;
    return a->box.x < b->box.x;
  });
  std::string subtitle;
  for (const Words* w : order) {
    std::string line = LineOf(*w, language);
    // Words of spaces alone would leave a blank line, and a blank line ends a cue in WebVTT.
    if (line.empty()) continue;
    if (!subtitle.empty()) subtitle += '\n';
    subtitle += line;
  }
  return subtitle;
}

// --- Following a run ---

void Follower::Shown(const Words& words, int64_t frame_us) {
  words_[words.id] = words;
  Changed(frame_us);
}

void Follower::Moved(const Words& words, int64_t frame_us) {
  // A move can change the order of the lines, so the text is made again even though the words may
  // be the same.
  words_[words.id] = words;
  Changed(frame_us);
}

void Follower::Gone(const Words& words, int64_t frame_us) {
  words_.erase(words.id);
  Changed(frame_us);
}

void Follower::End(int64_t end_us) {
  // With no words left the text is empty, so Changed closes the cue in force; call TakeEnded after
  // this to get it.
  words_.clear();
  Changed(end_us);
}

std::vector<Cue> Follower::TakeEnded() {
  std::vector<Cue> cues;
  // Changed can only rejoin a cue still in ended_; one taken here stays as it was handed over.
  cues.swap(ended_);
  return cues;
}

void Follower::Changed(int64_t frame_us) {
  std::vector<Words> now;
  for (const auto& [id, w] : words_) now.push_back(w);
  std::string text = SubtitleOf(now, language_);
  if (text == open_.text) return;
  // A second change in the same frame only replaces the text, so no cue of zero length is made.
  // Stretches without words are held in open_ too, but never become cues.
  if (frame_us > open_.start_us) {
    if (!open_.text.empty()) ended_.push_back({open_.start_us, frame_us, open_.text});
    open_ = {frame_us, frame_us, std::move(text)};
  } else {
    open_.text = std::move(text);
  }
  // Back to what was there before this frame: the cue goes on.
  if (!ended_.empty() && ended_.back().end_us == open_.start_us &&
      ended_.back().text == open_.text) {
    // For example, "A" open from 1000 goes at 5000, leaving the cue 1000-5000; when "A" is shown
    // again at 5000, that cue is taken back and open_ starts at 1000 again.
    open_.start_us = ended_.back().start_us;
    ended_.pop_back();
  }
}

// --- WebVTT ---

std::string WebVttTime(int64_t us) {
  // Rounding before the split lets it carry: 59,999,600 us becomes 60,000 ms, written
  // 00:01:00.000. Negative times count as 0.
  const int64_t ms = (std::max<int64_t>(us, 0) + 500) / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(ms / 3'600'000), static_cast<long long>(ms / 60'000 % 60),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
  return text;
}

std::string WebVttText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string WebVtt(std::span<const Cue> cues) {
  std::string vtt = "WEBVTT\n";
  for (const Cue& c : cues)
    vtt.append("\n")
        .append(WebVttTime(c.start_us))
        .append(" --> ")
        .append(WebVttTime(c.end_us))
        .append("\n")
        .append(WebVttText(c.text))
        .append("\n");
  return vtt;
}

}  // namespace platform::subtitles
