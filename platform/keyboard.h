// SPDX-License-Identifier: GPL-3.0-or-later
// The BIOS keyboard buffer: up to 15 (character, scan code) pairs; a key
// pressed while it is full is dropped. Ctrl+Break sets the break flag and
// leaves a (0, 0) key. The Pause key stops the machine, as the PC's BIOS
// did, until the next key press, which only resumes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::keyboard {

inline constexpr int kBufferKeys = 15;

struct Key {
  uint8_t character = 0;
  uint8_t scan = 0;
  friend bool operator==(const Key&, const Key&) = default;
};

inline constexpr Key kEnter{13, 0x1C};
inline constexpr Key kEsc{27, 0x01};

void Reset();
// A key press. False when the buffer was full and the key was dropped. While
// paused the key ends the pause instead and is not buffered (true).
bool Push(Key key);
// Ctrl+Break: also ends a pause.
void PushBreak();
// The Pause key: holds the machine's clock, and the program does not run on,
// until the next key press (Push or PushBreak). Pause again while paused
// changes nothing.
void PressPause();
bool Paused();
bool BreakFlag();
int BufferedKeys();
std::optional<Key> Pop();
void Flush();

// One scripted key press of a virtual run.
struct ScriptedKey {
  int64_t time_ms = 0;
  bool is_break = false;
  bool is_pause = false;
  Key key;
};

// Parses a --keys list ("100=x,2000=esc,3000=alt-q,4000=pause"). Key names
// are taken in any case ("ESC", "F12", "Alt-X"); a key of one character is
// that character as it stands. On a malformed list returns false and
// describes the fault in error.
bool ParseKeyScript(std::string_view list, std::vector<ScriptedKey>& keys, std::string& error);

// Scripted keys of a virtual run, pressed as virtual time reaches them.
void SetScript(std::vector<ScriptedKey> keys);
// Presses every scripted key due at or before now_us.
void DeliverScriptedKeys(int64_t now_us);
// When the next scripted key is due, if any is left.
std::optional<int64_t> NextScriptedKeyUs();
// When the next scripted Pause key is due, if any is left.
std::optional<int64_t> NextScriptedPauseUs();

// Looks up one key name of the script ("esc", "f5", "alt-x", "a"); names of
// more than one character in any case.
std::optional<Key> KeyByName(std::string_view name);

}  // namespace platform::keyboard
