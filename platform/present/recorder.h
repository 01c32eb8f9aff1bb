// The recorder: a virtual run written as an animated GIF, at the show's own
// pace, to share.
#pragma once

#include <memory>

#include "platform/output_file.h"
#include "platform/presenter.h"

namespace platform {

// Records into out (opened). It is committed when the program ends; a
// failed write ends the program with one line and exit code 1.
std::unique_ptr<Presenter> MakeGifRecorder(std::unique_ptr<OutputFile> out);

}  // namespace platform
