#include "platform/present/trace/trace.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/vga.h"

namespace platform {

uint32_t VideoMemoryCrc() {
  return Crc32(0, vga::VideoMemory(), vga::kVideoMemoryBytes);
}

uint32_t DacCrc() {
  return Crc32(0, vga::Dac().data(), vga::kDacBytes);
}

namespace {

class TracePresenter final : public Presenter {
 public:
  explicit TracePresenter(std::unique_ptr<OutputFile> out) : out_(std::move(out)) {}

  void ModeSet(uint8_t mode) override { Event("mode %u", unsigned{mode}); }
  void WaitBegins(uint16_t ms) override {
    Event("wait %u %08" PRIx32 " %08" PRIx32, unsigned{ms}, VideoMemoryCrc(), DacCrc());
  }
  void RetraceWaitBegins() override {
    Event("retrace %08" PRIx32 " %08" PRIx32, VideoMemoryCrc(), DacCrc());
  }
  void KeyRead(uint8_t code) override { Event("key %u", unsigned{code}); }
  void TextColorSet(uint8_t color) override { Event("color %u", unsigned{color}); }
  bool LineWritten(const Text& line, uint8_t color) override {
    std::string hex;
    for (int i = 0; i < line.length; ++i) {
      char byte[3];
      std::snprintf(byte, sizeof byte, "%02x", unsigned{line.chars[static_cast<std::size_t>(i)]});
      hex += byte;
    }
    Event("line %s", hex.c_str());
    if (!out_->ToStandardOutput()) return WriteLineToStdout(line, color);
    return true;
  }
  void Exiting(int code) override {
    if (done_) return;
    Event("exit %d", code);
    done_ = true;
    if (!out_->Commit()) out_->Fail();
  }

 private:
  template <typename... Args>
  void Event(const char* format, Args... args) {
    if (done_) return;
    char line[1024];  // the longest, a line of 255 characters, takes 537
    int n = std::snprintf(line, sizeof line, "%" PRId64 " ", clock::NowUs());
    n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), format, args...);
    line[n++] = '\n';
    if (!out_->Write(line, static_cast<std::size_t>(n))) out_->Fail();
  }

  std::unique_ptr<OutputFile> out_;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<Presenter> MakeTracePresenter(std::unique_ptr<OutputFile> out) {
  return std::make_unique<TracePresenter>(std::move(out));
}

}  // namespace platform
