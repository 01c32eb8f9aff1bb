// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal can show, asked of the terminal itself at start.
//
// The questions go out together, Primary Device Attributes (DA1) last:
// every terminal answers DA1 and answers in order, so its answer ends the
// probe. The show does not wait for them: it starts at once in what the
// environment promises, and the answers, however late and however split
// they come, raise it to what the terminal can do. Until DA1 has come (or
// nothing has come for kProbeQuietUs), an ESC read is the start of an
// answer, never the Esc key. Bytes that are no answer (keys typed
// meanwhile) are handed on to the key decoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::terminal {

// A terminal that has sent nothing for this long after the questions (or
// since its last byte) is taken to answer no more: long enough for a slow
// link (seconds of latency), short enough that an Esc typed meanwhile still
// acts early in the show.
inline constexpr int64_t kProbeQuietUs = 4'000'000;

struct ProbeAnswers {
  bool answered = false;      // DA1 came back: the probe is over
  bool sixel = false;         // DA1 attribute 4
  bool kitty = false;         // the kitty graphics query was answered OK
  bool direct_color = false;  // DECRQSS gave back the direct colour set before it
  // The text area and one cell in pixels (XTWINOPS 14 and 16), 0 unknown.
  int area_width = 0;
  int area_height = 0;
  int cell_width = 0;
  int cell_height = 0;
  // The terminal's own colours 0-15 (OSC 4), which themes change.
  std::array<std::array<uint8_t, 3>, 16> base_colors{};
  uint16_t base_colors_known = 0;  // bit i: colour i was answered
  friend bool operator==(const ProbeAnswers&, const ProbeAnswers&) = default;
};

// Which questions may be put to the terminal.
enum class Queries {
  kNone,   // none: a dumb terminal, the Linux console (nothing to learn), a
           // multiplexer (screen shows an unknown string as its status line)
  kSizes,  // only control sequences: its sizes and DA1 (a multiplexer when
           // pixels are asked for)
  kAll,
};

// The questions, in one string.
std::string_view ProbeQueries(Queries queries = Queries::kAll);

// Reads the answers, in any split across reads.
class ProbeParser {
 public:
  // Takes bytes from the terminal; what is no answer is appended to other.
  void Feed(std::string_view bytes, std::string& other);
  // The probe has ended (DA1 came, or it was given up on): an unfinished
  // sequence is handed on.
  void Finish(std::string& other);
  bool Done() const { return answers_.answered; }
  const ProbeAnswers& Answers() const { return answers_; }

 private:
  enum class State { kGround, kEscape, kCsi, kString, kStringEscape };
  void Sequence(std::string& other);

  State state_ = State::kGround;
  std::string sequence_;  // the sequence read so far, from its ESC
  ProbeAnswers answers_;
};

// How the picture is drawn.
enum class Graphics { kCells, kSixel, kKitty };
enum class GraphicsChoice { kAuto, kCells, kSixel, kKitty };

// The mode for the user's choice and the terminal's answers: a forced mode
// as it is; otherwise kitty graphics, then sixel, then cells, and always
// cells inside a terminal multiplexer (tmux, screen), which would pass
// neither through faithfully.
Graphics ChooseGraphics(GraphicsChoice choice, bool in_multiplexer, const ProbeAnswers& answers);

// What terminfo says of $TERM's colours.
struct TerminfoColors {
  int colors = -1;      // its "colors" (-1: none, or no entry for TERM)
  bool direct = false;  // RGB (ncurses) or Tc (tmux's): direct colour
};
TerminfoColors ReadTerminfoColors(int fd);

}  // namespace platform::terminal
