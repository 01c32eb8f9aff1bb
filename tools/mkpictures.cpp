// SPDX-License-Identifier: GPL-3.0-or-later
// mkpictures OUTDIR          writes the eighteen PCX pictures the show loads
// mkpictures --preview DIR   writes PNG previews of them for people to look at
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vga.h"
#include "tools/pictures.h"
#include "tools/png_writer.h"
#include "vga13/pcx_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tools;

// Builds the pictures in memory as named indexed images, then writes them either as PCX files or
// as enlarged PNGs. MakeAll fixes the order, travellers first and then digits from 9 down to 0,
// and WritePreviews depends on it to tell the two kinds apart by index. Errors travel as
// exceptions to main, which prints them and returns 1.
struct Named {
  std::string name;
  IndexedPicture picture;
};

std::vector<Named> MakeAll() {
  std::vector<Named> all;
  for (int i = 0; i < show::kTravellers; ++i) {
    const Traveller t = TravellerAt(i);
    all.push_back({std::string(t.name), MakeTraveller(t)});
  }
  for (int d = 9; d >= 0; --d) all.push_back({DigitName(d), MakeDigit(d)});
  return all;
}

void WritePcx(const fs::path& path, const IndexedPicture& pic) {
  std::vector<uint8_t> bytes;
  vga13::EncodePcx(static_cast<uint16_t>(pic.width), static_cast<uint16_t>(pic.height), pic.pixels,
                   pic.palette, bytes);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this test covers it as well.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WritePreviews(const fs::path& dir, const std::vector<Named>& all) {
  // Ten cells of 17 x 22 pixels at four times their size: 680 x 88.
  RgbImage countdown{10 * 17 * 4, 22 * 4, std::vector<uint8_t>(10 * 17 * 4 * 22 * 4 * 3)};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const IndexedPicture& pic = all[i].picture;
    if (i < std::size_t{show::kTravellers}) {
      WritePng((dir / (all[i].name + ".png")).string(), pic, 3);
    } else {
      WritePng((dir / (all[i].name + ".png")).string(), pic, 8);
      const int k = int(i - std::size_t{show::kTravellers});
      // A digit is 15 x 20, so one pixel of frame on each side gives 17 x 22. The digit's own
      // palette colours the frame.
      IndexedPicture framed{17, 22, std::vector<uint8_t>(17 * 22, uint8_t(kFrameColor)),
                            pic.palette};
      for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
          framed.pixels[(y + 1) * 17 + x + 1] = pic.pixels[y * pic.width + x];
      // Digit 9 has k = 0 and lands at x = 0; digit 0 has k = 9 and lands at 612.
      Place(countdown, Render(framed, 4), k * 17 * 4, 0);
    }
  }
  WritePng((dir / "digits.png").string(), countdown);
}

int Usage() {
  std::fputs("usage: mkpictures OUTDIR | mkpictures --preview DIR\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool preview = args.size() == 2 && args[0] == "--preview";
  // The count is tested before args[0] is read, so an empty command line is handled here. A lone
  // --preview is refused rather than taken as a directory.
  if (!preview && (args.size() != 1 || args[0].starts_with("-"))) return Usage();
  const fs::path dir(args.back());
  try {
    fs::create_directories(dir);
    const std::vector<Named> all = MakeAll();
    if (preview) {
      WritePreviews(dir, all);
    } else {
      for (const Named& n : all) WritePcx(dir / (n.name + ".pcx"), n.picture);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkpictures: %s\n", e.what());
    return 1;
  }
  return 0;
}
