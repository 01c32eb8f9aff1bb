// The terminal presenter: the machine drawn in a text terminal.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "platform/presenter.h"

namespace platform {

struct TerminalOptions {};

// The terminal's own command-line options.
void AddTerminalOptions(CLI::App& app, TerminalOptions& options);

// True when standard input and output are both terminals.
bool TerminalReachable();

// The presenter, or null with error saying why the terminal cannot be used.
std::unique_ptr<Presenter> MakeTerminalPresenter(const TerminalOptions& options,
                                                 std::string& error);

}  // namespace platform
