// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's own frames, for the tests and the tools that look at the
// show as it plays on the virtual clock: a presenter that draws nothing and
// hands each stretch of time, with the screen as it stands over it, to a
// function of the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/presenter.h"

namespace platform {

// Virtual time passing over [from_us, to_us) while the screen stays as it
// is: vga::VideoMemory(), vga::Dac(), vga::BiosQueryMode() and
// vga::TextScreenState() show it.
struct Stretch {
  int64_t from_us = 0;
  int64_t to_us = 0;
  // The pause (WaitMs) that begins with this stretch; 0 for a retrace wait,
  // a key wait, or the rest of a pause the Pause key held.
  uint16_t pause_ms = 0;
};

// Returns false once it has seen enough: the program then ends, exit code 0.
using StretchSeen = std::function<bool(const Stretch&)>;
// Runs as the program ends (whatever ends it), with its exit code.
using CaptureEnds = std::function<void(int code)>;

// Console lines go nowhere. Only for a virtual run: on the real clock no
// time is handed over.
std::unique_ptr<Presenter> MakeCapturePresenter(StretchSeen seen, CaptureEnds ends = {});

}  // namespace platform
