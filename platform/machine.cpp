// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machine.h"

#include <utility>

#include "platform/runtime.h"

namespace platform {

// Brings up a run in a fixed order: reset, script, clock, presenter. A start_at_us of zero or less
// takes the plain clock::Start path.
void StartMachine(clock::Kind clock, std::unique_ptr<Presenter> presenter,
                  std::vector<keyboard::ScriptedKey> script, int64_t start_at_us) {
  ResetMachine();
  keyboard::SetScript(std::move(script));
  if (start_at_us > 0)
    clock::StartAt(start_at_us, clock);
  else
    clock::Start(clock);
  InstallPresenter(std::move(presenter));
}

}  // namespace platform
