// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/chapters.h"
#include "platform/clock.h"
#include "platform/present/trace/trace.h"

namespace platform {

namespace {

// Passes mode changes and waits, stamped with the clock, to a ChapterWatch and writes the result
// only in Exiting, when the end time is known. Text lines are reported as written but discarded.
// The stream is flushed, never closed here.
class ChaptersPresenter final : public Presenter {
 public:
  ChaptersPresenter(std::FILE* out, bool for_programs, bool exit_at_once)
      : out_(out), for_programs_(for_programs), exit_at_once_(exit_at_once) {}

  void ModeSet(uint8_t mode) override { watch_.ModeSet(mode, clock::NowUs()); }
  void WaitBegins(uint16_t ms) override { watch_.WaitBegins(ms, clock::NowUs()); }
  bool LineWritten(const Text& /*line*/, uint8_t /*color*/) override { return true; }
  void Exiting(int /*code*/) override {
    const int64_t end_us = clock::NowUs();
    std::string list =
        for_programs_ ? ChapterLines(watch_.Found(), end_us) : ChapterList(watch_.Found(), end_us);
    // The flush is part of the test because buffered output may fail only then, and because _exit
    // below does not flush stdio.
    bool written =
        std::fwrite(list.data(), 1, list.size(), out_) == list.size() && std::fflush(out_) == 0;
    // Skips exit handlers and static destructors; the status reflects the writing of the list, not
    // the program's own code.
    if (exit_at_once_) ::_exit(written ? 0 : 1);
    if (!written) {
      std::fprintf(stderr, "tikholes: cannot write the chapters\n");
      std::_Exit(1);
    }
  }

 private:
  std::FILE* out_;
  bool for_programs_;
  bool exit_at_once_;
  ChapterWatch watch_;
};

}  // namespace

std::unique_ptr<Presenter> MakeChaptersPresenter(std::FILE* out, bool for_programs,
                                                 bool exit_at_once) {
  return std::make_unique<ChaptersPresenter>(out, for_programs, exit_at_once);
}

}  // namespace platform
