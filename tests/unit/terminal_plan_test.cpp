// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal is taken to be before it answers and after: the mode the
// show starts in from TERM, terminfo and COLORTERM, which questions may be
// put, and what the answers raise it to.
#include <gtest/gtest.h>

#include <string>

#include "platform/present/terminal/capabilities.h"

namespace {

using platform::terminal::CannotDraw;
using platform::terminal::ColorChoice;
using platform::terminal::ColorMode;
using platform::terminal::Environment;
using platform::terminal::Graphics;
using platform::terminal::GraphicsChoice;
using platform::terminal::Plan;
using platform::terminal::PlanAfterAnswers;
using platform::terminal::PlanBeforeAnswers;
using platform::terminal::ProbeAnswers;
using platform::terminal::Queries;

// Plans worked out from hand-made environments and answers are compared whole with the expected
// ones, without any terminal. Each row of the table puts the same choices and environment through
// PlanBeforeAnswers and PlanAfterAnswers, the second with the answers added. It is not given the
// first plan, so it has to reach the same starting point by itself before the answers can raise
// anything. A last test checks separately which terminals cannot draw at all.
ProbeAnswers Answered(bool sixel, bool kitty, bool direct) {
  ProbeAnswers a;
  // Set even when all three abilities are false: a terminal may answer and have none of them.
  // Silence is a ProbeAnswers left at its defaults.
  a.answered = true;
  a.sixel = sixel;
  a.kitty = kitty;
  a.direct_color = direct;
  return a;
}

TEST(TerminalPlanTest, TermAndTerminfoDecideTheStartAndTheAnswersRaiseIt) {
  struct Case {
    const char* what;
    // The text is the TERM name and the number the colours terminfo gives, -1 when it gives none.
    // The first flag is set in the tmux and GNU screen rows.
    Environment environment;
    // With kAuto the show starts in cells, and graphics wait for the answers. A forced kSixel
    // holds from the start, even inside tmux and with no answer.
    GraphicsChoice graphics;
    ColorChoice colors;
    // The third member stands for bright backgrounds. In these rows it follows terminfo's count:
    // true at 16 and 256, false at 8 and -1. So foot-256color gets 256 colours from its name but
    // keeps false.
    Plan before;
    ProbeAnswers answers;
    // Its queries are kNone in each row: once the answers are in, or the wait is over, nothing
    // more is asked.
    Plan after;
  };
  const ProbeAnswers sixel_direct = Answered(true, false, true);
  const ProbeAnswers kitty_direct = Answered(false, true, true);
  const ProbeAnswers nothing;
  // Graphics and colours are raised separately. In tmux with kAuto, sixel_direct leaves the
  // graphics at kCells but lifts the colours from k256 to kTrueColor. The 8-colour xterm goes from
  // k16 to kTrueColor while its background flag stays false. A chosen k256 stays, although both
  // the environment and the answers offer more.
  const Case cases[] = {
      {"xterm -ti vt340: 256 colours at once, sixel and true colour once it answers",
       {"xterm-256color", false, false, 256, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k256, true, Queries::kAll},
       sixel_direct,
       {Graphics::kSixel, ColorMode::kTrueColor, true, Queries::kNone}},
      {"kitty (COLORTERM): true colour at once, its graphics once it answers",
       {"xterm-kitty", false, true, 256, true},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::kTrueColor, true, Queries::kAll},
       kitty_direct,
       {Graphics::kKitty, ColorMode::kTrueColor, true, Queries::kNone}},
      {"a terminal that answers nothing stays as it started",
       {"xterm-256color", false, false, 256, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k256, true, Queries::kAll},
       nothing,
       {Graphics::kCells, ColorMode::k256, true, Queries::kNone}},
      {"the Linux console: sixteen colours on eight backgrounds, nothing asked",
       {"linux", false, false, 8, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k16, false, Queries::kNone},
       nothing,
       {Graphics::kCells, ColorMode::k16, false, Queries::kNone}},
      {"a vt100 (no colours in terminfo): sixteen, asked all the same",
       {"vt100", false, false, -1, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k16, false, Queries::kAll},
       nothing,
       {Graphics::kCells, ColorMode::k16, false, Queries::kNone}},
      {"8-colour xterm: sixteen until it says it has direct colour",
       {"xterm", false, false, 8, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k16, false, Queries::kAll},
       sixel_direct,
       {Graphics::kSixel, ColorMode::kTrueColor, false, Queries::kNone}},
      {"xterm-16color: sixteen with bright backgrounds",
       {"xterm-16color", false, false, 16, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k16, true, Queries::kAll},
       nothing,
       {Graphics::kCells, ColorMode::k16, true, Queries::kNone}},
      {"tmux: nothing asked, cells whatever it says",
       {"tmux-256color", true, false, 256, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k256, true, Queries::kNone},
       sixel_direct,
       {Graphics::kCells, ColorMode::kTrueColor, true, Queries::kNone}},
      {"GNU screen: eight colours in terminfo, nothing asked",
       {"screen", true, false, 8, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k16, false, Queries::kNone},
       nothing,
       {Graphics::kCells, ColorMode::k16, false, Queries::kNone}},
      {"tmux with sixel asked for: only its sizes asked",
       {"tmux-256color", true, false, 256, false},
       GraphicsChoice::kSixel,
       ColorChoice::kAuto,
       {Graphics::kSixel, ColorMode::k256, true, Queries::kSizes},
       nothing,
       {Graphics::kSixel, ColorMode::k256, true, Queries::kNone}},
      {"colours chosen: kept, whatever it says",
       {"xterm-256color", false, true, 256, true},
       GraphicsChoice::kCells,
       ColorChoice::k256,
       {Graphics::kCells, ColorMode::k256, true, Queries::kAll},
       kitty_direct,
       {Graphics::kCells, ColorMode::k256, true, Queries::kNone}},
      {"a name this machine has no terminfo for, with 256 in it",
       {"foot-256color", false, false, -1, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k256, false, Queries::kAll},
       nothing,
       {Graphics::kCells, ColorMode::k256, false, Queries::kNone}},
      {"a dumb terminal is asked nothing",
       {"dumb", false, false, -1, false},
       GraphicsChoice::kAuto,
       ColorChoice::kAuto,
       {Graphics::kCells, ColorMode::k16, false, Queries::kNone},
       nothing,
       {Graphics::kCells, ColorMode::k16, false, Queries::kNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlanBeforeAnswers(c.graphics, c.colors, c.environment), c.before);
    // For a silent terminal only the queries may differ from the plan before: xterm-256color keeps
    // kCells and k256, and kAll becomes kNone.
    EXPECT_EQ(PlanAfterAnswers(c.graphics, c.colors, c.environment, c.answers), c.after);
  }
}

TEST(TerminalPlanTest, OnlyADumbTerminalCannotDraw) {
  // Only the TERM name is given; the other members keep their defaults, so the name alone must
  // decide.
  EXPECT_TRUE(CannotDraw({"dumb"}));
  EXPECT_TRUE(CannotDraw({""}));
  // Having no colours is no reason to refuse: in the table above a vt100 has -1 from terminfo and
  // still gets a plan with sixteen.
  EXPECT_FALSE(CannotDraw({"vt100"}));
  // Nor is being asked nothing, which the Linux console has in common with a dumb terminal.
  EXPECT_FALSE(CannotDraw({"linux"}));
}

}  // namespace
