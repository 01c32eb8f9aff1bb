// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/chapters.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace platform {

namespace {

// Keeps the show's chapter rules in one static list and turns them, a run's events and typed text
// into times. SetChapterRules fills the list; ChapterWatch counts events and notes a chapter with
// its time when a rule's cue is reached. ParseMoment checks a typed time or chapter name against
// the same rules, and MomentTime looks that name up among the chapters a run found. ChapterLines
// and ReadChapterLines carry found chapters as plain text, while ChapterList lays them out for
// people. The rules have to be set first, or no chapter is ever found.
std::vector<ChapterRule>& Rules() {
  static std::vector<ChapterRule> rules;
  return rules;
}

bool HasName(const ChapterRule& rule, std::string_view name) {
  if (rule.name == name) return true;
  for (const std::string& other : rule.other_names)
    if (other == name) return true;
  return false;
}

// Digits only, into value; false when there are none or too many.
bool ReadDigits(std::string_view text, int64_t& value) {
  // Twelve digits stay well inside int64_t, so from_chars cannot overflow here.
  if (text.empty() || text.size() > 12) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so comparing end is what refuses
  // "9x".
  return ec == std::errc{} && end == text.data() + text.size() && value >= 0;
}

}  // namespace

// Replaces the whole list: a pointer that FindChapterRule gave into the old one must not be used
// afterwards.
void SetChapterRules(std::vector<ChapterRule> rules) {
  Rules() = std::move(rules);
}

const std::vector<ChapterRule>& ChapterRules() {
  return Rules();
}

const ChapterRule* FindChapterRule(std::string_view name) {
  // When two rules share a name, the earlier one wins.
  for (const ChapterRule& rule : Rules())
    if (HasName(rule, name)) return &rule;
  return nullptr;
}

std::string ChapterNames() {
  std::string names;
  for (const ChapterRule& rule : Rules()) {
    if (!names.empty()) names += ", ";
    names += rule.name;
    if (rule.other_names.empty()) continue;
    names += " (";
    for (std::size_t i = 0; i < rule.other_names.size(); ++i)
      names += (i ? ", " : "") + rule.other_names[i];
    names += ")";
  }
  return names;
}

void ChapterWatch::Event(ChapterCue::Event event, uint16_t value, int64_t t_us) {
  int seen = 0;
  for (Count& c : counts_)
    if (c.event == event && c.value == value) seen = ++c.seen;
  // The first event of its kind and value starts a count and sets seen to 1 as well, so a rule
  // with nth 1 matches at once; one with nth 3 needs the same pair twice more.
  if (seen == 0) counts_.push_back({event, value, seen = 1});
  for (const ChapterRule& rule : Rules())
    if (rule.cue.event == event && rule.cue.value == value && rule.cue.nth == seen)
      found_.push_back({rule.name, rule.other_names, t_us});
}

bool ParseMoment(std::string_view text, Moment& moment, std::string& error) {
  moment = {};
  if (text.empty()) {
    error = "an empty moment: give a time in seconds (95, 1:35.5) or a chapter";
    return false;
  }
  // The first character alone decides: a digit means a time, anything else is looked up as a
  // chapter's name.
  if (text[0] < '0' || text[0] > '9') {
    if (FindChapterRule(text) == nullptr) {
      error = "no chapter '" + std::string(text) + "': the chapters are " + ChapterNames();
      return false;
    }
    moment.chapter = std::string(text);
    return true;
  }
  std::string bad(1, '\'');
  bad.append(text).append("' is no time: seconds (95, 95.5) or minutes and seconds (1:35.250)");
  std::string_view whole = text, fraction;
  if (std::size_t dot = text.find('.'); dot != std::string_view::npos) {
    whole = text.substr(0, dot);
    fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) {
      error = bad;
      return false;
    }
  }
  int64_t minutes = 0, seconds = 0, micro = 0;
  if (std::size_t colon = whole.find(':'); colon != std::string_view::npos) {
    // After a colon the seconds take exactly two digits, 00 to 59: 1:05 passes, 1:5 and 1:60 do
    // not. Without a colon they may pass 59, as in 95.
    std::string_view s = whole.substr(colon + 1);
    if (!ReadDigits(whole.substr(0, colon), minutes) || s.size() != 2 || !ReadDigits(s, seconds) ||
        seconds > 59) {
      error = bad;
      return false;
    }
  } else if (!ReadDigits(whole, seconds)) {
    error = bad;
    return false;
  }
  if (!fraction.empty()) {
    if (!ReadDigits(fraction, micro)) {
      error = bad;
      return false;
    }
    // Scales the fraction to microseconds by its length: in 1:35.25 the digits give 25, four more
    // places make it 250000, and the moment becomes 95250000.
    for (std::size_t i = fraction.size(); i < 6; ++i) micro *= 10;
  }
  moment.at_us = (minutes * 60 + seconds) * 1'000'000 + micro;
  return true;
}

