// SPDX-License-Identifier: GPL-3.0-or-later
// Loading speed of LoadPcx beside SDL2_image's PCX decoder, on the same
// files in the same run: the show's traveller (146 x 182) and digit (15 x 20)
// pictures from build/<preset>/pictures when they are there, otherwise files
// made like them, and a noisy full screen. Both read each file by its name
// in the current directory, as the show does; the counter per_pixel is the
// time per decoded pixel.
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime.h"
#include "tests/support/pcx_builder.h"
#include "vga13/vga13.h"

namespace {

namespace fs = std::filesystem;
using tikholes_test::Bytes;

struct PictureSet {
  std::string name;
  fs::path dir;
  std::vector<std::string> paths;  // file names in dir
  int64_t pixels = 0;              // in all of the set's files
};

PictureSet Named(std::string name) {
  PictureSet set;
  set.name = std::move(name);
  return set;
}

// Width and height from a PCX header, or 0 x 0.
std::pair<int, int> HeaderSize(const fs::path& path) {
  uint8_t h[12] = {};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(h), sizeof h);
  return {(h[8] | h[9] << 8) - (h[4] | h[5] << 8) + 1,
          (h[10] | h[11] << 8) - (h[6] | h[7] << 8) + 1};
}

uint32_t g_seed = 12345;
uint8_t Noise() {
  g_seed = g_seed * 134775813u + 1u;
  return static_cast<uint8_t>(g_seed >> 24);
}

// A photograph's texture: smooth shading with a little grain, few runs.
Bytes Photo(int w, int h) {
  Bytes px(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<std::size_t>(y * w + x)] =
          static_cast<uint8_t>(32 + (x + 2 * y) / 3 % 180 + (Noise() & 7));
  return px;
}

// A digit's look: a plain background and thick strokes, mostly runs.
Bytes Digit(int w, int h, int n) {
  Bytes px(static_cast<std::size_t>(w * h), 7);
  for (int y = 2; y < h - 2; ++y)
    for (int x = 3; x < w - 3; ++x)
      if (y < 5 || y >= h - 5 || (x < 6) == (n % 2 == 0) || y == h / 2)
        px[static_cast<std::size_t>(y * w + x)] = static_cast<uint8_t>(200 + n);
  return px;
}

void Add(PictureSet& set, const fs::path& path, int w, int h) {
  set.dir = path.parent_path();
  set.paths.push_back(path.filename().string());
  set.pixels += int64_t{w} * h;
}

std::vector<PictureSet> MakeSets(const fs::path& scratch) {
  PictureSet crew = Named("travellers 146x182"), digits = Named("digits 15x20");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(TIKHOLES_PICTURES, ec)) {
    if (entry.path().extension() != ".pcx") continue;
    auto [w, h] = HeaderSize(entry.path());
    if (w == 146 && h == 182) Add(crew, entry.path(), w, h);
    if (w == 15 && h == 20) Add(digits, entry.path(), w, h);
  }
  if (crew.paths.size() != 8 || digits.paths.size() != 10) {
    std::fprintf(stderr, "The show's pictures are not in %s: using files made like them.\n",
                 TIKHOLES_PICTURES);
    crew = Named("travellers 146x182 (made here)");
    digits = Named("digits 15x20 (made here)");
    for (int i = 0; i < 8; ++i) {
      fs::path path = scratch / ("crew" + std::to_string(i) + ".pcx");
      tikholes_test::WriteFile(path,
                               tikholes_test::StandardPcx(Photo(146, 182), 146, 182).Contents());
      Add(crew, path, 146, 182);
    }
    for (int n = 0; n < 10; ++n) {
      fs::path path = scratch / (std::to_string(n) + "36.pcx");
      tikholes_test::WriteFile(path,
                               tikholes_test::StandardPcx(Digit(15, 20, n), 15, 20).Contents());
      Add(digits, path, 15, 20);
    }
  }
  // Noise below C0h: every pixel a literal byte. (Values from C0h up take two
  // bytes each, and the file would pass the loader's 65,535 data bytes.)
  PictureSet noise = Named("noise 320x200");
  Bytes px(64000);
  for (uint8_t& v : px) v = static_cast<uint8_t>(Noise() % 0xC0);
  fs::path path = scratch / "noise.pcx";
  tikholes_test::WriteFile(path, tikholes_test::StandardPcx(px, 320, 200).Contents());
  Add(noise, path, 320, 200);
  return {crew, digits, noise};
}

void PerPixel(benchmark::State& state, const PictureSet& set) {
  state.counters["per_pixel"] = benchmark::Counter(
      static_cast<double>(set.pixels),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void LoadPcx(benchmark::State& state, const PictureSet& set) {
  std::vector<platform::Text> names;
  for (const std::string& p : set.paths) names.push_back(platform::TextFromBytes(p));
  fs::current_path(set.dir);
  vga13::Palette pal;
  for (auto _ : state) {
    for (const platform::Text& name : names) {
      vga13::Image* img = nullptr;
      uint16_t size = 0;
      vga13::LoadPcx(name, img, size, pal);
      if (img == nullptr) state.SkipWithError("LoadPcx failed");
      benchmark::DoNotOptimize(img);
      platform::HeapFree(img, size);
    }
  }
  PerPixel(state, set);
}

void SdlImage(benchmark::State& state, const PictureSet& set) {
  fs::current_path(set.dir);
  for (auto _ : state) {
    for (const std::string& path : set.paths) {
      SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
      SDL_Surface* surface = file != nullptr ? IMG_LoadPCX_RW(file) : nullptr;
      if (surface == nullptr) state.SkipWithError("IMG_LoadPCX_RW failed");
      benchmark::DoNotOptimize(surface);
      SDL_FreeSurface(surface);
      if (file != nullptr) SDL_RWclose(file);
    }
  }
  PerPixel(state, set);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string tmpl = (fs::temp_directory_path() / "tikholes-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path scratch = tmpl;
  const std::vector<PictureSet> sets = MakeSets(scratch);
  for (const PictureSet& set : sets) {
    benchmark::RegisterBenchmark(("LoadPcx/" + set.name).c_str(), LoadPcx, set);
    benchmark::RegisterBenchmark(("SDL2_image/" + set.name).c_str(), SdlImage, set);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(scratch);
  return 0;
}
