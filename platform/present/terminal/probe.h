// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal can show, asked of the terminal itself at start.
//
// The questions go out in one write, Primary Device Attributes (DA1) last:
// every terminal answers DA1 and answers in order, so its answer ends the
// probe; a terminal that answers nothing costs the probe's timeout. Bytes
// that are no answer (keys typed meanwhile) are handed on to the key
// decoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::terminal {

inline constexpr int64_t kProbeTimeoutUs = 100'000;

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

// The questions, in one string.
std::string_view ProbeQueries();

// Reads the answers, in any split across reads.
class ProbeParser {
 public:
  // Takes bytes from the terminal; what is no answer is appended to other.
  void Feed(std::string_view bytes, std::string& other);
  // The probe has ended (timed out): an unfinished sequence is handed on.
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

// terminfo's RGB (ncurses) or Tc (tmux's) capability for $TERM.
bool TerminfoHasDirectColor(int fd);

// Inside tmux or screen, from the environment they set.
bool InMultiplexer();

}  // namespace platform::terminal