bool MomentTime(const Moment& moment, const std::vector<Chapter>& chapters, int64_t& at_us) {
  if (moment.chapter.empty()) {
    at_us = moment.at_us;
    return true;
  }
  // The user may have typed one of the other names, while the match below is on the main name, so
  // the rule is looked up to translate. The first chapter that matches gives the time; at_us is
  // left alone when none does.
  const ChapterRule* rule = FindChapterRule(moment.chapter);
  for (const Chapter& c : chapters)
    if (rule != nullptr && c.name == rule->name) {
      at_us = c.at_us;
      return true;
    }
  return false;
}

std::string MomentText(int64_t at_us) {
  // Cuts off what is below a millisecond: 112124900 us gives 112124 ms, written as 1:52.124.
  int64_t ms = at_us / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 60'000,
                ms / 1000 % 60, ms % 1000);
  return text;
}

std::string ChapterList(const std::vector<Chapter>& chapters, int64_t end_us) {
  std::string list;
  for (const Chapter& c : chapters) {
    list += MomentText(c.at_us) + "  " + c.name;
    for (std::size_t i = 0; i < c.other_names.size(); ++i)
      list += (i ? ", " : "  (") + c.other_names[i];
    list += c.other_names.empty() ? "\n" : ")\n";
  }
  list += MomentText(end_us) + "  (the end)\n";
  return list;
}

std::string ChapterLines(const std::vector<Chapter>& chapters, int64_t end_us) {
  std::string lines;
  for (const Chapter& c : chapters) {
    // Times stay in whole microseconds, unlike in ChapterList, so reading them back loses nothing.
    lines += std::to_string(c.at_us) + " " + c.name;
    for (const std::string& other : c.other_names) lines += " " + other;
    lines += "\n";
  }
  lines += std::to_string(end_us) + " end\n";
  return lines;
}

bool ReadChapterLines(std::string_view text, std::vector<Chapter>& chapters, int64_t& end_us) {
  chapters.clear();
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    // A last line without its newline means the text was cut short.
    if (eol == std::string_view::npos) return false;
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol + 1);
    std::vector<std::string_view> words;
    while (!line.empty()) {
      std::size_t space = line.find(' ');
      words.push_back(line.substr(0, space));
      line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    }
    int64_t at_us = 0;
    if (words.size() < 2 || !ReadDigits(words[0], at_us)) return false;
    // Only a two-word line ends the list, and nothing may follow it. Text that runs out before
    // such a line is refused, though chapters then already holds what was read.
    if (words.size() == 2 && words[1] == "end") {
      end_us = at_us;
      return text.empty();
    }
    Chapter c{std::string(words[1]), {}, at_us};
    for (std::size_t i = 2; i < words.size(); ++i) c.other_names.emplace_back(words[i]);
    chapters.push_back(std::move(c));
  }
  return false;
}

}  // namespace platform
