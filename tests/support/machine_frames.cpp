#include "tests/support/machine_frames.h"

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/clock.h"
#include "platform/present/common/screen_pixels.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "show/show.h"
#include "tests/support/machine_pictures.h"
#include "vga13/dacport.h"

namespace tikholes_test {

namespace {

namespace screen_pixels = platform::screen_pixels;
namespace vga = platform::vga;

// Writes down, as the machine's time passes, the picture on screen.
class Watcher final : public platform::Presenter {
 public:
  Watcher(int width, int height, FILE* out) : width_(width), height_(height), out_(out) {}
  void Elapsed(int64_t from_us, int64_t to_us) override {
    // The text cursor blinks while time passes: a picture for each phase.
    for (int64_t t = from_us; t < to_us;) {
      int64_t next = to_us;
      if (vga::BiosQueryMode() != vga::kModeGraphics)
        next = std::min(to_us, screen_pixels::NextCursorChangeAfter(t));
      Shown(t, next);
      t = next;
    }
  }
  void Exiting(int) override {
    if (have_)
      std::fprintf(out_, "%u %u %lld %lld\n", crc_, adler_, static_cast<long long>(from_),
                   static_cast<long long>(to_));
    std::fflush(out_);
  }
  bool LineWritten(const platform::Text&, uint8_t) override { return true; }

 private:
  void Shown(int64_t from_us, int64_t to_us) {
    RgbPicture p;
    std::vector<uint32_t> argb;
    if (vga::BiosQueryMode() == vga::kModeGraphics) {
      p.width = vga::kScreenWidth;
      p.height = vga::kScreenHeight;
      argb.resize(vga::kVisibleBytes);
      screen_pixels::DrawGraphics(vga::VideoMemory(), argb.data());
    } else {
      p.width = screen_pixels::kTextWidth;
      p.height = screen_pixels::kTextHeight;
      argb.resize(static_cast<std::size_t>(p.width) * p.height);
      screen_pixels::DrawText(vga::TextScreenState(), screen_pixels::CursorShownAt(from_us),
                              argb.data());
    }
    p.rgb.reserve(argb.size() * 3);
    for (uint32_t c : argb)
      p.rgb.insert(p.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    RgbPicture scaled = ScaledNearest(p, width_, height_);
    const auto crc =
        static_cast<uint32_t>(crc32(0, scaled.rgb.data(), static_cast<uInt>(scaled.rgb.size())));
    const auto adler =
        static_cast<uint32_t>(adler32(0, scaled.rgb.data(), static_cast<uInt>(scaled.rgb.size())));
    if (have_ && crc == crc_) {
      to_ = to_us;
      return;
    }
    if (have_)
      std::fprintf(out_, "%u %u %lld %lld\n", crc_, adler_, static_cast<long long>(from_),
                   static_cast<long long>(to_));
    have_ = true;
    crc_ = crc;
    adler_ = adler;
    from_ = from_us;
    to_ = to_us;
  }

  const int width_, height_;
  FILE* out_;
  bool have_ = false;
  uint32_t crc_ = 0, adler_ = 0;
  int64_t from_ = 0, to_ = 0;
};

}  // namespace

std::vector<ShownPicture> MachinePicturesShown(int width, int height) {
  auto list = std::filesystem::temp_directory_path() /
              ("tikholes-machine-shown-" + std::to_string(::getpid()));
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* out = std::fopen(list.c_str(), "w");
    if (out == nullptr || ::chdir(TIKHOLES_PICTURES) != 0) ::_exit(126);
    platform::ResetMachine();
    platform::clock::Start(platform::clock::Kind::kVirtual);
    platform::InstallPresenter(std::make_unique<Watcher>(width, height, out));
    dacport::InitDacPort();
    vga13::InitVga13();
    show::LastKey = ' ';
    vga13::SetMode13();
    show::RunShow();
    show::Farewell();
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<ShownPicture> shown;
  if (FILE* in = std::fopen(list.c_str(), "r")) {
    unsigned crc, adler;
    long long from, to;
    while (std::fscanf(in, "%u %u %lld %lld", &crc, &adler, &from, &to) == 4)
      shown.push_back({crc, adler, from, to});
    std::fclose(in);
  }
  std::filesystem::remove(list);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return shown;
}

}  // namespace tikholes_test
