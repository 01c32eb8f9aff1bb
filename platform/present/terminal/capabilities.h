// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal is taken to be before it answers anything, and once it
// has: the environment (TERM, terminfo, COLORTERM, a multiplexer) decides
// how the show starts and what may be asked; the answers may then raise it
// to pixels or true colour.
#pragma once

#include <string>

#include "platform/present/terminal/colors.h"
#include "platform/present/terminal/probe.h"

namespace platform::terminal {

enum class ColorChoice { kAuto, kTrueColor, k256, k16 };

struct Environment {
  std::string term;               // $TERM
  bool in_multiplexer = false;    // inside tmux or screen
  bool colorterm_direct = false;  // COLORTERM says truecolor or 24bit
  // terminfo's entry for TERM: its number of colours (-1: none, or no
  // entry), and direct colour (RGB, or tmux's Tc).
  int terminfo_colors = -1;
  bool terminfo_direct = false;
};

// The environment of this process, terminfo read for the terminal on fd.
Environment ReadEnvironment(int fd);

// A terminal that cannot take a picture at all: TERM unset or "dumb" (no
// cursor addressing).
bool CannotDraw(const Environment& environment);

struct Plan {
  Graphics graphics = Graphics::kCells;
  ColorMode colors = ColorMode::k256;
  // Sixteen colours with backgrounds 8-15 (terminfo says 16 or more).
  bool bright_backgrounds = true;
  Queries queries = Queries::kNone;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// How the show starts: the mode chosen, else cells in the colours TERM and
// terminfo promise (true colour with COLORTERM or terminfo's direct colour,
// 256 when terminfo has that many, else sixteen).
Plan PlanBeforeAnswers(GraphicsChoice graphics, ColorChoice colors, const Environment& environment);

// The same once the terminal has answered (or has been given up on): pixels
// where it shows them (never in a multiplexer unless asked for), true colour
// where it has it. Nothing more is asked.
Plan PlanAfterAnswers(GraphicsChoice graphics, ColorChoice colors, const Environment& environment,
                      const ProbeAnswers& answers);

}  // namespace platform::terminal
