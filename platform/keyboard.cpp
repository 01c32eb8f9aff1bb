// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyboard.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>

#include "platform/clock.h"

namespace platform::keyboard {

namespace {
// Keeps waiting keys in one process-wide queue that Push fills and Pop drains in arrival order.
// Scripted keys join the same path: DeliverScriptedKeys walks g_script with a cursor and hands
// each due entry to the functions a live press uses, so the pause and full-buffer rules hold for
// both. ParseKeyScript builds such a list in time order, which the cursor relies on. A pause holds
// the clock once, and g_paused pairs that hold with one release.
std::deque<Key> g_buffer;
bool g_break = false;
bool g_paused = false;
std::vector<ScriptedKey> g_script;
std::size_t g_script_next = 0;
// The first scripted Pause key at or after g_script_next (or the end).
std::size_t g_script_next_pause = 0;

struct NamedKey {
  std::string_view name;
  Key key;
};

// The standard PC BIOS (character, scan code) pairs.
constexpr std::array<NamedKey, 29> kNamedKeys = {{
    {"esc", {27, 0x01}},      {"enter", {13, 0x1C}}, {"space", {32, 0x39}}, {"tab", {9, 0x0F}},
    {"backspace", {8, 0x0E}}, {"up", {0, 0x48}},     {"down", {0, 0x50}},   {"left", {0, 0x4B}},
    {"right", {0, 0x4D}},     {"home", {0, 0x47}},   {"end", {0, 0x4F}},    {"pgup", {0, 0x49}},
    {"pgdn", {0, 0x51}},      {"ins", {0, 0x52}},    {"del", {0, 0x53}},    {"f1", {0, 0x3B}},
    {"f2", {0, 0x3C}},        {"f3", {0, 0x3D}},     {"f4", {0, 0x3E}},     {"f5", {0, 0x3F}},
    {"f6", {0, 0x40}},        {"f7", {0, 0x41}},     {"f8", {0, 0x42}},     {"f9", {0, 0x43}},
    {"f10", {0, 0x44}},       {"f11", {0, 0x85}},    {"f12", {0, 0x86}},    {"alt-]", {0, 0x1B}},
    {"alt-0", {0, 0x81}},
}};

// Scan codes of the letter keys, a to z.
constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The longest key name, "ctrl-break".
constexpr std::size_t kLongestName = 10;

// A name of more than one character in lower case; empty when it is longer
// than any key name.
std::string FoldedName(std::string_view name) {
  // Both callers treat the empty result as a name that matches nothing, so an overlong name ends
  // up as an unknown key.
  if (name.size() > kLongestName) return {};
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

void EndPause() {
  if (!g_paused) return;
  g_paused = false;
  clock::Release();
}

void FindNextScriptedPause() {
  // The index moves only forward within a script. With x, pause, y, pause it starts at 1; once two
  // entries are delivered, max(1, 2) passes the used pause and the scan stops at 3.
  g_script_next_pause = std::max(g_script_next_pause, g_script_next);
  while (g_script_next_pause < g_script.size() && !g_script[g_script_next_pause].is_pause)
    ++g_script_next_pause;
}
}  // namespace

void Reset() {
  g_buffer.clear();
  g_break = false;
  // Clearing g_paused alone would leave the clock held.
  EndPause();
  g_script.clear();
  g_script_next = 0;
  g_script_next_pause = 0;
}

bool Push(Key key) {
  if (g_paused) {
    EndPause();
    return true;
  }
  if (g_buffer.size() >= static_cast<std::size_t>(kBufferKeys)) return false;
  g_buffer.push_back(key);
  return true;
}

void PushBreak() {
  // Must precede Push, which while paused would use up the (0, 0) key just to resume.
  EndPause();
  g_break = true;
  // With 15 keys waiting this one is dropped, but the break flag is already set.
  Push(Key{0, 0});
}

void PressPause() {
  if (g_paused) return;
  g_paused = true;
  clock::Hold();
}

bool Paused() {
  return g_paused;
}

bool BreakFlag() {
  return g_break;
}

int BufferedKeys() {
  return static_cast<int>(g_buffer.size());
}

std::optional<Key> Pop() {
  if (g_buffer.empty()) return std::nullopt;
  Key k = g_buffer.front();
  g_buffer.pop_front();
  return k;
}

void Flush() {
  // The break flag, a pause and the script's position stay as they are.
  g_buffer.clear();
}

void SetScript(std::vector<ScriptedKey> keys) {
  g_script = std::move(keys);
  g_script_next = 0;
  g_script_next_pause = 0;
  FindNextScriptedPause();
}

void DeliverScriptedKeys(int64_t now_us) {
  // Script times are milliseconds: an entry at 100 is due once now_us reaches 100000. Several may
  // be due in one call, and a key right after a pause then ends it.
  while (g_script_next < g_script.size() && g_script[g_script_next].time_ms * 1000 <= now_us) {
    const ScriptedKey& k = g_script[g_script_next++];
    if (k.is_break)
      PushBreak();
    else if (k.is_pause)
      PressPause();
    else
      Push(k.key);
  }
  FindNextScriptedPause();
}

std::optional<int64_t> NextScriptedKeyUs() {
  if (g_script_next >= g_script.size()) return std::nullopt;
  return g_script[g_script_next].time_ms * 1000;
}

std::optional<int64_t> NextScriptedPauseUs() {
  if (g_script_next_pause >= g_script.size()) return std::nullopt;
  return g_script[g_script_next_pause].time_ms * 1000;
}

std::optional<Key> KeyByName(std::string_view name) {
  // Case is kept and the scan code is 0, so "A" gives (65, 0).
  if (name.size() == 1 && name[0] >= 0x20 && name[0] < 0x7F)
    return Key{static_cast<uint8_t>(name[0]), 0};
  std::string folded = FoldedName(name);
  // The view now points into folded, which has to outlive the lookups below.
  name = folded;
  if (name.empty()) return std::nullopt;
  for (const NamedKey& k : kNamedKeys)
    if (k.name == name) return k.key;
  if (name.size() == 5 && name.starts_with("alt-")) {
    char c = name[4];
    if (c >= 'a' && c <= 'z') return Key{0, kLetterScan[static_cast<std::size_t>(c - 'a')]};
    // Codes run on from 0x78, so alt-3 gives 0x78 + 2 = 0x7A; alt-0 is found in the table.
    if (c >= '1' && c <= '9') return Key{0, static_cast<uint8_t>(0x78 + (c - '1'))};
  }
  return std::nullopt;
}

bool ParseKeyScript(std::string_view list, std::vector<ScriptedKey>& keys, std::string& error) {
  keys.clear();
  int64_t last_ms = 0;
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // The loop would otherwise end quietly here, as it does for an empty list, which succeeds with
    // no keys.
    if (comma != std::string_view::npos && list.empty()) {
      error = "key list ends with a comma";
      return false;
    }
    // The first "=" splits the item, so "100==" presses the "=" key.
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) {
      error = "key item '" + std::string(item) + "' is not MS=KEY";
      return false;
    }
    std::string_view ms_text = item.substr(0, eq);
    std::string_view name = item.substr(eq + 1);
    int64_t ms = 0;
    auto [end, ec] = std::from_chars(ms_text.data(), ms_text.data() + ms_text.size(), ms);
    // The end check refuses trailing text such as "10x".
    if (ec != std::errc{} || end != ms_text.data() + ms_text.size() || ms < 0 ||
        ms > 1'000'000'000) {
      error = "key item '" + std::string(item) + "' has no valid time in milliseconds";
      return false;
    }
    // Equal times pass and keep their list order. Delivery stops at the first entry not yet due,
    // so an earlier one behind it would come late.
    if (ms < last_ms) {
      error = "key item '" + std::string(item) + "' is earlier than the one before it";
      return false;
    }
    last_ms = ms;
    ScriptedKey k;
    k.time_ms = ms;
    // KeyByName knows neither ctrl-break nor pause, so both are matched first.
    std::string folded = name.size() > 1 ? FoldedName(name) : std::string(name);
    if (folded == "ctrl-break") {
      k.is_break = true;
    } else if (folded == "pause") {
      k.is_pause = true;
    } else if (auto key = KeyByName(name)) {
      k.key = *key;
    } else {
      // On failure keys still holds the items before this one.
      error = "unknown key '" + std::string(name) + "' in key item '" + std::string(item) + "'";
      return false;
    }
    keys.push_back(k);
  }
  return true;
}

}  // namespace platform::keyboard
