// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's clock. Real: a steady clock; waits sleep to deadlines and
// never spin. Virtual: time moves only when the program waits, so a run is
// exactly reproducible and costs no real time.
//
// NowUs is the host's timeline: the display's retrace, host and scripted
// keys, and the trace go by it. The machine itself can be held (the Pause
// key, the terminal's Ctrl+Z): while held, the program does not run on and
// its clock stands still, so the time held is added to every pause in
// progress and no pause of the program ends early.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::clock {

enum class Kind { kReal, kVirtual };

void Start(Kind kind);
// A run from a moment of the show: the machine runs on the virtual clock up
// to at_us, with the scripted keys pressed at their times (a key wait or a
// pause with no key due before then waits there, as a real run would), and
// from then on, on the clock of kind then, the time going on from at_us. The
// switch comes in the first wait that would take the machine past at_us, so
// everything drawn at at_us itself is on the screen by then.
void StartAt(int64_t at_us, Kind then);
Kind Current();
// The moment the run started from (0 for a run from the start), and whether
// the machine has yet to reach it.
int64_t StartUs();
bool BeforeStart();

// Microseconds since the program started, held time included.
int64_t NowUs();

// Stops the machine's clock until the matching Release. Holds nest: the
// clock runs again at the Release of the outermost Hold; a Release with no
// Hold is ignored. Real time (or, on the virtual clock, virtual time) that
// passes while held is not counted by any pause of the program.
void Hold();
void Release();
bool Held();
// All the time held so far, the current hold included.
int64_t HeldUs();

// Lets the machine's time pass until deadline_us (at once if it has passed).
// A hold during the sleep puts the end off by the time held, so the pause is
// as long as asked in the machine's time. Returns false when that happened.
bool SleepUntilUs(int64_t deadline_us);
// Lets time pass until t_us on the host's timeline, which a hold does not
// stop (the display's retrace goes on): it returns only once any hold is
// over, and false when that was after t_us.
bool SleepUntilHostUs(int64_t t_us);

// Lets time pass until a key is buffered (or Ctrl+Break was pressed). A
// virtual run with no scripted key left gets Enter 3 s later; so does one
// held by the Pause key with no key left to resume it.
inline constexpr int64_t kUnansweredKeyWaitUs = 3'000'000;
inline constexpr int64_t kKeyPollSliceUs = 1'000'000;
void SleepUntilKey();
// The same, but only until deadline_us (clock::NowUs scale) and with no
// Enter given on the virtual clock: true when a key (or Ctrl+Break) came.
bool SleepUntilKeyOrUs(int64_t deadline_us);

// Brings in keys that are due now (scripted ones on the virtual clock, host
// ones on the real clock), without letting time pass unless one of them
// holds the machine: then it returns once the hold is over.
void TakeDueKeys();

// Real clock: the steady-clock time point of t_us.
std::chrono::steady_clock::time_point RealTimeAt(int64_t t_us);

}  // namespace platform::clock
