// SPDX-License-Identifier: GPL-3.0-or-later
// The page presenter: the machine in a web page (the Emscripten build). The
// show's pauses are sleeps of the browser to absolute deadlines on its
// performance.now() clock (Asyncify unwinds the program meanwhile), the
// screen goes to a canvas through the DAC, keys come from the page's
// keyboard events. The page's own part (layout, full screen, focus, the end
// of the program and playing it again) is web/page.js.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/presenter.h"

namespace platform {

// True when the program runs in its page (not under Node.js, say).
bool InPage();

std::unique_ptr<Presenter> MakePagePresenter();

// What the page asks of the run it starts (web/page.js, Module.page.run).
struct PageRun {
  bool chapters = false;    // only find the chapters, for the timeline
  int64_t start_at_us = 0;  // the moment to start from
  bool loop = false;
  bool wait_log = false;  // the pauses' deadlines and wake-ups, on stdout
};
PageRun PageRunAsked();

// Ends the program without ending the page: the page says how it ended and
// offers to play it again, which starts main afresh. Never returns.
[[noreturn]] void EndInPage(int code);

}  // namespace platform
