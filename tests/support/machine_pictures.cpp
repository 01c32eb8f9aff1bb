#include "tests/support/machine_pictures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/clock.h"
#include "platform/present/common/scaler.h"
#include "platform/present/common/screen_pixels.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "show/show.h"
#include "vga13/dacport.h"

namespace tikholes_test {

namespace {

namespace screen_pixels = platform::screen_pixels;
namespace vga = platform::vga;

RgbPicture TakePicture(int64_t t_us) {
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
    screen_pixels::DrawText(vga::TextScreenState(), screen_pixels::CursorShownAt(t_us),
                            argb.data());
  }
  for (uint32_t c : argb) {
    p.rgb.push_back(static_cast<uint8_t>(c >> 16));
    p.rgb.push_back(static_cast<uint8_t>(c >> 8));
    p.rgb.push_back(static_cast<uint8_t>(c));
  }
  return p;
}

// Looks at the screen whenever time passes over one of the moments.
class Looker final : public platform::Presenter {
 public:
  Looker(std::vector<int64_t> moments, std::filesystem::path folder)
      : moments_(std::move(moments)), folder_(std::move(folder)) {}
  void Elapsed(int64_t from_us, int64_t to_us) override {
    for (std::size_t i = 0; i < moments_.size(); ++i)
      if (moments_[i] >= from_us && moments_[i] < to_us) {
        RgbPicture p = TakePicture(moments_[i]);
        std::ofstream out(folder_ / std::to_string(i), std::ios::binary);
        out << p.width << ' ' << p.height << '\n';
        out.write(reinterpret_cast<const char*>(p.rgb.data()),
                  static_cast<std::streamsize>(p.rgb.size()));
      }
  }
  bool LineWritten(const platform::Text&, uint8_t) override { return true; }

 private:
  std::vector<int64_t> moments_;
  std::filesystem::path folder_;
};

}  // namespace

std::vector<RgbPicture> MachinePicturesAt(const std::vector<int64_t>& moments_us) {
  auto folder = std::filesystem::temp_directory_path() /
                ("tikholes-machine-pictures-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The program's start-up, with the looker as the presenter.
    if (::chdir(TIKHOLES_PICTURES) != 0) ::_exit(126);
    platform::ResetMachine();
    platform::clock::Start(platform::clock::Kind::kVirtual);
    platform::InstallPresenter(std::make_unique<Looker>(moments_us, folder));
    dacport::InitDacPort();
    vga13::InitVga13();
    show::LastKey = ' ';
    vga13::SetMode13();
    show::RunShow();
    show::Farewell();
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<RgbPicture> pictures;
  for (std::size_t i = 0; i < moments_us.size(); ++i) {
    std::ifstream in(folder / std::to_string(i), std::ios::binary);
    RgbPicture p;
    in >> p.width >> p.height;
    in.get();
    p.rgb.assign(std::istreambuf_iterator<char>(in), {});
    pictures.push_back(std::move(p));
  }
  std::filesystem::remove_all(folder);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return pictures;
}

RgbPicture ScaledNearest(const RgbPicture& p, int width, int height) {
  RgbPicture out{width, height, std::vector<uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int sx = static_cast<int>((2LL * x + 1) * p.width / (2LL * width));
      int sy = static_cast<int>((2LL * y + 1) * p.height / (2LL * height));
      for (int c = 0; c < 3; ++c)
        out.rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            p.rgb[(static_cast<std::size_t>(sy) * p.width + sx) * 3 + c];
    }
  return out;
}

RgbPicture ScaledSharp(const RgbPicture& p, int width, int height) {
  std::vector<uint32_t> argb(static_cast<std::size_t>(p.width) * p.height);
  for (std::size_t i = 0; i < argb.size(); ++i)
    argb[i] = 0xFF000000u | uint32_t{p.rgb[3 * i]} << 16 | uint32_t{p.rgb[3 * i + 1]} << 8 |
              p.rgb[3 * i + 2];
  platform::scaling::Scaler scaler;
  scaler.Configure(p.width, p.height, width, height, platform::scaling::ScaleMode::kSharp,
                   std::max(1, width / p.width), std::max(1, height / p.height));
  std::vector<uint32_t> scaled(static_cast<std::size_t>(width) * height);
  std::vector<platform::scaling::RowSpan> redone;
  scaler.Scale(argb.data(), {}, scaled.data(), redone);
  RgbPicture out{width, height, {}};
  for (uint32_t c : scaled) {
    out.rgb.push_back(static_cast<uint8_t>(c >> 16));
    out.rgb.push_back(static_cast<uint8_t>(c >> 8));
    out.rgb.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

double Psnr(const RgbPicture& a, const RgbPicture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) {
    double d = static_cast<double>(a.rgb[i]) - static_cast<double>(b.rgb[i]);
    sum += d * d;
  }
  double mse = sum / static_cast<double>(std::max<std::size_t>(1, a.rgb.size()));
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tikholes_test
