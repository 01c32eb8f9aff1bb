// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshots: the window's picture saved as a PNG in the current directory,
// named tikholes-0001.png, tikholes-0002.png, ... (never over an old one).
#pragma once

#include <cstdint>
#include <string>

namespace platform::screenshot {

inline constexpr int kMaxScreenshots = 9999;

// Writes width x height ARGB8888 pixels (rows of width, top first) to the
// first free name. Returns the name, or false with error saying why not.
bool SaveNextPng(const uint32_t* argb, int width, int height, std::string& name,
                 std::string& error);

}  // namespace platform::screenshot
