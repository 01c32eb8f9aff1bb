// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the --keys list. Whatever the text, the parser either
// refuses it with a reason or gives keys in time order within its range; a
// virtual run then plays them (pauses, Ctrl+Break and all) to the last one,
// and after every pause of the program the machine runs again with no more
// than the buffer's fifteen keys waiting.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view list(reinterpret_cast<const char*>(data), size);
  std::vector<keyboard::ScriptedKey> keys;
  std::string error;
  if (!keyboard::ParseKeyScript(list, keys, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  int64_t last_ms = 0;
  for (const keyboard::ScriptedKey& k : keys) {
    if (k.time_ms < last_ms || k.time_ms > 1'000'000'000) std::abort();
    if (k.is_break && k.is_pause) std::abort();
    last_ms = k.time_ms;
  }

  ResetMachine();
  clock::Start(clock::Kind::kVirtual);
  keyboard::SetScript(keys);
  int64_t before_us = 0;
  for (int step = 0; keyboard::NextScriptedKeyUs(); ++step) {
    // The program's steps, as the show takes them: a short pause, a look
    // at the keyboard, a sleep to the next key.
    if (step % 3 == 0)
      WaitMs(static_cast<uint16_t>(1 + step * 7919 % 2000));
    else if (step % 3 == 1)
      KeyWaiting();
    else
      clock::SleepUntilUs(*keyboard::NextScriptedKeyUs());
    if (keyboard::Paused() || clock::Held()) std::abort();
    if (keyboard::BufferedKeys() > keyboard::kBufferKeys) std::abort();
    if (clock::NowUs() < before_us) std::abort();
    before_us = clock::NowUs();
    // The program reads what came (ReadKeyChar would end it on a break).
    while (keyboard::Pop()) {
    }
  }
  return 0;
}
