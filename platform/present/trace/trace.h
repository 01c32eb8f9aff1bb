// The trace presenter: a virtual run written as one line per machine event.
#pragma once

#include <memory>

#include "platform/output_file.h"
#include "platform/presenter.h"

namespace platform {

// Writes to out (opened; standard output then carries no console lines of
// its own). It is committed when the program ends; a failed write ends the
// program with one line and exit code 1.
std::unique_ptr<Presenter> MakeTracePresenter(std::unique_ptr<OutputFile> out);

// CRC-32 (zlib's) of the 65,536 bytes of video memory and of the 768 DAC bytes.
uint32_t VideoMemoryCrc();
uint32_t DacCrc();

}  // namespace platform
