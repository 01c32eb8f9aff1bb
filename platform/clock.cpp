// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock.h"

#include <algorithm>
#include <chrono>

#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/words.h"

namespace platform::clock {

namespace {
Kind g_kind = Kind::kReal;
int64_t g_virtual_now_us = 0;
std::chrono::steady_clock::time_point g_origin = std::chrono::steady_clock::now();
int g_hold_depth = 0;
int64_t g_hold_began_us = 0;
int64_t g_held_before_us = 0;  // the holds that have ended
// A run from a moment: where it starts, whether the machine is still on its
// way there, and the clock it goes on with.
int64_t g_start_us = 0;
bool g_before_start = false;
Kind g_then = Kind::kVirtual;

// Real clock, while held: how long one look at the host lasts. A presenter
// keeps drawing and taking keys meanwhile; the key that ends a hold is seen
// at the latest this long after it came.
constexpr int64_t kHeldSliceUs = 50'000;

bool KeyOrBreak() {
  return keyboard::BufferedKeys() > 0 || keyboard::BreakFlag();
}

// Real clock: time passes until deadline_us, the screen shown meanwhile.
void Idle(int64_t deadline_us, bool wake_on_key) {
  words::FrameBegins(NowUs());
  CurrentPresenter().Idle(deadline_us, wake_on_key);
}

// Virtual clock: time jumps to to_us, the screen shown meanwhile.
void MoveTo(int64_t to_us) {
  if (to_us <= g_virtual_now_us) return;
  words::FrameBegins(g_virtual_now_us);
  CurrentPresenter().Elapsed(g_virtual_now_us, to_us);
  g_virtual_now_us = to_us;
}

// The machine is at the moment its run starts from: from here on it runs
// on the clock the run goes on with.
void ReachStart() {
  MoveTo(g_start_us);
  g_before_start = false;
  if (g_then == Kind::kReal) {
    g_kind = Kind::kReal;
    g_origin = std::chrono::steady_clock::now() - std::chrono::microseconds(g_start_us);
  }
}

// Virtual clock: time moves on to to_us, or only as far as the moment the
// run starts from, when that lies before to_us (then the clock may be the
// real one from there on: callers look again).
void AdvanceTo(int64_t to_us) {
  if (g_before_start && to_us > g_start_us) {
    ReachStart();
    if (g_kind == Kind::kReal) return;
  }
  MoveTo(to_us);
}

// On the way to the moment the run starts from, a wait that no scripted key
// ends before it lasts until then, as in a real run nobody touches.
bool NothingDueBeforeStart() {
  if (!g_before_start) return false;
  auto next_us = keyboard::NextScriptedKeyUs();
  return !next_us || *next_us > g_start_us;
}

// Real clock: the deadline of a look at the host, brought forward to the
// next scripted key (a run from a moment presses the later ones in real
// time).
int64_t WakeBy(int64_t deadline_us) {
  auto next_us = keyboard::NextScriptedKeyUs();
  return next_us ? std::min(deadline_us, *next_us) : deadline_us;
}

void TakeScriptedKeys() {
  keyboard::DeliverScriptedKeys(NowUs());
}

// Returns once the machine is no longer held. On the virtual clock only the
// Pause key holds it, and the next scripted key (or Enter, 3 s on, when none
// is left) ends that.
void WaitOutHold() {
  if (g_kind == Kind::kVirtual) {
    while (Held() && keyboard::Paused()) {
      if (NothingDueBeforeStart()) {
        ReachStart();
      } else if (auto next_us = keyboard::NextScriptedKeyUs()) {
        AdvanceTo(*next_us);
        if (g_kind == Kind::kVirtual) keyboard::DeliverScriptedKeys(g_virtual_now_us);
      } else {
        AdvanceTo(g_virtual_now_us + kUnansweredKeyWaitUs);
        keyboard::Push(keyboard::kEnter);
      }
      if (g_kind == Kind::kReal) break;
    }
    if (g_kind == Kind::kVirtual) return;
  }
  while (Held()) {
    Idle(WakeBy(NowUs() + kHeldSliceUs), false);
    TakeScriptedKeys();
  }
}
}  // namespace

void Start(Kind kind) {
  g_kind = kind;
  g_virtual_now_us = 0;
  g_origin = std::chrono::steady_clock::now();
  g_hold_depth = 0;
  g_hold_began_us = 0;
  g_held_before_us = 0;
  g_start_us = 0;
  g_before_start = false;
  g_then = kind;
}

void StartAt(int64_t at_us, Kind then) {
  Start(Kind::kVirtual);
  g_start_us = std::max<int64_t>(0, at_us);
  g_then = then;
  g_before_start = true;
  // A run from the very start is on its own clock from the start.
  if (g_start_us == 0) ReachStart();
}

Kind Current() {
  return g_kind;
}

int64_t StartUs() {
  return g_start_us;
}

bool BeforeStart() {
  return g_before_start;
}

int64_t NowUs() {
  if (g_kind == Kind::kVirtual) return g_virtual_now_us;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               g_origin)
      .count();
}

