// The machine's own screen over a stretch of the show, for the page's tests
// to compare screenshots with: runs the show on the virtual clock in the
// pictures folder and writes every distinct screen whose time overlaps
// [FROM_MS, TO_MS] as a record of two little-endian 64-bit microsecond times
// (from, to) and 320 x 200 RGBA pixels.
//
//   page_frames PICTURES_DIR FROM_MS TO_MS OUT_FILE
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/startup/startup.h"
#include "platform/vga.h"
#include "show/show.h"

namespace {

using namespace platform;

class FrameWriter final : public Presenter {
 public:
  FrameWriter(std::FILE* out, int64_t from_us, int64_t to_us)
      : out_(out), from_us_(from_us), to_us_(to_us) {}

  // The screen stays as it is over [from, to).
  void Elapsed(int64_t from, int64_t to) override {
    if (to <= from_us_) return;
    if (from >= to_us_) Finish();
    if (!same_as_last()) Flush();
    if (!have_) {
      have_ = true;
      start_us_ = from;
      std::memcpy(window_.data(), vga::VideoMemory(), window_.size());
      dac_ = vga::Dac();
    }
    end_us_ = to;
  }
  bool LineWritten(const Text&, uint8_t) override { return true; }
  void Exiting(int) override { Finish(); }

 private:
  bool same_as_last() const {
    return have_ && std::memcmp(window_.data(), vga::VideoMemory(), window_.size()) == 0 &&
           dac_ == vga::Dac();
  }
  void Flush() {
    if (!have_) return;
    have_ = false;
    int64_t times[2] = {start_us_, end_us_};
    std::vector<uint8_t> rgba(window_.size() * 4);
    for (std::size_t i = 0; i < window_.size(); ++i) {
      // In the palette this screen had.
      const uint8_t* d = &dac_[window_[i] * 3u];
      for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = vga::Dac6To8(d[c]);
      rgba[i * 4 + 3] = 255;
    }
    if (std::fwrite(times, sizeof times, 1, out_) != 1 ||
        std::fwrite(rgba.data(), rgba.size(), 1, out_) != 1) {
      std::perror("page_frames");
      std::_Exit(1);
    }
  }
  [[noreturn]] void Finish() {
    Flush();
    if (std::fclose(out_) != 0) {
      std::perror("page_frames");
      std::_Exit(1);
    }
    std::_Exit(0);
  }

  std::FILE* out_;
  int64_t from_us_, to_us_;
  bool have_ = false;
  int64_t start_us_ = 0, end_us_ = 0;
  std::array<uint8_t, vga::kVisibleBytes> window_{};
  std::array<uint8_t, vga::kDacBytes> dac_{};
};

}  // namespace

namespace platform {

// This program's own start-up: the show on the virtual clock, its screens
// written out.
void StartRuntime(int argc, char** argv, std::span<const Text> /*pictures*/) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: page_frames PICTURES_DIR FROM_MS TO_MS OUT_FILE\n");
    std::exit(2);
  }
  if (::chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    std::exit(1);
  }
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    std::exit(1);
  }
  ResetMachine();
  clock::Start(clock::Kind::kVirtual);
  InstallPresenter(
      std::make_unique<FrameWriter>(out, std::atoll(argv[2]) * 1000, std::atoll(argv[3]) * 1000));
}

}  // namespace platform

int main(int argc, char** argv) {
  show::ProgramEntry(argc, argv);
}
