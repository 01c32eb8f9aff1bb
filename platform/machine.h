// SPDX-License-Identifier: GPL-3.0-or-later
// A run of the machine from its start.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"

namespace platform {

// What every start-up does last, before the program runs: the machine and
// the runtime back to program start (ResetMachine), the scripted keys to
// come (a virtual run's), the clock of that kind from 0 (or, from a moment,
// the virtual clock up to start_at_us and that kind from there:
// clock::StartAt), and the presenter installed.
void StartMachine(clock::Kind clock, std::unique_ptr<Presenter> presenter,
                  std::vector<keyboard::ScriptedKey> script = {}, int64_t start_at_us = 0);

}  // namespace platform
