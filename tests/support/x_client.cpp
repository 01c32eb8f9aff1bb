// SPDX-License-Identifier: GPL-3.0-or-later
// Xlib's own names (None, Status, Bool ...) are macros: kept in here, away
// from the tests' headers.
#include <X11/Xlib.h>

#include "tests/support/x_session.h"

namespace tikholes_test {

bool TakesAClient(const std::string& display) {
  ::Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XCloseDisplay(connection);
  return true;
}

}  // namespace tikholes_test
