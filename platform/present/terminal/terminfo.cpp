// SPDX-License-Identifier: GPL-3.0-or-later
// terminfo's own header defines macros with everyday names (columns,
// lines ...): it stays in this file alone.
#include "platform/present/terminal/probe.h"

// clang-format off
#include <curses.h>
#include <term.h>
// clang-format on

namespace platform::terminal {

TerminfoColors ReadTerminfoColors(int fd) {
  TerminfoColors result;
  int status = 0;
  if (setupterm(nullptr, fd, &status) != OK) return result;
  result.colors = tigetnum(const_cast<char*>("colors"));
  if (result.colors < 0) result.colors = -1;
  result.direct = tigetflag(const_cast<char*>("RGB")) > 0 || tigetflag(const_cast<char*>("Tc")) > 0;
  del_curterm(cur_term);
  return result;
}

}  // namespace platform::terminal
