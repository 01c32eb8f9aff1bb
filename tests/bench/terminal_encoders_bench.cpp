// SPDX-License-Identifier: GPL-3.0-or-later
// What a terminal frame costs in each way of drawing, beside chafa (and
// libsixel for the sixel encoding) on the very same frames of the show:
// encode time and bytes for one step of the falling title and for a whole
// changed frame (the title giving way to the first traveller), on a
// terminal of 160 x 50 cells of 8 x 16 pixels.
//
//   build/default/tests/bench/terminal_encoders_bench   (run in any folder)
#include <benchmark/benchmark.h>
#include <chafa.h>
#include <sixel.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/present/terminal/cell_encoder.h"
#include "platform/present/terminal/pixel_encoders.h"
#include "platform/vga.h"
#include "tests/support/show_frames.h"

namespace {

namespace vga = platform::vga;
namespace terminal = platform::terminal;
using tikholes_test::Frame;

constexpr int kColumns = 160;
constexpr int kRows = 50;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// Two pairs of frames: (before, after) of a title step and of the change
// to the first traveller.
struct Frames {
  Frame step_before, step_after, whole_before, whole_after;
};

const Frames& ShowFrames() {
  static const Frames frames = [] {
    Frames f;
    std::vector<Frame> all = tikholes_test::ShowFrames(30'000'000);
    // A step of the title 1 s in; the first frame with many colours.
    for (std::size_t i = 1; i < all.size(); ++i) {
      if (all[i].from_us >= 1'000'000 && f.step_after.video_memory.empty() &&
          all[i].video_memory != all[i - 1].video_memory) {
        f.step_before = all[i - 1];
        f.step_after = all[i];
      }
      std::vector<bool> used(256);
      int colours = 0;
      for (uint8_t v : all[i].video_memory)
        if (!used[v]) used[v] = true, ++colours;
      if (colours > 40 && f.whole_after.video_memory.empty()) {
        f.whole_before = all[i - 1];
        f.whole_after = all[i];
      }
    }
    return f;
  }();
  return frames;
}

void Load(const Frame& f) {
  std::memcpy(vga::VideoMemory(), f.video_memory.data(), f.video_memory.size());
  vga::PortOut(vga::kPortDacWriteIndex, 0);
  for (uint8_t v : f.dac) vga::PortOut(vga::kPortDacData, v);
}

std::vector<uint8_t> Rgb(const Frame& f) {
  std::vector<uint8_t> rgb(3 * 64000);
  for (int i = 0; i < 64000; ++i)
    for (int k = 0; k < 3; ++k)
      rgb[static_cast<std::size_t>(3 * i + k)] = vga::Dac6To8(
          f.dac[static_cast<std::size_t>(3 * f.video_memory[static_cast<std::size_t>(i)] + k)]);
  return rgb;
}

const Frame& Before(const benchmark::State& state) {
  return state.range(0) ? ShowFrames().whole_before : ShowFrames().step_before;
}
const Frame& After(const benchmark::State& state) {
  return state.range(0) ? ShowFrames().whole_after : ShowFrames().step_after;
}

// Our encoders: the terminal shows the frame before; the timed part is the
// frame after.
template <typename Encoder>
void Run(benchmark::State& state, Encoder& encoder) {
  vga::Reset();
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    state.PauseTiming();
    encoder.Invalidate();
    Load(Before(state));
    out.clear();
    encoder.Encode(out);
    Load(After(state));
    out.clear();
    state.ResumeTiming();
    encoder.Encode(out);
    bytes += out.size();
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

void BM_CellsTrueColor(benchmark::State& state) {
  terminal::CellEncoder encoder({terminal::ColorMode::kTrueColor});
  encoder.SetGeometry(terminal::FitPicture(kColumns, kRows));
  Run(state, encoder);
}

void BM_Cells256(benchmark::State& state) {
  terminal::CellEncoder encoder({terminal::ColorMode::k256});
  encoder.SetGeometry(terminal::FitPicture(kColumns, kRows));
  Run(state, encoder);
}

void BM_Sixel(benchmark::State& state) {
  terminal::SixelEncoder encoder;
  encoder.SetGeometry(terminal::FitSixel(kColumns, kRows, kCellWidth, kCellHeight));
  Run(state, encoder);
}

void BM_Kitty(benchmark::State& state) {
  terminal::KittyEncoder encoder;
  encoder.SetGeometry(terminal::FitKitty(kColumns, kRows, kCellWidth, kCellHeight));
  Run(state, encoder);
}

// libsixel with the DAC as its palette: the picture scaled by nearest
// neighbour first (as our encoder does on the way), then encoded whole.
int CountBytes(char* /*data*/, int size, void* priv) {
  *static_cast<std::size_t*>(priv) += static_cast<std::size_t>(size);
  return 0;
}

void BM_Libsixel(benchmark::State& state) {
  terminal::PixelGeometry g = terminal::FitSixel(kColumns, kRows, kCellWidth, kCellHeight);
  const Frame& f = After(state);
  std::vector<unsigned char> palette(768);
  for (int i = 0; i < 768; ++i)
    palette[static_cast<std::size_t>(i)] = vga::Dac6To8(f.dac[static_cast<std::size_t>(i)]);
  std::size_t bytes = 0;
  sixel_output_t* output = nullptr;
  sixel_output_new(&output, CountBytes, &bytes, nullptr);
  sixel_dither_t* dither = nullptr;
  sixel_dither_new(&dither, 256, nullptr);
  sixel_dither_set_palette(dither, palette.data());
  sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
  std::vector<unsigned char> scaled(static_cast<std::size_t>(g.width * g.height));
  for (auto _ : state) {
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x)
        scaled[static_cast<std::size_t>(y * g.width + x)] =
            f.video_memory[static_cast<std::size_t>(y * 200 / g.height * 320 + x * 320 / g.width)];
    sixel_encode(scaled.data(), g.width, g.height, 8, dither, output);
  }
  sixel_dither_unref(dither);
  sixel_output_unref(output);
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

// chafa on the frame after, as RGB; it has no shadow of the terminal, so
// every frame is drawn whole. Arguments: the frame pair, then the mode.
void BM_Chafa(benchmark::State& state) {
  auto mode = static_cast<ChafaPixelMode>(state.range(1));
  std::vector<uint8_t> rgb = Rgb(After(state));
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols, CHAFA_SYMBOL_TAG_HALF);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_canvas_config_set_cell_geometry(config, kCellWidth, kCellHeight);
  chafa_canvas_config_set_pixel_mode(config, mode);
  chafa_canvas_config_set_canvas_mode(
      config, state.range(2) ? CHAFA_CANVAS_MODE_INDEXED_240 : CHAFA_CANVAS_MODE_TRUECOLOR);
  if (mode == CHAFA_PIXEL_MODE_SYMBOLS) {
    chafa_canvas_config_set_geometry(config, kColumns, kRows);
  } else {
    terminal::PixelGeometry g = terminal::FitSixel(kColumns, kRows, kCellWidth, kCellHeight);
    chafa_canvas_config_set_geometry(config, g.box_columns, g.box_rows);
  }
  ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  std::size_t bytes = 0;
  for (auto _ : state) {
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), 320, 200, 320 * 3);
    GString* printed = chafa_canvas_print(canvas, info);
    bytes += printed->len;
    g_string_free(printed, TRUE);
    chafa_canvas_unref(canvas);
  }
  chafa_term_info_unref(info);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(symbols);
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

// 0: a title step, 1: a whole changed frame.
BENCHMARK(BM_CellsTrueColor)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cells256)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Sixel)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Kitty)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Libsixel)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Chafa)
    ->ArgNames({"whole", "mode", "indexed"})
    ->Args({0, CHAFA_PIXEL_MODE_SYMBOLS, 0})
    ->Args({1, CHAFA_PIXEL_MODE_SYMBOLS, 0})
    ->Args({0, CHAFA_PIXEL_MODE_SYMBOLS, 1})
    ->Args({1, CHAFA_PIXEL_MODE_SYMBOLS, 1})
    ->Args({0, CHAFA_PIXEL_MODE_SIXELS, 0})
    ->Args({1, CHAFA_PIXEL_MODE_SIXELS, 0})
    ->Args({0, CHAFA_PIXEL_MODE_KITTY, 0})
    ->Args({1, CHAFA_PIXEL_MODE_KITTY, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
