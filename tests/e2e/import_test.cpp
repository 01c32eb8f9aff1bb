// SPDX-License-Identifier: GPL-3.0-or-later
// tikholes import: photos made in the set-up (a face off to one side of a
// plain background) become travellers' pictures that the show's own loader
// reads, with the crew scene's entries set aside and colours true to the
// photo; the show then plays the folder with the names of crew.txt; and
// whatever is wrong with a photo, a name or the folder, nothing is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "import/crop.h"
#include "import/photo.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "tests/support/crew_turn.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/test_machine.h"
#include "vga13/vga13.h"

#if defined(__SANITIZE_ADDRESS__)
// The HEVC encoder the test makes a HEIC with keeps a block of its own for
// good (in a thread of its own).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
}
#endif

namespace {

namespace fs = std::filesystem;
using namespace tikholes_test;
using platform::operator""_cp866;

constexpr int kW = 146, kH = 182;

// ------------------------------------------------------------ the photos

// A 1200 x 800 photo: a soft gradient from blue on the left to warm grey on
// the right, and a face (skin, two dark
// eyes, a red mouth) centred at (1000, 375), far right of the middle, so a
// crop to the picture's upright shape must move to find it.
constexpr int kPhotoW = 1200, kPhotoH = 800;
constexpr int kFaceX = 1000, kFaceY = 375, kFaceRx = 100, kFaceRy = 125;
constexpr std::array<uint8_t, 3> kSkin = {230, 180, 150};

std::vector<uint8_t> PhotoPixels() {
  std::vector<uint8_t> px(std::size_t{kPhotoW} * kPhotoH * 3);
  for (int y = 0; y < kPhotoH; ++y)
    for (int x = 0; x < kPhotoW; ++x) {
      uint8_t* p = &px[(std::size_t(y) * kPhotoW + x) * 3];
      const double t = double(y) / kPhotoH;
      const double u = double(x) / kPhotoW;
      std::array<double, 3> c = {60 + 120 * u, 110 + 40 * t, 200 - 110 * u};
      const double fx = double(x - kFaceX) / kFaceRx, fy = double(y - kFaceY) / kFaceRy;
      if (fx * fx + fy * fy <= 1) c = {double(kSkin[0]), double(kSkin[1]), double(kSkin[2])};
      for (int ex : {-35, 35})
        if (std::hypot(x - (kFaceX + ex), y - (kFaceY - 30)) <= 11) c = {20, 20, 20};
      if (std::abs(x - kFaceX) <= 40 && y >= kFaceY + 45 && y <= kFaceY + 65) c = {180, 40, 40};
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(c[static_cast<std::size_t>(k)]);
    }
  return px;
}

struct Unref {
  void operator()(void* p) const { g_object_unref(p); }
};
using VImage = std::unique_ptr<VipsImage, Unref>;

VImage FromPixels(const std::vector<uint8_t>& px, int w, int h) {
  return VImage(vips_image_new_from_memory_copy(px.data(), px.size(), w, h, 3, VIPS_FORMAT_UCHAR));
}

class Photos : public ::testing::Environment {
 public:
  static inline fs::path dir;
  void SetUp() override {
    ASSERT_EQ(VIPS_INIT("import_test"), 0);
    dir = fs::temp_directory_path() / ("tikholes-import-photos-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    VImage photo = FromPixels(PhotoPixels(), kPhotoW, kPhotoH);
    ASSERT_EQ(vips_pngsave(photo.get(), (dir / "face.png").c_str(), nullptr), 0);
    // The JPEG holds the photo turned a quarter to the left, with the EXIF
    // orientation (6) that says to turn it back when shown.
    VipsImage* turned = nullptr;
    ASSERT_EQ(vips_rot(photo.get(), &turned, VIPS_ANGLE_D270, nullptr), 0);
    VImage sideways(turned);
    vips_image_set_int(sideways.get(), "orientation", 6);
    ASSERT_EQ(vips_jpegsave(sideways.get(), (dir / "face.jpg").c_str(), "Q", 92, nullptr), 0);
  }
  void TearDown() override { fs::remove_all(dir); }
};
const auto* const kPhotos = ::testing::AddGlobalTestEnvironment(new Photos);

// ------------------------------------------------------------ reading back

struct Loaded {
  uint16_t size = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  vga13::Palette pal{};
};

// The picture as the show loads it, with its own loader.
Loaded LoadWithTheShowsLoader(const fs::path& file) {
  platform::ResetMachine();
  Loaded l;
  vga13::Image* img = nullptr;
  vga13::LoadPcx(platform::TextFromBytes(file.string()), img, l.size, l.pal);
  if (img != nullptr) {
    l.width = img[0] | img[1] << 8;
    l.height = img[2] | img[3] << 8;
    l.pixels.assign(img + 4, img + l.size);
  }
  platform::HeapFree(img, l.size);
  return l;
}

using Lab = std::array<double, 3>;

Lab ToLab(double r8, double g8, double b8) {
  const auto lin = [](double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double r = lin(r8), g = lin(g8), b = lin(b8);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  const auto f = [](double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The mean CIE76 colour difference between the picture as the display shows
// it and an 8-bit RGB reference of the same size.
double MeanDeltaE(const Loaded& l, const std::vector<uint8_t>& reference) {
  double sum = 0;
  for (std::size_t i = 0; i < l.pixels.size(); ++i) {
    const uint8_t* e = &l.pal[std::size_t{l.pixels[i]} * 3];
    const Lab a = ToLab(platform::vga::Dac6To8(e[0]), platform::vga::Dac6To8(e[1]),
                        platform::vga::Dac6To8(e[2]));
    const Lab b = ToLab(reference[i * 3], reference[i * 3 + 1], reference[i * 3 + 2]);
    sum += std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
  }
  return sum / static_cast<double>(l.pixels.size());
}

// The shape the picture is cut in, as the screen shows it.
const double kShown = tools::ShownAspect(kW, kH);

// 146 x 182 of the upright photo: the part x, y, w x h of it, scaled.
std::vector<uint8_t> PartScaled(int x, int y, int w, int h) {
  std::vector<uint8_t> px = PhotoPixels(), part;
  for (int row = y; row < y + h; ++row)
    part.insert(part.end(), &px[(std::size_t(row) * kPhotoW + x) * 3],
                &px[(std::size_t(row) * kPhotoW + x + w) * 3]);
  VImage in = FromPixels(part, w, h);
  VipsImage* out = nullptr;
  EXPECT_EQ(vips_resize(in.get(), &out, double(kW) / w, "vscale", double(kH) / h, "kernel",
                        VIPS_KERNEL_LANCZOS3, nullptr),
            0);
  VImage img(out);
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(img.get(), &size);
  std::vector<uint8_t> rgb(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
  g_free(mem);
  EXPECT_EQ(rgb.size(), std::size_t{kW} * kH * 3);
  return rgb;
}

// The user's box as the import uses it: its largest part of the picture's
// shape, centred in it.
std::vector<uint8_t> BoxReference(const tools::CropBox& box) {
  const tools::Rect r = tools::CentredIn(
      {double(box.x), double(box.y), double(box.width), double(box.height)}, kShown);
  return PartScaled(int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.width)),
                    int(std::lround(r.height)));
}

// Of the full-height parts of the picture's shape along the photo, the one
// the picture is most like, and how like (the mean colour difference).
struct Match {
  int x = 0;
  double delta_e = 1e9;
};
Match BestMatch(const Loaded& l) {
  const int w = int(std::lround(kPhotoH * kShown));
  Match best;
  const auto at = [&](int x) {
    const double e = MeanDeltaE(l, PartScaled(x, 0, w, kPhotoH));
    if (e < best.delta_e) best = {x, e};
  };
  for (int x = 0; x <= kPhotoW - w; x += 16) at(x);
  const int coarse = best.x;
  for (int x = std::max(0, coarse - 15); x <= std::min(kPhotoW - w, coarse + 15); ++x) at(x);
  return best;
}

// Where the face is in a picture: the bounds of the pixels of its skin.
struct Bounds {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  int count = 0;
};
Bounds Skin(const Loaded& l) {
  Bounds b;
  for (int y = 0; y < l.height; ++y)
    for (int x = 0; x < l.width; ++x) {
      const uint8_t* e = &l.pal[std::size_t{l.pixels[std::size_t(y) * l.width + x]} * 3];
      bool skin = true;
      for (int k = 0; k < 3; ++k)
        skin = skin &&
               std::abs(platform::vga::Dac6To8(e[k]) - kSkin[static_cast<std::size_t>(k)]) < 20;
      if (!skin) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      ++b.count;
    }
  return b;
}

struct Traveller {
  const char* name;
  int caption, background;
};
constexpr Traveller kTobrek = {"tobrek", 18, 12}, kMelvist = {"melvist", 130, 85},
                    kGorvint = {"gorvint", 210, 107};

// The checks every imported picture must pass to show in its turn.
void ExpectATravellerPicture(const Loaded& l, const Traveller& t) {
  EXPECT_EQ(l.size, kW * kH + 4);
  EXPECT_EQ(l.width, kW);
  EXPECT_EQ(l.height, kH);
  const std::set<int> used(l.pixels.begin(), l.pixels.end());
  for (int aside : {0, 140, t.caption, t.background})
    EXPECT_EQ(used.count(aside), 0u) << "a pixel uses entry " << aside;
  EXPECT_GE(used.size(), 100u) << "a photo should use much of its palette";
  const uint8_t* black = &l.pal[0];
  EXPECT_EQ(black[0] + black[1] + black[2], 0) << "entry 0, the frame's dark edge, is black";
  const uint8_t* caption = &l.pal[std::size_t(t.caption) * 3];
  const uint8_t* background = &l.pal[std::size_t(t.background) * 3];
  const uint8_t* frame = &l.pal[140 * 3];
  EXPECT_GE(tools::ContrastRatio(caption, background), 4.5) << "the name must read";
  EXPECT_GE(tools::ContrastRatio(frame, background), 3) << "the frame must show";
  EXPECT_GE(tools::ContrastRatio(frame, caption), 1.1) << "frame and name must differ";
}

// The resemblance bound. Dithering a smooth photo to 252 colours of a 6-bit
// display leaves each pixel a little off its colour (the pattern averages
// out to the eye, not per pixel); on these photos that is a mean of about
// 1-2 units of CIE76 Delta E. 5 leaves room for other libvips and
// libimagequant versions, while any real fault is far over it: the wrong
// crop (the face missed), channels swapped, a palette shifted by an entry or
// read with the wrong scale each give 10 or more.
constexpr double kMaxMeanDeltaE = 5;

// ------------------------------------------------------------ the runs

ProgramRun Import(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> all = {"import"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all, cwd.string());
}

TEST(ImportTest, APngAndAJpegBecomeTravellersTheShowLoadsAndResemble) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "trip";
  const fs::path png = Photos::dir / "face.png", jpg = Photos::dir / "face.jpg";
  const ProgramRun run =
      Import({"--into", dir.string(), png.string(), jpg.string()}, scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  const Loaded from_png = LoadWithTheShowsLoader(dir / "tobrek.pcx");
  const Loaded from_jpg = LoadWithTheShowsLoader(dir / "melvist.pcx");
  for (const auto& [l, t] : {std::pair{&from_png, kTobrek}, std::pair{&from_jpg, kMelvist}}) {
    SCOPED_TRACE(t.name);
    ExpectATravellerPicture(*l, t);
    // The face is in, whole, though it was far from the photo's middle.
    const Bounds face = Skin(*l);
    EXPECT_GT(face.count, 1500) << "the face is missing";
    EXPECT_GT(face.x0, 0);
    EXPECT_LT(face.x1, kW - 1);
    EXPECT_GT(face.y0, 0);
    EXPECT_LT(face.y1, kH - 1);
  }
  // Each is a full-height part of the photo, scaled to the picture's pixels
  // by their shape; the JPEG was stored on its side: turned upright, it is
  // the PNG's photo.
  const Match png_match = BestMatch(from_png), jpg_match = BestMatch(from_jpg);
  EXPECT_LT(png_match.delta_e, kMaxMeanDeltaE);
  EXPECT_LT(jpg_match.delta_e, kMaxMeanDeltaE);
  EXPECT_NEAR(png_match.x, jpg_match.x, 4);
  std::cout << "mean Delta E against the source: PNG " << png_match.delta_e << ", JPEG "
            << jpg_match.delta_e << "\n";
  // And the measure tells a wrong crop: the left of the photo, no face.
  EXPECT_GT(MeanDeltaE(from_png, PartScaled(0, 0, 535, 800)), 2 * kMaxMeanDeltaE);
  EXPECT_EQ(run.out.find("tobrek.pcx  " + png.string() + "  (--crop " +
                         std::to_string(png_match.x) + ","),
            0u)
      << run.out << "the part used, as --crop takes it";

  // The others come from the show's own pictures.
  for (const char* other : {"gorvint", "zemfal", "936", "036"})
    EXPECT_EQ(ReadFile(dir / (std::string(other) + ".pcx")),
              ReadFile(fs::path(TIKHOLES_PICTURES) / (std::string(other) + ".pcx")))
        << other;
  EXPECT_FALSE(fs::exists(dir / "crew.txt")) << "no names given, no crew.txt";
}

TEST(ImportTest, ACropBoxOfTheUsersIsTheFaceScaled) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "trip";
  const fs::path png = Photos::dir / "face.png";
  // Round the face, as the user measured it on the upright photo: wider than
  // the picture's shape, so its middle is used.
  const tools::CropBox box = {890, 240, 219, 273};
  const ProgramRun run =
      Import({"--into", dir.string(), "--as", "gorvint", "--crop", "890,240,219,273", png.string()},
             scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Loaded l = LoadWithTheShowsLoader(dir / "gorvint.pcx");
  ExpectATravellerPicture(l, kGorvint);
  EXPECT_LT(MeanDeltaE(l, BoxReference(box)), kMaxMeanDeltaE);
  const Bounds face = Skin(l);
  EXPECT_NEAR((face.x0 + face.x1) / 2.0, kW / 2.0, 3) << "the box was centred on the face";
  EXPECT_NEAR((face.y0 + face.y1) / 2.0, (375 - 240) * double(kH) / 273, 3);
  // The same box on the JPEG, stored on its side, gives the same picture.
  const ProgramRun jpg = Import({"--into", dir.string(), "--as", "helmur", "--crop",
                                 "890,240,219,273", (Photos::dir / "face.jpg").string()},
                                scratch.path());
  ASSERT_EQ(jpg.exit_code, 0) << jpg.err;
  EXPECT_LT(MeanDeltaE(LoadWithTheShowsLoader(dir / "helmur.pcx"), BoxReference(box)),
            kMaxMeanDeltaE);
}

TEST(ImportTest, TheShowPlaysTheFolderWithTheImportedTravellerAndItsName) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "trip";
  const ProgramRun made =
      Import({"--into", dir.string(), "--name", "Пётр", "--name", "Маша Петрова",
              (Photos::dir / "face.png").string(), (Photos::dir / "face.jpg").string()},
             scratch.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_NE(made.out.find("\"Пётр\" (written \"Петр\")"), std::string::npos) << made.out;
  EXPECT_EQ(ReadFile(dir / "crew.txt").find("tobrek = Пётр\nmelvist = Маша Петрова\n") !=
                std::string::npos,
            true)
      << ReadFile(dir / "crew.txt");

  const ProgramRun run =
      RunProgram({"--pictures", dir.string(), "--trace", "-"}, scratch.path().string());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const struct {
    int i;
    const char* picture;
    platform::Text caption;
  } turns[] = {{0, "tobrek.pcx", "Петр"_cp866}, {1, "melvist.pcx", "Маша Петрова"_cp866}};
  for (const auto& t : turns) {
    SCOPED_TRACE(t.picture);
    const TurnCrcs want = TurnOnScreen(t.i, dir / t.picture, t.caption);
    const TurnCrcs got = TurnInTrace(run.out, t.i);
    // The font has no Ё: "Пётр" is drawn with the glyphs of "Петр", not
    // with whatever glyph stands at code page 866's code for ё.
    EXPECT_EQ(got.window, want.window) << "the picture and the name of crew.txt";
    EXPECT_EQ(got.dac, want.dac) << "the picture's own palette";
    EXPECT_NE(got.window, TurnOnScreen(t.i, dir / t.picture, "Тобрек"_cp866).window);
  }
}

TEST(ImportTest, APictureOfOnesOwnIsReplacedOnlyWithForceAndCrewTxtKeepsItsLines) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "trip";
  const std::string png = (Photos::dir / "face.png").string();
  ASSERT_EQ(Import({"--into", dir.string(), "--name", "Вася", png}, scratch.path()).exit_code, 0);
  WriteFile(dir / "crew.txt", "# ours\ntobrek = Вася\r\n# the end\n");

  // Melvist's picture is still the show's own: it is replaced freely.
  ProgramRun run =
      Import({"--into", dir.string(), "--as", "melvist", "--name", "Маша", png}, scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "crew.txt"), "# ours\ntobrek = Вася\r\n# the end\nmelvist = Маша\n");

  // Tobrek's is one of ours now.
  const std::string before = ReadFile(dir / "tobrek.pcx");
  run = Import({"--into", dir.string(), "--as", "tobrek", "--name", "Петя",
                (Photos::dir / "face.jpg").string()},
               scratch.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "tikholes import: '" + (dir / "tobrek.pcx").string() +
                         "' is there already: --force replaces it\n");
  EXPECT_EQ(ReadFile(dir / "tobrek.pcx"), before);
  run = Import({"--into", dir.string(), "--as", "tobrek", "--name", "Петя", "--force",
                (Photos::dir / "face.jpg").string()},
               scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(ReadFile(dir / "tobrek.pcx"), before);
  EXPECT_EQ(ReadFile(dir / "crew.txt"), "# ours\ntobrek = Петя\n# the end\nmelvist = Маша\n");
}

// ------------------------------------------------------------ bad inputs

// A PNG whose header claims w x h, with a valid checksum, and a little data.
std::string PngClaiming(uint32_t w, uint32_t h) {
  std::string png = ReadFile(Photos::dir / "face.png");
  // IHDR's data starts at byte 16: width, height (big-endian), then 5 bytes.
  for (int k = 0; k < 4; ++k) {
    png[16 + k] = static_cast<char>(w >> (24 - 8 * k));
    png[20 + k] = static_cast<char>(h >> (24 - 8 * k));
  }
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int k = 0; k < 4; ++k) png[29 + k] = static_cast<char>(crc >> (24 - 8 * k));
  return png;
}

// The JPEG with its frame header claiming w x h.
std::string JpegClaiming(uint16_t w, uint16_t h) {
  std::string jpg = ReadFile(Photos::dir / "face.jpg");
  const std::size_t sof = jpg.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  jpg[sof + 5] = static_cast<char>(h >> 8), jpg[sof + 6] = static_cast<char>(h);
  jpg[sof + 7] = static_cast<char>(w >> 8), jpg[sof + 8] = static_cast<char>(w);
  return jpg;
}

// A small HEIC whose header (its 'ispe' box) claims w x h.
std::string HeicClaiming(uint32_t w, uint32_t h) {
  VipsImage* black = nullptr;
  EXPECT_EQ(vips_black(&black, 64, 64, "bands", 3, nullptr), 0);
  VImage image(black);
  void* buffer = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(vips_heifsave_buffer(image.get(), &buffer, &size, nullptr), 0) << vips_error_buffer();
  std::string heic(static_cast<const char*>(buffer), size);
  g_free(buffer);
  const std::size_t ispe = heic.find("ispe");
  EXPECT_NE(ispe, std::string::npos);
  for (int k = 0; k < 4; ++k) {
    heic[ispe + 8 + std::size_t(k)] = static_cast<char>(w >> (24 - 8 * k));
    heic[ispe + 12 + std::size_t(k)] = static_cast<char>(h >> (24 - 8 * k));
  }
  return heic;
}

struct BadCase {
  const char* what;
  std::vector<std::string> args;     // PHOTO stands for the photo file made from `photo`
  std::optional<std::string> photo;  // its bytes; none: the face PNG itself
  const char* error;                 // the line's start after "tikholes import: "
};

TEST(ImportTest, WhateverIsWrongIsOneLineWithExitCode2AndNothingIsWritten) {
  const std::string png = ReadFile(Photos::dir / "face.png");
  const std::string jpg = ReadFile(Photos::dir / "face.jpg");
  const std::vector<BadCase> cases = {
      {"a photo that is not there",
       {"missing.jpg"},
       {},
       "missing.jpg: cannot be read: No such file"},
      {"a folder as the photo", {"."}, {}, ".: is not a file"},
      {"an empty file", {"PHOTO"}, std::string(), "PHOTO: is empty"},
      {"text",
       {"PHOTO"},
       "hello, this is not a picture\n",
       "PHOTO: is not a JPEG, PNG, WebP or HEIC"},
      {"an SVG (a loader left off)",
       {"PHOTO"},
       "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>",
       "PHOTO: is not a JPEG, PNG, WebP or HEIC"},
      {"a JPEG cut in half",
       {"PHOTO"},
       jpg.substr(0, jpg.size() / 2),
       "PHOTO: cannot be read as a picture"},
      {"a PNG cut in half",
       {"PHOTO"},
       png.substr(0, png.size() / 2),
       "PHOTO: cannot be read as a picture"},
      {"a JPEG cut after its header",
       {"PHOTO"},
       jpg.substr(0, 700),
       "PHOTO: cannot be read as a picture"},
      {"a PNG claiming 100000 x 100000 pixels",
       {"PHOTO"},
       PngClaiming(100000, 100000),
       "PHOTO: claims 100000 x 100000 pixels, more than the 100 million a photo may have"},
      {"a JPEG claiming 65000 x 65000 pixels",
       {"PHOTO"},
       JpegClaiming(65000, 65000),
       "PHOTO: claims 65000 x 65000 pixels, more than the 100 million a photo may have"},
      {"nine photos", std::vector<std::string>(9, "PHOTO"), {}, "9 photos: there are 8 travellers"},
      {"no such traveller",
       {"--as", "vasya", "PHOTO"},
       {},
       "--as vasya: not a traveller (tobrek, melvist"},
      {"--as with two photos", {"--as", "quiro", "PHOTO", "PHOTO"}, {}, "--as takes one photo"},
      {"more names than photos",
       {"--name", "A", "--name", "B", "PHOTO"},
       {},
       "2 names for 1 photo"},
      {"a name with a letter the show's font lacks",
       {"--name", "Zoë", "PHOTO"},
       {},
       "--name 'Zoë' has 'ë', which the show's font cannot draw; write 'e' instead"},
      {"a name of code page 866 the font draws otherwise",
       {"--name", "№ 5", "PHOTO"},
       {},
       "--name '№ 5' has '№', which the show's font cannot draw; write 'N' instead"},
      {"a blank name", {"--name", "   ", "PHOTO"}, {}, "--name '   ' is only spaces"},
      {"an empty name", {"--name", "", "PHOTO"}, {}, "--name '' is empty"},
      {"a name too long for the caption row",
       {"--name", std::string(36, 'x'), "PHOTO"},
       {},
       "--name 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' is 36 characters long; 35 fit in the caption "
       "row"},
      {"a crop box that is not one", {"--crop", "1,2,3", "PHOTO"}, {}, "--crop 1,2,3: not X,Y,W,H"},
      {"a crop box outside the photo",
       {"--crop", "1000,0,400,500", "PHOTO"},
       {},
       "PHOTO: is 1200 x 800 pixels: the box 1000,0,400,500 is not inside it"},
      {"a crop box for two photos",
       {"--crop", "0,0,10,10", "PHOTO", "PHOTO"},
       {},
       "--crop goes with one photo"},
      {"no photo", {}, {}, "no photo given"},
      {"a photo named like an option",
       {"-dash.jpg"},
       {},
       "'-dash.jpg' is taken for an option: write ./-dash.jpg, or put -- before the photos"},
      {"a HEIC claiming more than HEIC may",
       {"PHOTO"},
       HeicClaiming(9990, 9990),
       "PHOTO: claims 9990 x 9990 pixels, more than the 50 million a HEIC photo may have"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path photo = scratch.path() / "PHOTO";
    WriteFile(photo, c.photo.value_or(png));
    WriteFile(scratch.path() / "-dash.jpg", png);
    std::vector<std::string> args = {"--into", "trip"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = Import(args, scratch.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err.rfind(std::string("tikholes import: ") + c.error, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(scratch.path() / "trip")) << "nothing may be written";
  }
}

TEST(ImportTest, AFolderThatCannotTakeTheImportIsLeftAsItWas) {
  const std::string png = (Photos::dir / "face.png").string();
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* error;
  } cases[] = {
      {"a file, not a folder", [](const fs::path& d) { WriteFile(d, "x"); }, ": not a folder"},
      {"a crew.txt the show would refuse",
       [](const fs::path& d) {
         fs::create_directories(d);
         WriteFile(d / "crew.txt", "tobrek = Вася\nnobody = Петя\n");
       },
       "crew.txt' line 2: 'nobody' is not one of the travellers"},
      {"a crew.txt larger than the show reads",
       [](const fs::path& d) {
         fs::create_directories(d);
         WriteFile(d / "crew.txt", "tobrek = Вася\n" + std::string(20000, '#') + "\n");
       },
       "crew.txt' is larger than 16 KiB, more than the show reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "trip";
    c.make(dir);
    std::map<std::string, std::string> before;
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir))
        before[e.path().string()] = ReadFile(e.path());
    const ProgramRun run = Import({"--into", dir.string(), "--name", "Вася", png}, scratch.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err.rfind("tikholes import: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    std::map<std::string, std::string> after;
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir))
        after[e.path().string()] = ReadFile(e.path());
    EXPECT_EQ(after, before);
  }
}

TEST(ImportTest, APhotoThatCannotBeOpenedIsOneLine) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  ScratchDir scratch;
  const fs::path photo = scratch.path() / "locked.png";
  fs::copy_file(Photos::dir / "face.png", photo);
  fs::permissions(photo, fs::perms::none);
  const ProgramRun run = Import({"--into", "trip", photo.string()}, scratch.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "tikholes import: " + photo.string() + ": cannot be read: Permission denied\n");
  EXPECT_FALSE(fs::exists(scratch.path() / "trip"));
}

TEST(ImportTest, AFolderThatCannotBeWrittenIsOneLineWithExitCode1) {
  ScratchDir scratch;
  const ProgramRun run =
      Import({"--into", "/proc/tikholes-import-test", (Photos::dir / "face.png").string()},
             scratch.path());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(
      run.err.rfind("tikholes import: cannot make a folder beside '/proc/tikholes-import-test'", 0),
      0u)
      << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(ImportTest, TheShowsOwnPictureFolderIsNotImportedInto) {
  ScratchDir scratch;
  CopyBuiltPictures(scratch.path() / "own");
  const ProgramRun run =
      Import({"--into", (scratch.path() / "own").string(), "--from",
              (scratch.path() / "own").string(), (Photos::dir / "face.png").string()},
             scratch.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("is the show's own picture folder"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(scratch.path() / "own/tobrek.pcx"),
            ReadFile(fs::path(TIKHOLES_PICTURES) / "tobrek.pcx"));
}

// ------------------------------------------------------------ the shape

// A photo of w x h: white, with a disc of radius r in colour c at (cx, cy).
std::vector<uint8_t> Disc(int w, int h, int cx, int cy, int r, std::array<uint8_t, 3> c) {
  std::vector<uint8_t> px(std::size_t(w) * std::size_t(h) * 3, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
        std::copy(c.begin(), c.end(), &px[(std::size_t(y) * std::size_t(w) + x) * 3]);
  return px;
}

// The bounds of the pixels near colour c in an RGB picture.
Bounds Near(const std::vector<uint8_t>& rgb, int bands, int w, int h, std::array<uint8_t, 3> c) {
  Bounds b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(std::size_t(y) * std::size_t(w) + x) * std::size_t(bands)];
      if (std::abs(p[0] - c[0]) + std::abs(p[1] - c[1]) + std::abs(p[2] - c[2]) > 60) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      ++b.count;
    }
  return b;
}

// The screen shows 320 x 200 pixels at 4:3: a circle in the photo must be a
// circle there, in a 640 x 480 recording of the traveller's turn.
TEST(ImportTest, ACircleInThePhotoIsACircleOnTheScreen) {
  ScratchDir scratch;
  constexpr std::array<uint8_t, 3> kRed = {220, 30, 40};
  const fs::path photo = scratch.path() / "circle.png";
  VImage img = FromPixels(Disc(1200, 900, 600, 450, 240, kRed), 1200, 900);
  ASSERT_EQ(vips_pngsave(img.get(), photo.c_str(), nullptr), 0);
  const fs::path dir = scratch.path() / "trip";
  const ProgramRun made =
      Import({"--into", dir.string(), "--as", "tobrek", photo.string()}, scratch.path());
  ASSERT_EQ(made.exit_code, 0) << made.err;

  // The show, recorded frame by frame, ended by Esc after the first turn.
  const fs::path frames = scratch.path() / "frames";
  const ProgramRun run = RunProgram({"--pictures", dir.string(), "--frames", frames.string(),
                                     "--record-size", "640x480", "--keys", "25000=esc"},
                                    scratch.path().string());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  Bounds best;
  for (const auto& e : fs::directory_iterator(frames)) {
    if (e.path().extension() != ".png") continue;
    VImage frame(vips_image_new_from_file(e.path().c_str(), nullptr));
    ASSERT_TRUE(frame) << e.path();
    ASSERT_EQ(vips_image_get_width(frame.get()), 640);
    ASSERT_EQ(vips_image_get_height(frame.get()), 480);
    std::size_t size = 0;
    void* mem = vips_image_write_to_memory(frame.get(), &size);
    const std::vector<uint8_t> rgb(static_cast<uint8_t*>(mem), static_cast<uint8_t*>(mem) + size);
    g_free(mem);
    const Bounds b = Near(rgb, vips_image_get_bands(frame.get()), 640, 480, kRed);
    if (b.count > best.count) best = b;
  }
  ASSERT_GT(best.count, 5000) << "no frame shows the circle";
  const double across = best.x1 - best.x0 + 1, down = best.y1 - best.y0 + 1;
  std::cout << "the circle on the screen: " << across << " x " << down << "\n";
  EXPECT_NEAR(down / across, 1.0, 0.03);
}

// ------------------------------------------------------------ small things

TEST(ImportTest, AnEmptyIntoIsRefusedBeforeAnyPhotoIsRead) {
  ScratchDir scratch;
  const ProgramRun run = Import({"--into", "", "missing.jpg"}, scratch.path());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "tikholes import: --into is empty: it names the picture folder\n");
}

TEST(ImportTest, TheSamePhotoTwiceIsSaidAndImported) {
  ScratchDir scratch;
  const fs::path copy = scratch.path() / "copy.png";
  fs::copy_file(Photos::dir / "face.png", copy);
  const fs::path dir = scratch.path() / "trip";
  const ProgramRun run = Import({"--into", dir.string(), (Photos::dir / "face.png").string(),
                                 (Photos::dir / "face.jpg").string(), copy.string()},
                                scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "tikholes import: warning: '" + copy.string() +
                         "' is the same photo as tobrek's (" + (Photos::dir / "face.png").string() +
                         "); imported all the same\n");
  EXPECT_TRUE(fs::exists(dir / "gorvint.pcx"));
}

// A CMYK JPEG with no profile of its own, made the way presses make them
// (through libvips' built-in CMYK profile), comes back to its colours.
TEST(ImportTest, ACmykPhotoWithoutAProfileKeepsItsColours) {
  ScratchDir scratch;
  VImage rgb = FromPixels(PhotoPixels(), kPhotoW, kPhotoH);
  VipsImage* step = nullptr;
  ASSERT_EQ(vips_icc_export(rgb.get(), &step, "output_profile", "cmyk", nullptr), 0)
      << vips_error_buffer();
  VImage cmyk(step);
  const fs::path photo = scratch.path() / "cmyk.jpg";
  ASSERT_EQ(vips_jpegsave(cmyk.get(), photo.c_str(), "Q", 95, "strip", TRUE, nullptr), 0)
      << vips_error_buffer();
  VImage check(vips_image_new_from_file(photo.c_str(), nullptr));
  ASSERT_EQ(vips_image_get_interpretation(check.get()), VIPS_INTERPRETATION_CMYK);
  ASSERT_EQ(vips_image_get_typeof(check.get(), VIPS_META_ICC_NAME), 0u) << "no profile";

  const fs::path dir = scratch.path() / "trip";
  const ProgramRun run = Import(
      {"--into", dir.string(), "--as", "melvist", "--crop", "890,240,219,273", photo.string()},
      scratch.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const double error =
      MeanDeltaE(LoadWithTheShowsLoader(dir / "melvist.pcx"), BoxReference({890, 240, 219, 273}));
  std::cout << "mean Delta E of the CMYK photo: " << error << "\n";
  EXPECT_LT(error, kMaxMeanDeltaE);
}

}  // namespace
