// The machine's clock. Real: a steady clock; waits sleep to deadlines and
// never spin. Virtual: time moves only when the program waits, so a run is
// exactly reproducible and costs no real time.
#pragma once

#include <cstdint>

namespace platform::clock {

enum class Kind { kReal, kVirtual };

void Start(Kind kind);
Kind Current();

// Microseconds since the program started.
int64_t NowUs();

// Lets time pass until deadline_us (at once if it has passed).
void SleepUntilUs(int64_t deadline_us);

// Lets time pass until a key is buffered.
void SleepUntilKey();

}  // namespace platform::clock
