// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/capture/capture.h"

#include <utility>

#include "platform/runtime.h"

namespace platform {

namespace {

// Turns the platform's wait and time callbacks into calls of the caller's function. WaitBegins
// stores a pause's length, and the next Elapsed sends it with its stretch and clears it, so a
// pause split over several stretches is counted once.
class CapturePresenter final : public Presenter {
 public:
  CapturePresenter(StretchSeen seen, CaptureEnds ends)
      : seen_(std::move(seen)), ends_(std::move(ends)) {}

  void WaitBegins(uint16_t ms) override { pause_ms_ = ms; }
  void RetraceWaitBegins() override { pause_ms_ = 0; }
  void Elapsed(int64_t from_us, int64_t to_us) override {
    const Stretch stretch{from_us, to_us, pause_ms_};
    pause_ms_ = 0;
    // done_ is set before EndProgram, so time that elapses during the exit does not reach seen_
    // again.
    if (!done_ && !seen_(stretch)) {
      done_ = true;
      EndProgram(kExitSignedOff);
    }
  }
  bool LineWritten(const Text& /*line*/, uint8_t /*color*/) override { return true; }
  void Exiting(int code) override {
    if (ends_) ends_(code);
  }

 private:
  StretchSeen seen_;
  CaptureEnds ends_;
  uint16_t pause_ms_ = 0;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<Presenter> MakeCapturePresenter(StretchSeen seen, CaptureEnds ends) {
  return std::make_unique<CapturePresenter>(std::move(seen), std::move(ends));
}

}  // namespace platform
