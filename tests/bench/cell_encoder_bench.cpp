// SPDX-License-Identifier: GPL-3.0-or-later
// What a terminal frame costs: CPU to encode it and bytes to send it, for a
// frame where every cell changes (a new photograph) and for one step of the
// falling title (a band of cells).
//
//   build/default/tests/bench/cell_encoder_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/present/terminal/cell_encoder.h"
#include "platform/vga.h"

namespace {

namespace vga = platform::vga;
using platform::terminal::CellEncoder;
using platform::terminal::ColorMode;
using platform::terminal::FitPicture;

void Photograph(uint32_t seed) {
  // Neighbouring pixels alike, as in a photograph: a smooth ramp with noise.
  std::mt19937 random(seed);
  for (int y = 0; y < vga::kScreenHeight; ++y)
    for (int x = 0; x < vga::kScreenWidth; ++x)
      vga::VideoMemory()[y * vga::kScreenWidth + x] =
          static_cast<uint8_t>(32 + (x + y) / 4 % 200 + random() % 8);
}

void BM_EveryCellChanges(benchmark::State& state) {
  vga::Reset();
  vga::BiosSetMode(vga::kModeGraphics);
  auto mode = state.range(2) ? ColorMode::kTrueColor : ColorMode::k256;
  CellEncoder encoder({mode});
  encoder.SetGeometry(
      FitPicture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  std::string out;
  uint32_t seed = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Photograph(++seed);
    out.clear();
    state.ResumeTiming();
    encoder.Encode(out);
    bytes += out.size();
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EveryCellChanges)
    ->ArgNames({"columns", "rows", "truecolor"})
    ->Args({80, 24, 1})
    ->Args({160, 50, 1})
    ->Args({160, 50, 0})
    ->Args({320, 100, 1});

void BM_TitleStep(benchmark::State& state) {
  vga::Reset();
  vga::BiosSetMode(vga::kModeGraphics);
  CellEncoder encoder({ColorMode::kTrueColor});
  encoder.SetGeometry(FitPicture(160, 50));
  std::string out;
  encoder.Encode(out);
  int row = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A 10-row band moves down one row, as the title's line does.
    for (int x = 40; x < 280; ++x) {
      vga::VideoMemory()[row * vga::kScreenWidth + x] = 0;
      vga::VideoMemory()[(row + 8) * vga::kScreenWidth + x] = static_cast<uint8_t>(x % 3 ? 14 : 0);
    }
    row = (row + 1) % 190;
    out.clear();
    state.ResumeTiming();
    encoder.Encode(out);
    bytes += out.size();
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TitleStep);

}  // namespace

BENCHMARK_MAIN();
