// The whole show from its start, played in a child process in the pictures
// folder on the virtual clock and shown by the capture presenter
// (platform/present/capture/capture.h): what a test compares a way of
// showing with.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/present/capture/capture.h"

namespace tikholes_test {

// Adds bytes to what CaptureShow returns.
using CaptureWrite = std::function<void(const void* data, std::size_t size)>;
// Runs in the child for each stretch of the show's time; returns false once
// it has seen enough.
using StretchKept = std::function<bool(const platform::Stretch&, const CaptureWrite& write)>;

// All that kept wrote, read while the child plays; nothing when the child
// did not end with exit code 0.
std::optional<std::string> CaptureShow(const StretchKept& kept);

}  // namespace tikholes_test
