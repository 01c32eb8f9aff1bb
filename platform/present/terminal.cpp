#include "platform/present/terminal.h"

#include <unistd.h>

namespace platform {

void AddTerminalOptions(CLI::App& /*app*/, TerminalOptions& /*options*/) {}

bool TerminalReachable() {
  return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
}

std::unique_ptr<Presenter> MakeTerminalPresenter(const TerminalOptions& /*options*/,
                                                 std::string& error) {
  error = "the terminal presenter is not built yet";
  return nullptr;
}

}  // namespace platform
