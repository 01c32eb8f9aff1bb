// Real time with nothing drawn: console lines go to standard output, and
// keys are read from standard input as it comes (a line at a time on a
// terminal). End of input counts as Enter, so a waiting program still ends.
#pragma once

#include <memory>

#include "platform/presenter.h"

namespace platform {

std::unique_ptr<Presenter> MakeHeadlessPresenter();

}  // namespace platform
