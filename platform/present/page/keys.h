// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's keys: KeyboardEvent.code names a key by its position, as the
// USB HID usage the presenters' key table (pc_keys.h) is keyed by.
#pragma once

#include <string_view>

#include "platform/present/common/pc_keys.h"

namespace platform::page {

// The usage of a KeyboardEvent.code ("KeyA", "Digit1", "ArrowUp", ...);
// kUnknown for a key the table does not know.
pc_keys::Usage UsageOfCode(std::string_view code);

}  // namespace platform::page
