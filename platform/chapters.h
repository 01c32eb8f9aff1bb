// SPDX-License-Identifier: GPL-3.0-or-later
// The show's chapters: named moments found in the machine's own events (the
// nth switch to a video mode, the nth pause of a given length), so that they
// stay where the show puts them, whatever it draws; and the moments a user
// names on the command line or in the page's address, as a time or a
// chapter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The event that begins a chapter: the nth of its kind with this value.
struct ChapterCue {
  enum class Event { kModeSet, kWait };
  Event event = Event::kModeSet;
  uint16_t value = 0;  // the mode, or the pause's length in ms
  int nth = 1;
};

struct ChapterRule {
  std::string name;
  std::vector<std::string> other_names;
  ChapterCue cue;
};

// A chapter as one run met it.
struct Chapter {
  std::string name;
  std::vector<std::string> other_names;
  int64_t at_us = 0;
  bool operator==(const Chapter&) const = default;
};

// The show's chapters, in the order it plays them (given at start-up).
void SetChapterRules(std::vector<ChapterRule> rules);
const std::vector<ChapterRule>& ChapterRules();
// The rule that has name as one of its names, or null.
const ChapterRule* FindChapterRule(std::string_view name);
// "title, crew.1 (tobrek, crew), ...": every name, for messages and --help.
std::string ChapterNames();

// Follows a run's events and notes each chapter as its cue comes.
class ChapterWatch {
 public:
  void ModeSet(uint8_t mode, int64_t t_us) { Event(ChapterCue::Event::kModeSet, mode, t_us); }
  void WaitBegins(uint16_t ms, int64_t t_us) { Event(ChapterCue::Event::kWait, ms, t_us); }
  const std::vector<Chapter>& Found() const { return found_; }

 private:
  void Event(ChapterCue::Event event, uint16_t value, int64_t t_us);
  struct Count {
    ChapterCue::Event event;
    uint16_t value;
    int seen;
  };
  std::vector<Count> counts_;
  std::vector<Chapter> found_;
};

// A moment of the show as a user names it: a time ("95", "95.5", "1:35",
// "1:35.250") or a chapter's name.
struct Moment {
  std::string chapter;  // empty for a time
  int64_t at_us = 0;
};
bool ParseMoment(std::string_view text, Moment& moment, std::string& error);
// The time of moment in a run whose chapters are these; false when the
// chapter does not come in it.
bool MomentTime(const Moment& moment, const std::vector<Chapter>& chapters, int64_t& at_us);
// "1:52.124": minutes, seconds and milliseconds.
std::string MomentText(int64_t at_us);

// The list --chapters writes: a line per chapter, its time, its name and its
// other names ("1:52.124  fire"), then the run's end.
std::string ChapterList(const std::vector<Chapter>& chapters, int64_t end_us);
// The same for programs: "<us> <name> [<other name>...]" a line, "<us> end".
std::string ChapterLines(const std::vector<Chapter>& chapters, int64_t end_us);
// Reads ChapterLines back; false when they are not whole.
bool ReadChapterLines(std::string_view text, std::vector<Chapter>& chapters, int64_t& end_us);

}  // namespace platform
