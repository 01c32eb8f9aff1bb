/*
 * Machine events become text lines made of the clock reading, a word for the event and its values.
 * Waits also carry checksums of the video window and the palette, so two runs can be compared
 * without storing pictures. Everything goes through one stream, which is null once closed; later
 * events are then dropped.
 */
#include "platform/present/trace.h"

#include <cinttypes>

#include "platform/clock.h"
#include "platform/crc32.h"
#include "platform/vga.h"

namespace platform {

uint32_t WindowCrc() {
  return Crc32(0, vga::Window(), vga::kWindowBytes);
}

uint32_t DacCrc() {
  return Crc32(0, vga::Dac().data(), vga::kDacBytes);
}

namespace {

class TracePresenter final : public Presenter {
 public:
  explicit TracePresenter(std::FILE* out) : out_(out) {}
  ~TracePresenter() override { Close(); }

  void ModeSet(uint8_t mode) override { Event("mode %u", unsigned{mode}); }
  void WaitBegins(uint16_t ms) override {
    Event("wait %u %08" PRIx32 " %08" PRIx32, unsigned{ms}, WindowCrc(), DacCrc());
  }
  void RetraceWaitBegins() override {
    Event("retrace %08" PRIx32 " %08" PRIx32, WindowCrc(), DacCrc());
  }
  void KeyRead(uint8_t code) override { Event("key %u", unsigned{code}); }
  void TextColorSet(uint8_t color) override { Event("color %u", unsigned{color}); }
  bool LineWritten(const Text& line, uint8_t color) override {
    if (out_ == nullptr) return false;
    std::fprintf(out_, "%" PRId64 " line ", clock::NowUs());
    for (int i = 0; i < line.length; ++i)
      std::fprintf(out_, "%02x", unsigned{line.chars[static_cast<std::size_t>(i)]});
    std::fputc('\n', out_);
    if (out_ != stdout) return WriteLineToStdout(line, color);
    return std::ferror(out_) == 0;
  }
  void Exiting(int code) override {
    Event("exit %d", code);
    Close();
  }

 private:
  template <typename... Args>
  void Event(const char* format, Args... args) {
    if (out_ == nullptr) return;
    std::fprintf(out_, "%" PRId64 " ", clock::NowUs());
    std::fprintf(out_, format, args...);
    std::fputc('\n', out_);
  }
  // Runs from both Exiting and the destructor; setting out_ to null makes the second call do
  // nothing.
  void Close() {
    if (out_ == nullptr) return;
    if (out_ == stdout)
      std::fflush(out_);
    else
      std::fclose(out_);
    out_ = nullptr;
  }

  std::FILE* out_;
};

}  // namespace

std::unique_ptr<Presenter> MakeTracePresenter(std::FILE* out) {
  return std::make_unique<TracePresenter>(out);
}

}  // namespace platform
