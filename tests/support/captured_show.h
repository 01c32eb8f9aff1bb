// SPDX-License-Identifier: GPL-3.0-or-later
// The whole show from its start, played in a child process on the virtual
// clock (show::PlayFromStart): what a test compares a way of showing with.
// CaptureShow shows it with the capture presenter
// (platform/present/capture/capture.h); PlayShowInChild with a presenter of
// the test's own, for what the capture does not hand over (the words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/present/capture/capture.h"
#include "platform/presenter.h"

namespace tikholes_test {

// Adds bytes to what the parent gets back.
using CaptureWrite = std::function<void(const void* data, std::size_t size)>;

struct ChildShow {
  std::string bytes;   // all that was written, read while the child played
  int exit_code = -1;  // -1 when the child did not exit
};

// Plays the show in folder (empty: the built pictures' folder) with the keys
// scripted, shown by the presenter make gives, from the moment start_at_us
// (clock::StartAt: the virtual clock all the way); the child leaves without
// the test program's exit handlers.
using MakeWatcher = std::function<std::unique_ptr<platform::Presenter>(const CaptureWrite&)>;
ChildShow PlayShowInChild(const std::string& folder,
                          std::vector<platform::keyboard::ScriptedKey> keys,
                          const MakeWatcher& make, int64_t start_at_us = 0);

// Runs in the child for each stretch of the show's time; returns false once
// it has seen enough.
using StretchKept = std::function<bool(const platform::Stretch&, const CaptureWrite& write)>;

// The show in the built pictures' folder, shown by the capture presenter:
// all that kept wrote; nothing when the child did not end with exit code 0.
std::optional<std::string> CaptureShow(const StretchKept& kept);

}  // namespace tikholes_test
