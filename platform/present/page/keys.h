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

// Whether the page takes a key press (KeyboardEvent.code, pc_keys modifier
// bits) for the show, keeping it from the browser: the keys a PC's keyboard
// gives the show, and Ctrl+Break (Ctrl+C, Ctrl+Pause) and Ctrl+[ (an Esc),
// but none the browser lives by. Tab and Shift+Tab move the focus; the
// function keys (reload, find, the address bar, developer tools), Ctrl
// and Alt with anything else (reload, zoom, history, tabs, menus) and keys
// of no PC position stay the browser's. (Meta, the system's key, never
// reaches this: the page leaves every press with it alone.)
bool PageTakesKey(std::string_view code, unsigned modifiers);

}  // namespace platform::page
