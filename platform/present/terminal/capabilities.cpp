// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/capabilities.h"

#include <cstdlib>
#include <cstring>

namespace platform::terminal {

namespace {

// Turns the environment and the caller's choices into a plan for drawing: graphics, colours,
// bright backgrounds and what the terminal may be asked. ReadEnvironment gathers the facts;
// PlanBeforeAnswers works from these alone, and PlanAfterAnswers builds the same plan again and
// revises it with the replies. No state is kept between the two, so they agree only when given the
// same choices and Environment.
constexpr int kColorsFor256 = 256;
constexpr int kColorsForBrightBackgrounds = 16;

std::string Variable(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Inside tmux or screen, from the environment they set.
bool InMultiplexer(const std::string& term) {
  return !Variable("TMUX").empty() || !Variable("STY").empty() || term.starts_with("screen") ||
         term.starts_with("tmux");
}

ColorMode ColorsBeforeAnswers(ColorChoice choice, const Environment& e) {
  switch (choice) {
    case ColorChoice::kTrueColor:
      return ColorMode::kTrueColor;
    case ColorChoice::k256:
      return ColorMode::k256;
    case ColorChoice::k16:
      return ColorMode::k16;
    case ColorChoice::kAuto:
      break;
  }
  // An explicit choice has returned by now. Direct colour is tested first: a TERM with 256 colours
  // and COLORTERM=truecolor gives true colour, not 256.
  if (e.colorterm_direct || e.terminfo_direct) return ColorMode::kTrueColor;
  if (e.terminfo_colors >= kColorsFor256) return ColorMode::k256;
  // No entry for it here (a terminal's own name over SSH, say): its name may
  // still say.
  if (e.terminfo_colors < 0 && e.term.find("256color") != std::string::npos) return ColorMode::k256;
  return ColorMode::k16;
}

}  // namespace

Environment ReadEnvironment(int fd) {
  Environment e;
  e.term = Variable("TERM");
  e.in_multiplexer = InMultiplexer(e.term);
  std::string colorterm = Variable("COLORTERM");
  e.colorterm_direct = colorterm == "truecolor" || colorterm == "24bit";
  TerminfoColors colors = ReadTerminfoColors(fd);
  e.terminfo_colors = colors.colors;
  e.terminfo_direct = colors.direct;
  return e;
}

bool CannotDraw(const Environment& e) {
  return e.term.empty() || e.term == "dumb";
}

Plan PlanBeforeAnswers(GraphicsChoice graphics, ColorChoice colors, const Environment& e) {
  Plan plan;
  // There are no answers yet, so the multiplexer argument is true whatever the environment says;
  // PlanAfterAnswers passes the real value.
  plan.graphics = ChooseGraphics(graphics, true, ProbeAnswers{});
  plan.colors = ColorsBeforeAnswers(colors, e);
  // Without a terminfo entry the count is -1, which gives false here.
  plan.bright_backgrounds = e.terminfo_colors >= kColorsForBrightBackgrounds;
  bool pixels_asked = graphics == GraphicsChoice::kSixel || graphics == GraphicsChoice::kKitty;
  if (CannotDraw(e) || e.term == "linux")
    plan.queries = Queries::kNone;
  else if (e.in_multiplexer)
    plan.queries = pixels_asked ? Queries::kSizes : Queries::kNone;
  else
    plan.queries = Queries::kAll;
  return plan;
}

Plan PlanAfterAnswers(GraphicsChoice graphics, ColorChoice colors, const Environment& e,
                      const ProbeAnswers& answers) {
  Plan plan = PlanBeforeAnswers(graphics, colors, e);
  plan.graphics = ChooseGraphics(graphics, e.in_multiplexer, answers);
  // An answer can raise the automatic choice; an explicit one, such as k16, stays as it is.
  if (colors == ColorChoice::kAuto && answers.direct_color) plan.colors = ColorMode::kTrueColor;
  plan.queries = Queries::kNone;
  return plan;
}

}  // namespace platform::terminal
