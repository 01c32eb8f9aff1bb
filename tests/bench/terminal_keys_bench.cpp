// SPDX-License-Identifier: GPL-3.0-or-later
// What the terminal's key decoder costs on a paste: a control sequence that
// is opened and never ended (ESC [ and digits), and plain text, each read as
// the terminal delivers it, 256 bytes at a time. The cost grows with the
// bytes alone (the fitted complexity is O(N)).
//
//   build/default/tests/bench/terminal_keys_bench
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/present/terminal/keys.h"

namespace {

using platform::terminal::KeyDecoder;
using platform::terminal::TypedKey;

void Paste(benchmark::State& state, const std::string& bytes) {
  std::vector<TypedKey> keys;
  for (auto _ : state) {
    KeyDecoder decoder;
    keys.clear();
    for (std::size_t at = 0; at < bytes.size(); at += 256)
      decoder.Feed(std::string_view(bytes).substr(at, 256), 0, keys);
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.SetComplexityN(static_cast<int64_t>(bytes.size()));
}

void BM_UnfinishedSequence(benchmark::State& state) {
  Paste(state, "\x1b[" + std::string(static_cast<std::size_t>(state.range(0)), '9'));
}
BENCHMARK(BM_UnfinishedSequence)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Complexity();

void BM_PlainText(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "Тихолес, 2004. ";
  Paste(state, text);
}
BENCHMARK(BM_PlainText)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
