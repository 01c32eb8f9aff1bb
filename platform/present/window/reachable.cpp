// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a window may show, asked of the environment only: the show's
// program asks it without linking SDL2 or X11 (platform/startup/helpers.h).
#include <cstdlib>

#include "platform/present/window/window.h"

namespace platform {

bool DisplayReachable() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

}  // namespace platform
