// SPDX-License-Identifier: GPL-3.0-or-later
// PCX files written by other programs load as those programs read them:
// ImageMagick (bytes per line unpadded) and Pillow (padded to even), at odd
// and even widths. Each tool decodes its own file for the comparison.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/support/test_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The Debian packages' programs, by their installed paths.
constexpr const char* kConvert = "/usr/bin/convert";  // imagemagick
constexpr const char* kPython = "/usr/bin/python3";   // python3, python3-pil

// write W H INDICES PALETTE OUT: a paletted image saved as PCX.
// dump PCX OUT: the decoded indices, then the 768-byte palette.
constexpr const char* kPillowScript = R"(
import sys
from PIL import Image
if sys.argv[1] == "write":
    w, h = int(sys.argv[2]), int(sys.argv[3])
    im = Image.frombytes("P", (w, h), open(sys.argv[4], "rb").read())
    im.putpalette(open(sys.argv[5], "rb").read())
    im.save(sys.argv[6], format="PCX")
else:
    im = Image.open(sys.argv[2])
    if im.mode != "P":
        sys.exit("not a paletted image: " + im.mode)
    pal = bytes(im.getpalette("RGB")).ljust(768, b"\0")
    open(sys.argv[3], "wb").write(im.tobytes() + pal)
)";

// Runs a program with these arguments (no shell); its exit code, or -1.
int RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_out = ::open("/dev/null", O_WRONLY);
    ::dup2(null_out, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

uint16_t BytesPerLine(const Bytes& pcx) {
  return static_cast<uint16_t>(pcx.at(66) | pcx.at(67) << 8);
}

struct Size {
  int w, h;
};
// Odd and even widths, the show's two picture sizes and a full screen.
constexpr Size kSizes[] = {{15, 20}, {146, 182}, {33, 5}, {320, 200}, {1, 1}};

class PcxInteropTest : public tikholes_test::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "tikholes-interop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Loaded {
    uint16_t w = 0, h = 0;
    Bytes pixels;
    vga13::Palette pal{};
  };
  // Loads with our loader, copies the result and frees the block.
  Loaded Load(const std::filesystem::path& path) {
    Loaded r;
    vga13::Image* img = nullptr;
    uint16_t size = 0;
    vga13::LoadPcx(platform::TextFromBytes(path.string()), img, size, r.pal);
    EXPECT_EQ(vga13::GraphStatus, vga13::StatusOk) << path;
    if (img != nullptr) {
      r.w = vga13::ImageWidth(img);
      r.h = vga13::ImageHeight(img);
      r.pixels.assign(img + 4, img + size);
    }
    platform::HeapFree(img, size);
    EXPECT_EQ(platform::HeapInUse(), 0);
    return r;
  }

  std::filesystem::path dir_;
};

TEST_F(PcxInteropTest, ImageMagickFilesDecodeToItsColors) {
  if (::access(kConvert, X_OK) != 0)
    GTEST_SKIP() << kConvert << " is missing (Debian package imagemagick)";
  for (Size s : kSizes) {
    std::string what = std::to_string(s.w) + " x " + std::to_string(s.h);
    // A colour picture of 200 colours in bands and steps; ImageMagick writes
    // a paletted PCX for it.
    std::string ppm = "P6 " + std::to_string(s.w) + " " + std::to_string(s.h) + " 255\n";
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x) {
        int i = (x / 3 + y * 7) % 200;
        ppm += static_cast<char>(i * 5 % 256);
        ppm += static_cast<char>(i * 11 % 256);
        ppm += static_cast<char>(255 - i);
      }
    WriteAll(dir_ / "in.ppm", Bytes(ppm.begin(), ppm.end()));
    ASSERT_EQ(RunTool({kConvert, (dir_ / "in.ppm").string(), "-type", "Palette",
                       (dir_ / "im.pcx").string()}),
              0)
        << what;
    ASSERT_EQ(RunTool({kConvert, (dir_ / "im.pcx").string(), "-depth", "8",
                       "rgb:" + (dir_ / "im.rgb").string()}),
              0)
        << what;
    ASSERT_EQ(BytesPerLine(ReadAll(dir_ / "im.pcx")), s.w) << what << ": unpadded";

    Loaded ours = Load(dir_ / "im.pcx");
    Bytes rgb = ReadAll(dir_ / "im.rgb");
    ASSERT_EQ(ours.w, s.w) << what;
    ASSERT_EQ(ours.h, s.h) << what;
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(3 * s.w * s.h)) << what;
    int wrong = 0;
    for (std::size_t p = 0; p < ours.pixels.size(); ++p)
      for (std::size_t c = 0; c < 3; ++c)
        if (ours.pal[3 * ours.pixels[p] + c] != rgb[3 * p + c] >> 2 && ++wrong <= 3)
          ADD_FAILURE() << what << ": pixel " << p << " channel " << c << " is "
                        << int{ours.pal[3 * ours.pixels[p] + c]} << ", ImageMagick reads "
                        << int{rgb[3 * p + c]} << " (>> 2 = " << (rgb[3 * p + c] >> 2) << ")";
  }
}

TEST_F(PcxInteropTest, PillowFilesDecodeToItsIndicesAndPalette) {
  if (::access(kPython, X_OK) != 0 || RunTool({kPython, "-c", "import PIL"}) != 0)
    GTEST_SKIP() << "Pillow for " << kPython << " is missing (Debian package python3-pil)";
  Bytes palette(768);
  for (std::size_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7 + i / 3);
  WriteAll(dir_ / "pal.raw", palette);
  for (Size s : kSizes) {
    std::string what = std::to_string(s.w) + " x " + std::to_string(s.h);
    // Runs of four and single pixels in turn, so the file holds both kinds.
    Bytes indices(static_cast<std::size_t>(s.w * s.h));
    for (std::size_t p = 0; p < indices.size(); ++p)
      indices[p] = static_cast<uint8_t>(p / 4 % 2 ? p * 13 : p / 4 * 29);
    WriteAll(dir_ / "in.raw", indices);
    ASSERT_EQ(RunTool({kPython, "-c", kPillowScript, "write", std::to_string(s.w),
                       std::to_string(s.h), (dir_ / "in.raw").string(), (dir_ / "pal.raw").string(),
                       (dir_ / "pil.pcx").string()}),
              0)
        << what;
    ASSERT_EQ(RunTool({kPython, "-c", kPillowScript, "dump", (dir_ / "pil.pcx").string(),
                       (dir_ / "pil.raw").string()}),
              0)
        << what;
    ASSERT_EQ(BytesPerLine(ReadAll(dir_ / "pil.pcx")), (s.w + 1) & ~1) << what << ": padded";

    Loaded ours = Load(dir_ / "pil.pcx");
    Bytes dump = ReadAll(dir_ / "pil.raw");
    ASSERT_EQ(dump.size(), indices.size() + 768) << what;
    EXPECT_EQ(ours.w, s.w) << what;
    EXPECT_EQ(ours.h, s.h) << what;
    EXPECT_EQ(ours.pixels, Bytes(dump.begin(), dump.end() - 768)) << what;
    vga13::Palette scaled;
    for (std::size_t i = 0; i < 768; ++i)
      scaled[i] = static_cast<uint8_t>(dump[indices.size() + i] >> 2);
    EXPECT_EQ(ours.pal, scaled) << what;
  }
}

}  // namespace
