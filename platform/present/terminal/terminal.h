// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal presenter: the machine drawn in a text terminal, over SSH too.
//
// Graphics mode is the alternate screen, the picture at 4:3 in real pixels
// where the terminal shows them (sixel, kitty graphics: asked of the
// terminal, without waiting for its answers), else in half-block cells with
// the show's words written in the terminal's own characters; text mode is
// the terminal's own screen, in the locale's character set. Keys are read
// raw; Ctrl+Z stops the program as a shell's job. Whatever way the process
// ends, the terminal is put back as it was.
#pragma once

#include <memory>
#include <string>

#include "platform/presenter.h"
#include "platform/subtitles.h"

namespace platform {

struct TerminalOptions {
  // "auto": true colour when COLORTERM, terminfo (RGB, Tc) or the terminal
  // itself says it has it, else the 256-colour palette where terminfo has
  // it, else sixteen colours; or "truecolor" / "256" / "16".
  std::string colors = "auto";
  // "auto": the terminal's pixel graphics when it answers for them (never
  // inside tmux or screen), else cells; or "kitty", "sixel", "cells".
  std::string graphics = "auto";
  // On: a line under the picture holds them.
  subtitles::Language subtitles = subtitles::Language::kOff;
};

// True when standard input and output are both terminals.
bool TerminalReachable();

// The presenter, or null with error saying why the terminal cannot be used.
std::unique_ptr<Presenter> MakeTerminalPresenter(const TerminalOptions& options,
                                                 std::string& error);

}  // namespace platform
