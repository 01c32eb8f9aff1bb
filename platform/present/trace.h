// The trace presenter: a virtual run written as one line per machine event.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/presenter.h"

namespace platform {

// Writes to out (stdout when out is stdout, which then carries no console
// lines of its own). Takes ownership of out unless it is stdout.
std::unique_ptr<Presenter> MakeTracePresenter(std::FILE* out);

// CRC-32 (zlib's) of the 65,536 window bytes and of the 768 DAC bytes.
uint32_t WindowCrc();
uint32_t DacCrc();

}  // namespace platform
