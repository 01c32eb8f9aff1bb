// SPDX-License-Identifier: GPL-3.0-or-later
// What the clocks cost: a virtual run's waits take no real time, and the
// real clock's waits sleep instead of spinning.
//
//   build/default/tests/bench/clock_bench
#include <benchmark/benchmark.h>

#include <ctime>

#include "platform/clock.h"
#include "platform/presenter.h"
#include "platform/runtime.h"

namespace {

void StartMachine(platform::clock::Kind kind) {
  platform::ResetMachine();
  platform::InstallPresenter(std::make_unique<platform::Presenter>());
  platform::clock::Start(kind);
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// 10,000 pauses of 80 ms: 800 s of virtual time.
void BM_VirtualWaits(benchmark::State& state) {
  for (auto _ : state) {
    StartMachine(platform::clock::Kind::kVirtual);
    for (int i = 0; i < 10000; ++i) platform::WaitMs(80);
    benchmark::DoNotOptimize(platform::clock::NowUs());
  }
}
BENCHMARK(BM_VirtualWaits)->Unit(benchmark::kMillisecond);

// 10 s of real pauses in the show's own rhythm (80 ms steps), reporting the
// share of one core used.
void BM_RealWaitsCpuShare(benchmark::State& state) {
  for (auto _ : state) {
    StartMachine(platform::clock::Kind::kReal);
    double cpu_before = ProcessCpuSeconds();
    int64_t start_us = platform::clock::NowUs();
    for (int i = 0; i < 125; ++i) platform::WaitMs(80);
    double wall_s = static_cast<double>(platform::clock::NowUs() - start_us) * 1e-6;
    state.counters["cpu_percent"] = 100.0 * (ProcessCpuSeconds() - cpu_before) / wall_s;
    state.counters["wall_s"] = wall_s;
  }
}
BENCHMARK(BM_RealWaitsCpuShare)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
