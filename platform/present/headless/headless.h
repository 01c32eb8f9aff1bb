// SPDX-License-Identifier: GPL-3.0-or-later
// Real time with nothing drawn: console lines go to standard output, and
// keys are read from standard input as it comes (a line at a time on a
// terminal). Once input has ended, a key wait is answered with Enter after
// 3 s, as in a virtual run, so the program still ends by itself.
#pragma once

#include <memory>

#include "platform/presenter.h"

namespace platform {

std::unique_ptr<Presenter> MakeHeadlessPresenter();

}  // namespace platform
