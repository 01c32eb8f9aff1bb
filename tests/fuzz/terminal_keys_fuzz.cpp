// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the terminal's key decoder. The first byte chooses
// how the rest is cut into reads. However it is cut, the keys are the same
// as from one read (no timeout between the reads); with a timeout between
// every two reads there are never more keys than bytes; and once the
// timeout has passed after the last read nothing is left unfinished.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/present/terminal/keys.h"

using platform::terminal::KeyDecoder;
using platform::terminal::TypedKey;

namespace {

constexpr int64_t kTimeoutUs = KeyDecoder::kLoneEscTimeoutUs;

// The lengths of the reads, 1 to 16 bytes each, from a generator seeded by
// the first byte.
std::vector<std::string_view> Reads(uint8_t seed, std::string_view bytes) {
  std::vector<std::string_view> reads;
  uint32_t state = seed * 2654435761u + 1;
  while (!bytes.empty()) {
    state = state * 1103515245u + 12345u;
    std::size_t n = 1 + (state >> 16) % 16;
    if (seed == 0) n = bytes.size();  // 0: the whole at once
    n = std::min(n, bytes.size());
    reads.push_back(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return reads;
}

void CheckKeys(const std::vector<TypedKey>& keys) {
  for (const TypedKey& k : keys)
    if ((k.is_break || k.is_pause) && !(k.key == platform::keyboard::Key{})) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> reads = Reads(data[0], bytes);

  KeyDecoder whole;
  std::vector<TypedKey> whole_keys;
  whole.Feed(bytes, 0, whole_keys);
  whole.Expire(kTimeoutUs, whole_keys);

  KeyDecoder split;
  std::vector<TypedKey> split_keys;
  int64_t now = 0;
  for (std::string_view read : reads) {
    split.Expire(now, split_keys);
    split.Feed(read, now, split_keys);
    ++now;
  }
  split.Expire(now - 1 + kTimeoutUs, split_keys);
  if (split_keys != whole_keys) std::abort();
  if (split.DeadlineUs() || whole.DeadlineUs()) std::abort();
  CheckKeys(split_keys);

  KeyDecoder slow;
  std::vector<TypedKey> slow_keys;
  now = 0;
  for (std::string_view read : reads) {
    slow.Feed(read, now, slow_keys);
    if (slow.DeadlineUs() && *slow.DeadlineUs() != now + kTimeoutUs) std::abort();
    now += kTimeoutUs;
    slow.Expire(now, slow_keys);
    if (slow.DeadlineUs()) std::abort();
  }
  if (slow_keys.size() > bytes.size()) std::abort();
  CheckKeys(slow_keys);
  return 0;
}