void Hold() {
  if (g_hold_depth++ == 0) g_hold_began_us = NowUs();
}

void Release() {
  if (g_hold_depth == 0) return;
  if (--g_hold_depth == 0) g_held_before_us += NowUs() - g_hold_began_us;
}

bool Held() {
  return g_hold_depth > 0;
}

int64_t HeldUs() {
  return g_held_before_us + (Held() ? NowUs() - g_hold_began_us : 0);
}

std::chrono::steady_clock::time_point RealTimeAt(int64_t t_us) {
  return g_origin + std::chrono::microseconds(t_us);
}

namespace {
// Sleeps until deadline_us, put off by the time held meanwhile when
// holds_count.
bool Sleep(int64_t deadline_us, bool holds_count) {
  const int64_t held_at_start_us = HeldUs();
  for (;;) {
    WaitOutHold();
    int64_t end_us = deadline_us + (holds_count ? HeldUs() - held_at_start_us : 0);
    if (g_kind == Kind::kVirtual) {
      // Keys due on the way come in at the end, as if pressed during the
      // pause; a Pause key on the way holds the machine from its own time.
      int64_t step_us = end_us;
      if (auto pause_us = keyboard::NextScriptedPauseUs(); pause_us && *pause_us < step_us)
        step_us = *pause_us;
      AdvanceTo(step_us);
      if (g_kind == Kind::kReal) continue;
      keyboard::DeliverScriptedKeys(g_virtual_now_us);
      if (Held()) continue;
      if (g_virtual_now_us >= end_us) return HeldUs() == held_at_start_us;
      continue;
    }
    if (NowUs() >= end_us) return HeldUs() == held_at_start_us;
    Idle(WakeBy(end_us), false);
    TakeScriptedKeys();
  }
}

// Lets time pass until a key is buffered, or until deadline_us when there is
// one. On the virtual clock a wait with no deadline and no scripted key left
// is answered with Enter after kUnansweredKeyWaitUs.
void SleepForKey(const int64_t* deadline_us) {
  const auto over = [deadline_us] { return deadline_us != nullptr && NowUs() >= *deadline_us; };
  if (g_kind == Kind::kVirtual) {
    keyboard::DeliverScriptedKeys(g_virtual_now_us);
    WaitOutHold();
    while (g_kind == Kind::kVirtual && !KeyOrBreak() && !over()) {
      auto next_us = keyboard::NextScriptedKeyUs();
      if (deadline_us != nullptr && (!next_us || *next_us > *deadline_us)) next_us = *deadline_us;
      if (NothingDueBeforeStart() && (!next_us || *next_us > g_start_us)) {
        ReachStart();
      } else if (next_us) {
        AdvanceTo(*next_us);
        if (g_kind == Kind::kReal) break;
        keyboard::DeliverScriptedKeys(g_virtual_now_us);
        WaitOutHold();
      } else {
        // Nobody is there to press a key: a virtual run answers its own
        // key waits, so it always ends.
        AdvanceTo(g_virtual_now_us + kUnansweredKeyWaitUs);
        if (g_kind == Kind::kReal) break;
        keyboard::Push(keyboard::kEnter);
      }
    }
    if (g_kind == Kind::kVirtual) return;
  }
  WaitOutHold();
  while (!KeyOrBreak() && !over()) {
    int64_t wake_us = NowUs() + kKeyPollSliceUs;
    if (deadline_us != nullptr) wake_us = std::min(wake_us, *deadline_us);
    Idle(WakeBy(wake_us), true);
    TakeScriptedKeys();
    WaitOutHold();
  }
}
}  // namespace

bool SleepUntilUs(int64_t deadline_us) {
  return Sleep(deadline_us, true);
}

bool SleepUntilHostUs(int64_t t_us) {
  return Sleep(t_us, false);
}

void SleepUntilKey() {
  SleepForKey(nullptr);
}

bool SleepUntilKeyOrUs(int64_t deadline_us) {
  SleepForKey(&deadline_us);
  return KeyOrBreak();
}

void TakeDueKeys() {
  if (g_kind == Kind::kVirtual) {
    keyboard::DeliverScriptedKeys(g_virtual_now_us);
  } else {
    CurrentPresenter().Poll();
    TakeScriptedKeys();
  }
  WaitOutHold();
}

}  // namespace platform::clock
