// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <vector>

#include "platform/machine.h"
#include "platform/present/capture/capture.h"
#include "platform/vga.h"
#include "show/show.h"

namespace {

using namespace platform;

class FrameWriter {
 public:
  FrameWriter(std::FILE* out, int64_t from_us, int64_t to_us)
      : out_(out), from_us_(from_us), to_us_(to_us) {}

  // The screen stays as it is over [from, to). False once past the stretch
  // asked for.
  bool Seen(int64_t from, int64_t to) {
    if (to <= from_us_) return true;
    if (from >= to_us_) return false;
    if (!same_as_last()) Flush();
    if (!have_) {
      have_ = true;
      start_us_ = from;
      std::memcpy(screen_.data(), vga::VideoMemory(), screen_.size());
      dac_ = vga::Dac();
    }
    end_us_ = to;
    return true;
  }
  void Finish() {
    Flush();
    if (std::fclose(out_) != 0) {
      std::perror("page_frames");
      std::_Exit(1);
    }
  }

 private:
  bool same_as_last() const {
    return have_ && std::memcmp(screen_.data(), vga::VideoMemory(), screen_.size()) == 0 &&
           dac_ == vga::Dac();
  }
  void Flush() {
    if (!have_) return;
    have_ = false;
    int64_t times[2] = {start_us_, end_us_};
    std::vector<uint8_t> rgba(screen_.size() * 4);
    for (std::size_t i = 0; i < screen_.size(); ++i) {
      // In the palette this screen had.
      const uint8_t* d = &dac_[screen_[i] * 3u];
      for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = vga::Dac6To8(d[c]);
      rgba[i * 4 + 3] = 255;
    }
    if (std::fwrite(times, sizeof times, 1, out_) != 1 ||
        std::fwrite(rgba.data(), rgba.size(), 1, out_) != 1) {
      std::perror("page_frames");
      std::_Exit(1);
    }
  }
  std::FILE* out_;
  int64_t from_us_, to_us_;
  bool have_ = false;
  int64_t start_us_ = 0, end_us_ = 0;
  std::array<uint8_t, vga::kVisibleBytes> screen_{};
  std::array<uint8_t, vga::kDacBytes> dac_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: page_frames PICTURES_DIR FROM_MS TO_MS OUT_FILE\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  FrameWriter writer(out, std::atoll(argv[2]) * 1000, std::atoll(argv[3]) * 1000);
  StartMachine(
      clock::Kind::kVirtual,
      MakeCapturePresenter([&writer](const Stretch& s) { return writer.Seen(s.from_us, s.to_us); },
                           [&writer](int) { writer.Finish(); }));
  show::PlayFromStart();
}
