// The terminal presenter: the machine drawn in a text terminal, over SSH too.
//
// Graphics mode is the alternate screen, the picture drawn in half-block
// cells at 4:3; text mode is the terminal's own screen. Keys are read raw.
// Whatever way the process ends, the terminal is put back as it was.
#pragma once

#include <memory>
#include <string>

#include "platform/presenter.h"

namespace platform {

struct TerminalOptions {
  // "auto": true colour when COLORTERM says the terminal has it, else the
  // 256-colour palette; or "truecolor" / "256".
  std::string colors = "auto";
};

// True when standard input and output are both terminals.
bool TerminalReachable();

// The presenter, or null with error saying why the terminal cannot be used.
std::unique_ptr<Presenter> MakeTerminalPresenter(const TerminalOptions& options,
                                                 std::string& error);

}  // namespace platform
