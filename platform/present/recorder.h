// The recorder: a virtual run written as an animated GIF, at the show's own
// pace, to share.
#pragma once

#include <memory>
#include <string>

#include "platform/presenter.h"

namespace platform {

// The presenter, or null with error saying why the file cannot be written.
std::unique_ptr<Presenter> MakeGifRecorder(const std::string& path, std::string& error);

}  // namespace platform
