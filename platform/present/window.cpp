#include "platform/present/window.h"

#include <cstdlib>

namespace platform {

void AddWindowOptions(CLI::App& /*app*/, WindowOptions& /*options*/) {}

bool DisplayReachable() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::unique_ptr<Presenter> MakeWindowPresenter(const WindowOptions& /*options*/,
                                               std::string& error) {
  error = "the window is not built yet";
  return nullptr;
}

}  // namespace platform
