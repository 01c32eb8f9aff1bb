// SPDX-License-Identifier: GPL-3.0-or-later
// mkicons OUTDIR SIZE...   writes the desktop icon at each size, as
//                          OUTDIR/<n>x<n>/apps/tikholes.png, from the
//                          first traveller's face
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/pictures.h"
#include "tools/png_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tools;

// The square around the face in a traveller picture.
constexpr int kFaceX = 13;
constexpr int kFaceY = 22;
constexpr int kFaceSide = 120;

// One axis of a resampling with a tent filter as wide as a source pixel or
// an output pixel, whichever is larger: bilinear when enlarging, an average
// over each output pixel's footprint when shrinking.
struct Tap {
  int at;
  double weight;
};
std::vector<std::vector<Tap>> Taps(int from, int to) {
  const double scale = double(from) / to;
  const double support = std::max(1.0, scale);
  std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
  for (int i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    double sum = 0;
    for (int s = int(std::floor(centre - support)); s <= int(std::ceil(centre + support)); ++s) {
      const double w = 1.0 - std::abs(s - centre) / support;
      if (w <= 0 || s < 0 || s >= from) continue;
      taps[i].push_back({s, w});
      sum += w;
    }
    for (Tap& t : taps[i]) t.weight /= sum;
  }
  return taps;
}

RgbImage Resize(const RgbImage& in, int side) {
  const auto xs = Taps(in.width, side);
  const auto ys = Taps(in.height, side);
  RgbImage out{side, side, std::vector<uint8_t>(static_cast<std::size_t>(side) * side * 3)};
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      for (int k = 0; k < 3; ++k) {
        double v = 0;
        for (const Tap& ty : ys[y])
          for (const Tap& tx : xs[x])
            v += ty.weight * tx.weight * in.rgb[(ty.at * in.width + tx.at) * 3 + k];
        out.rgb[(y * side + x) * 3 + k] =
            static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
      }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkicons OUTDIR SIZE...\n");
    return 2;
  }
  try {
    const RgbImage whole = Render(MakeTraveller(TravellerAt(0)), 1);
    RgbImage face{kFaceSide, kFaceSide, {}};
    for (int y = 0; y < kFaceSide; ++y) {
      auto row = whole.rgb.begin() + ((kFaceY + y) * whole.width + kFaceX) * 3;
      face.rgb.insert(face.rgb.end(), row, row + kFaceSide * 3);
    }
    for (int i = 2; i < argc; ++i) {
      const int side = std::stoi(argv[i]);
      if (side < 1 || side > 1024) throw std::runtime_error(std::string("bad size ") + argv[i]);
      const fs::path dir =
          fs::path(argv[1]) / (std::to_string(side) + "x" + std::to_string(side)) / "apps";
      fs::create_directories(dir);
      WritePng((dir / "tikholes.png").string(), Resize(face, side));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkicons: %s\n", e.what());
    return 1;
  }
  return 0;
}
