// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/trace/trace.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/vga.h"

namespace platform {

// Turns a run's presenter calls into lines of text, each a time in microseconds, an event name and
// its values. Event stamps a line with the present clock, while the words calls hand their frame's
// time straight to EventAt. EventAt does the writing for both and drops what comes before the
// start or after the exit line. Exiting writes that last line and commits the output.
uint32_t VideoMemoryCrc() {
  return Crc32(0, vga::VideoMemory(), vga::kVideoMemoryBytes);
}

uint32_t DacCrc() {
  return Crc32(0, vga::Dac().data(), vga::kDacBytes);
}

namespace {

class TracePresenter final : public Presenter {
 public:
  TracePresenter(std::unique_ptr<OutputFile> out, bool words)
      : out_(std::move(out)), words_(words) {}

  void ModeSet(uint8_t mode) override { Event("mode %u", unsigned{mode}); }
  void WaitBegins(uint16_t ms) override {
    // Both checksums are taken as the wait begins, so they stand for the pixels and palette at
    // that moment.
    Event("wait %u %08" PRIx32 " %08" PRIx32, unsigned{ms}, VideoMemoryCrc(), DacCrc());
  }
  void RetraceWaitBegins() override {
    Event("retrace %08" PRIx32 " %08" PRIx32, VideoMemoryCrc(), DacCrc());
  }
  void KeyRead(uint8_t code) override { Event("key %u", unsigned{code}); }
  void TextColorSet(uint8_t color) override { Event("color %u", unsigned{color}); }
  bool LineWritten(const Text& line, uint8_t /*color*/) override {
    std::string hex;
    for (int i = 0; i < line.length; ++i) {
      char byte[3];
      // Two hex digits and the null fill the three bytes: character 65 becomes "41", so spaces and
      // control codes cannot break up the trace line.
      std::snprintf(byte, sizeof byte, "%02x", unsigned{line.chars[static_cast<std::size_t>(i)]});
      hex += byte;
    }
    Event("line %s", hex.c_str());
    return true;
  }
  void WordsShown(const Words& w, int64_t frame_us) override {
    if (words_)
      EventAt(frame_us, "words-shown %u %s %s", unsigned{w.id}, PlaceAndLook(w).c_str(),
              w.utf8.c_str());
  }
  void WordsMoved(const Words& w, int64_t frame_us) override {
    if (words_) EventAt(frame_us, "words-moved %u %s", unsigned{w.id}, PlaceAndLook(w).c_str());
  }
  void WordsGone(const Words& w, int64_t frame_us) override {
    if (words_) EventAt(frame_us, "words-gone %u", unsigned{w.id});
  }
  void Exiting(int code) override {
    if (done_) return;
    // The exit line must go out before done_ is set, since EventAt drops everything afterwards.
    // The flag also keeps a second call from committing again.
    Event("exit %d", code);
    done_ = true;
    if (!out_->Commit()) out_->Fail();
  }

 private:
  // "picture 40 1 222 7 14": where the words are, their box and colour.
  static std::string PlaceAndLook(const Words& w) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d %d %d %d %u",
                  w.place == WordsPlace::kPicture ? "picture" : "text", w.box.x, w.box.y, w.box.w,
                  w.box.h, unsigned{w.color});
    return text;
  }

  template <typename... Args>
  void Event(const char* format, Args... args) {
    EventAt(clock::NowUs(), format, args...);
  }
  // A run from a moment (--start-at) is traced from there on, its times
  // counted from it.
  template <typename... Args>
  void EventAt(int64_t t_us, const char* format, Args... args) {
    // With a start at 2,000,000, an event at 2,500,000 is written as 500000 and one at 1,999,999
    // is dropped.
    if (done_ || t_us < clock::StartUs()) return;
    // The longest, words of 255 characters of three UTF-8 bytes, take under 900.
    char line[1024];
    int n = std::snprintf(line, sizeof line, "%" PRId64 " ", t_us - clock::StartUs());
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), format, args...);
    // The newline overwrites snprintf's null, so the line is written by its length.
    line[n++] = '\n';
    if (!out_->Write(line, static_cast<std::size_t>(n))) out_->Fail();
  }

  std::unique_ptr<OutputFile> out_;
  bool words_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<Presenter> MakeTracePresenter(std::unique_ptr<OutputFile> out, bool words) {
  return std::make_unique<TracePresenter>(std::move(out), words);
}

}  // namespace platform
