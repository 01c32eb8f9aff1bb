#include "platform/clock.h"

#include <chrono>

#include "platform/keyboard.h"
#include "platform/presenter.h"

namespace platform::clock {

namespace {
Kind g_kind = Kind::kReal;
int64_t g_virtual_now_us = 0;
std::chrono::steady_clock::time_point g_origin = std::chrono::steady_clock::now();
int g_holds = 0;
std::chrono::steady_clock::time_point g_held_at;

std::chrono::steady_clock::time_point RealNow() {
  return g_holds > 0 ? g_held_at : std::chrono::steady_clock::now();
}
}  // namespace

void Start(Kind kind) {
  g_kind = kind;
  g_virtual_now_us = 0;
  g_origin = std::chrono::steady_clock::now();
}

Kind Current() {
  return g_kind;
}

int64_t NowUs() {
  if (g_kind == Kind::kVirtual) return g_virtual_now_us;
  return std::chrono::duration_cast<std::chrono::microseconds>(RealNow() - g_origin).count();
}

void Hold() {
  if (g_holds++ == 0) g_held_at = std::chrono::steady_clock::now();
}

void Release() {
  if (g_holds == 0) return;
  if (--g_holds == 0) g_origin += std::chrono::steady_clock::now() - g_held_at;
}

std::chrono::steady_clock::time_point RealTimeAt(int64_t t_us) {
  return g_origin + std::chrono::microseconds(t_us);
}

void SleepUntilUs(int64_t deadline_us) {
  if (g_kind == Kind::kVirtual) {
    if (deadline_us > g_virtual_now_us) {
      CurrentPresenter().Elapsed(g_virtual_now_us, deadline_us);
      g_virtual_now_us = deadline_us;
    }
    keyboard::DeliverScriptedKeys(g_virtual_now_us);
    return;
  }
  if (deadline_us > NowUs()) CurrentPresenter().Idle(deadline_us, false);
}

void SleepUntilKey() {
  if (g_kind == Kind::kVirtual) {
    keyboard::DeliverScriptedKeys(g_virtual_now_us);
    while (keyboard::BufferedKeys() == 0 && !keyboard::BreakFlag()) {
      if (auto next_us = keyboard::NextScriptedKeyUs()) {
        SleepUntilUs(*next_us);
      } else {
        // Nobody is there to press a key: a virtual run answers its own
        // key waits, so it always ends.
        SleepUntilUs(g_virtual_now_us + kUnansweredKeyWaitUs);
        keyboard::Push(keyboard::kEnter);
      }
    }
    return;
  }
  while (keyboard::BufferedKeys() == 0 && !keyboard::BreakFlag())
    CurrentPresenter().Idle(NowUs() + kKeyPollSliceUs, true);
}

void Settle() {
  if (g_kind == Kind::kVirtual)
    keyboard::DeliverScriptedKeys(g_virtual_now_us);
  else
    CurrentPresenter().Poll();
}

}  // namespace platform::clock
