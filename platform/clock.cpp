#include "platform/clock.h"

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

// Real clock, while held: how long one look at the host lasts. A presenter
// keeps drawing and taking keys meanwhile; the key that ends a hold is seen
// at the latest this long after it came.
constexpr int64_t kHeldSliceUs = 50'000;

// Real clock: time passes until deadline_us, the screen shown meanwhile.
void Idle(int64_t deadline_us, bool wake_on_key) {
  words::FrameBegins(NowUs());
  CurrentPresenter().Idle(deadline_us, wake_on_key);
}

// Virtual clock: time jumps to to_us, the screen shown meanwhile.
void AdvanceTo(int64_t to_us) {
  if (to_us <= g_virtual_now_us) return;
  words::FrameBegins(g_virtual_now_us);
  CurrentPresenter().Elapsed(g_virtual_now_us, to_us);
  g_virtual_now_us = to_us;
}

// Returns once the machine is no longer held. On the virtual clock only the
// Pause key holds it, and the next scripted key (or Enter, 3 s on, when none
// is left) ends that.
void WaitOutHold() {
  if (g_kind == Kind::kVirtual) {
    while (Held() && keyboard::Paused()) {
      if (auto next_us = keyboard::NextScriptedKeyUs()) {
        AdvanceTo(*next_us);
        keyboard::DeliverScriptedKeys(g_virtual_now_us);
      } else {
        AdvanceTo(g_virtual_now_us + kUnansweredKeyWaitUs);
        keyboard::Push(keyboard::kEnter);
      }
    }
    return;
  }
  while (Held()) Idle(NowUs() + kHeldSliceUs, false);
}
}  // namespace

void Start(Kind kind) {
  g_kind = kind;
  g_virtual_now_us = 0;
  g_origin = std::chrono::steady_clock::now();
  g_hold_depth = 0;
  g_hold_began_us = 0;
  g_held_before_us = 0;
}

Kind Current() {
  return g_kind;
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
      keyboard::DeliverScriptedKeys(g_virtual_now_us);
      if (Held()) continue;
      if (g_virtual_now_us >= end_us) return HeldUs() == held_at_start_us;
      continue;
    }
    if (NowUs() >= end_us) return HeldUs() == held_at_start_us;
    Idle(end_us, false);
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
  auto key_or_break = [] { return keyboard::BufferedKeys() > 0 || keyboard::BreakFlag(); };
  if (g_kind == Kind::kVirtual) {
    keyboard::DeliverScriptedKeys(g_virtual_now_us);
    WaitOutHold();
    while (!key_or_break()) {
      if (auto next_us = keyboard::NextScriptedKeyUs()) {
        AdvanceTo(*next_us);
        keyboard::DeliverScriptedKeys(g_virtual_now_us);
        WaitOutHold();
      } else {
        // Nobody is there to press a key: a virtual run answers its own
        // key waits, so it always ends.
        AdvanceTo(g_virtual_now_us + kUnansweredKeyWaitUs);
        keyboard::Push(keyboard::kEnter);
      }
    }
    return;
  }
  WaitOutHold();
  while (!key_or_break()) {
    Idle(NowUs() + kKeyPollSliceUs, true);
    WaitOutHold();
  }
}

void TakeDueKeys() {
  if (g_kind == Kind::kVirtual)
    keyboard::DeliverScriptedKeys(g_virtual_now_us);
  else
    CurrentPresenter().Poll();
  WaitOutHold();
}

}  // namespace platform::clock
