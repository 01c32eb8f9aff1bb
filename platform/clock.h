// The machine's clock. Real: a steady clock; waits sleep to deadlines and
// never spin. Virtual: time moves only when the program waits, so a run is
// exactly reproducible and costs no real time.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::clock {

enum class Kind { kReal, kVirtual };

void Start(Kind kind);
Kind Current();

// Microseconds since the program started.
int64_t NowUs();

// Lets time pass until deadline_us (at once if it has passed).
void SleepUntilUs(int64_t deadline_us);

// Lets time pass until a key is buffered (or Ctrl+Break was pressed). A
// virtual run with no scripted key left gets Enter 3 s later.
inline constexpr int64_t kUnansweredKeyWaitUs = 3'000'000;
inline constexpr int64_t kKeyPollSliceUs = 1'000'000;
void SleepUntilKey();

// Brings in keys that are due now: scripted ones on the virtual clock, host
// ones on the real clock.
void Settle();

// While held, the machine's clock does not advance: the real time that
// passes between Hold and Release is not counted (for a program stopped
// from outside, as by Ctrl+Z in a terminal). Holds nest; the clock runs
// again at the last Release.
void Hold();
void Release();

// Real clock: the steady-clock time point of t_us.
std::chrono::steady_clock::time_point RealTimeAt(int64_t t_us);

}  // namespace platform::clock
