// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/record/gif_lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform::recording {

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxWidth = 12;

// An LZW table as a trie: each code's strings one pixel longer, by that
// pixel's number. The decoder defines the same codes in the same order, one
// for each code it reads after the first since a clear, so both agree on
// the code width.
//
// A match walks the trie a pixel at a time, and on pictures of few colours
// the strings are long (runs of the transparent number a hundred pixels
// long), so the walk is cut short along chains: each code that is the first
// child of the last code of a chain joins that chain, and every code's
// string lies in the pixels (where the code it extends was written, one
// pixel on), so a match goes down a chain by comparing the pixels with the
// chain's last string eight at a time, and looks a child up only where it
// leaves the chain.
class Table {
 public:
  void Clear(int min_code_size) {
    shift_ = min_code_size;
    next_ = (1 << shift_) + 2;  // after the clear and end codes
    last = -1;
    last_at = 0;
    children_.fill(0);
    for (int c = 0; c < chains_used_; ++c) chains_[static_cast<std::size_t>(c)].clear();
    chains_used_ = 0;
    for (int code = 0; code < (1 << shift_); ++code) StartChain(code, 1, 0);
  }
  int Child(int code, int pixel) const {
    const uint32_t key = Key(code, pixel);
    for (uint32_t slot = Slot(key);; slot = (slot + 1) & (kSlots - 1)) {
      const uint32_t entry = children_[slot];
      if (entry == 0) return 0;
      if (entry >> kCodeBits == key) return static_cast<int>(entry & (kMaxCodes - 1));
    }
  }
  bool Full() const { return next_ == kMaxCodes; }
  int Next() const { return next_; }
  // The width the decoder reads the next code at.
  int Width() const {
    return std::min(kMaxWidth, static_cast<int>(std::bit_width(static_cast<unsigned>(next_))));
  }
  // Defines the next code: parent's string followed by pixel, which lies
  // in the pixels at `at`, unless the table has that string already (it
  // still takes the code). Returns whether it is new.
  bool Define(int parent, int pixel, std::size_t at) {
    const bool known = Child(parent, pixel) != 0;
    const int code = next_++;
    if (known) return false;
    const uint32_t key = Key(parent, pixel);
    uint32_t slot = Slot(key);
    while (children_[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    children_[slot] = key << kCodeBits | static_cast<uint32_t>(code);
    std::vector<uint16_t>& chain = chains_[chain_of_[parent]];
    if (chain.back() == parent) {
      chain_of_[code] = chain_of_[parent];
      place_[code] = static_cast<uint16_t>(chain.size());
      chain.push_back(static_cast<uint16_t>(code));
      length_[code] = length_[parent] + 1;
      at_[code] = at;
    } else {
      StartChain(code, length_[parent] + 1, at);
    }
    return true;
  }
  // The length of the longest string in the table (of at most limit
  // pixels) that the pixels from q are, and its code.
  std::size_t Match(const uint8_t* pixels, std::size_t count, std::size_t q, int& code,
                    std::size_t limit) const {
    const std::size_t end = std::min(count - q, limit);
    int node = pixels[q];
    std::size_t d = 1;  // node's length
    while (d < end) {
      const std::vector<uint16_t>& chain = chains_[chain_of_[node]];
      const int tail = chain.back();
      if (tail != node) {
        const std::size_t along = Common(pixels + q + d, pixels + at_[tail] + d,
                                         std::min<std::size_t>(length_[tail] - d, end - d));
        node = chain[place_[node] + along];
        d += along;
        if (d == end) break;
      }
      const int child = Child(node, pixels[q + d]);
      if (child == 0) break;
      node = child;
      ++d;
    }
    code = node;
    return d;
  }

  int last = -1;            // the code written last since the clear
  std::size_t last_at = 0;  // where it was written

 private:
  // The children as an open hash of parent and pixel: each slot that is not
  // 0 holds a key (12 bits of parent, 8 of pixel) over its code (12 bits,
  // never 0). At most half the slots are taken, and the whole of it stays
  // in the cache, where a table by code and pixel would not.
  static constexpr int kCodeBits = 12;
  static constexpr uint32_t kSlots = 2 * kMaxCodes;
  static uint32_t Key(int parent, int pixel) {
    return static_cast<uint32_t>(parent) << 8 | static_cast<uint32_t>(pixel);
  }
  static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 19 & (kSlots - 1); }
  // How many of the first n pixels of a and b agree.
  static std::size_t Common(const uint8_t* a, const uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }
  void StartChain(int code, int length, std::size_t at) {
    chain_of_[code] = static_cast<uint16_t>(chains_used_);
    place_[code] = 0;
    length_[code] = static_cast<uint16_t>(length);
    at_[code] = at;
    chains_[static_cast<std::size_t>(chains_used_++)].assign(1, static_cast<uint16_t>(code));
  }

  int shift_ = 0;
  int next_ = 0;
  std::array<uint32_t, kSlots> children_{};
  // Each code's chain, its place there, its string's length and where
  // that lies in the pixels.
  std::array<uint16_t, kMaxCodes> chain_of_{}, place_{}, length_{};
  std::array<std::size_t, kMaxCodes> at_{};
  std::vector<std::vector<uint16_t>> chains_ = std::vector<std::vector<uint16_t>>(kMaxCodes);
  int chains_used_ = 0;
};

// A match found ahead, for the code that starts there.
struct Ahead {
  std::size_t pos = SIZE_MAX;
  std::size_t length = 0;
  int code = 0;
};

}  // namespace

struct LzwEncoder::State {
  const uint8_t* pixels = nullptr;
  std::size_t count = 0;
  LzwEffort effort;

  Table tables[2];
  std::vector<uint32_t> codes, rival_codes;  // width << 16 | code
  // The bits of codes, and how many they may come to.
  int64_t code_bits = 0, most_bits = INT64_MAX;

  std::size_t Match(const Table& t, std::size_t q, int& code, std::size_t limit = SIZE_MAX) const {
    return t.Match(pixels, count, q, code, limit);
  }

  // How many pixels the next code takes: the longest string, or a shorter
  // one when the code after it then reaches margin pixels further. Leaves
  // the match where the code after it starts in ahead.
  std::size_t Take(const Table& t, std::size_t pos, std::size_t longest, Ahead& ahead) const {
    ahead = {};
    if (effort.lookahead <= 0 || longest < 2 || pos + longest >= count) return longest;
    Ahead next{pos + longest, 0, 0};
    next.length = Match(t, next.pos, next.code);
    std::size_t take = longest;
    std::size_t best = longest + next.length + static_cast<std::size_t>(effort.margin) - 1;
    ahead = next;
    const auto tries = std::min(longest - 1, static_cast<std::size_t>(effort.lookahead));
    for (std::size_t l = longest - 1; l >= longest - tries; --l) {
      next.pos = pos + l;
      next.length = Match(t, next.pos, next.code);
      if (l + next.length > best) {
        best = l + next.length;
        take = l;
        ahead = next;
      }
    }
    return take;
  }

  // Codes the pixels from pos with table t into out, up to the first code
  // that ends at or after `to` (or, with stop_when_full, until the table is
  // full). Returns where it stopped.
  std::size_t Run(Table& t, std::size_t pos, std::size_t to, bool stop_when_full,
                  std::vector<uint32_t>& out) {
    Ahead ahead;
    while (pos < to && !(stop_when_full && t.Full()) && code_bits <= most_bits) {
      const int width = t.Width();
      // The code the decoder defines on reading this one: the last string
      // and this one's first pixel, which may already be the string of
      // this one (the last string and its own first pixel again).
      int defined = -1;
      if (t.last >= 0 && !t.Full()) {
        const int number = t.Next();
        if (t.Define(t.last, pixels[pos], t.last_at)) defined = number;
      }
      int code;
      std::size_t longest;
      if (ahead.pos == pos) {
        // Found ahead; the code just defined may make it one pixel longer.
        code = ahead.code;
        longest = ahead.length;
        if (defined >= 0 && code == t.last && pos + longest < count &&
            pixels[pos + longest] == pixels[pos]) {
          code = defined;
          ++longest;
        }
      } else {
        longest = Match(t, pos, code);
      }
      const std::size_t take = Take(t, pos, longest, ahead);
      if (take < longest) Match(t, pos, code, take);
      out.push_back(static_cast<uint32_t>(width) << 16 | static_cast<uint32_t>(code));
      if (&out == &codes) code_bits += width;
      t.last = code;
      t.last_at = pos;
      pos += take;
    }
    return pos;
  }

  static int64_t Bits(const std::vector<uint32_t>& codes, std::size_t from) {
    int64_t bits = 0;
    for (std::size_t i = from; i < codes.size(); ++i) bits += codes[i] >> 16;
    return bits;
  }

  // Returns false, with out as it was, when the data is longer than
  // max_bytes.
  bool Encode(const LzwImage& image, std::size_t max_bytes, std::vector<uint8_t>& out) {
    pixels = image.pixels;
    count = image.count;
    // (The data holds the bits and more.)
    most_bits = max_bytes >= static_cast<std::size_t>(INT64_MAX / 8)
                    ? INT64_MAX
                    : static_cast<int64_t>(max_bytes) * 8;
    const uint32_t clear_code = 1u << image.min_code_size;
    Table* table = &tables[0];
    Table* rival = &tables[1];
    table->Clear(image.min_code_size);
    codes.clear();
    codes.push_back(static_cast<uint32_t>(table->Width()) << 16 | clear_code);
    code_bits = table->Width();
    std::size_t pos = 0;
    while (pos < count) {
      if (code_bits > most_bits) return false;
      if (!table->Full()) {
        pos = Run(*table, pos, count, true, codes);
        continue;
      }
      const uint32_t clear = static_cast<uint32_t>(kMaxWidth) << 16 | clear_code;
      if (effort.race_pixels <= 0) {
        codes.push_back(clear);
        code_bits += kMaxWidth;
        table->Clear(image.min_code_size);
        continue;
      }
      // The full table on, against a fresh one, over the next stretch.
      const std::size_t to = std::min(count, pos + static_cast<std::size_t>(effort.race_pixels));
      const std::size_t mark = codes.size();
      const std::size_t kept_end = Run(*table, pos, to, false, codes);
      const int64_t kept_bits = Bits(codes, mark);
      rival->Clear(image.min_code_size);
      rival_codes.assign(1, clear);
      const std::size_t fresh_end = Run(*rival, pos, to, false, rival_codes);
      const int64_t fresh_bits = Bits(rival_codes, 0);
      // Bits a pixel, compared without dividing.
      if (fresh_bits * static_cast<int64_t>(kept_end - pos) <
          kept_bits * static_cast<int64_t>(fresh_end - pos)) {
        codes.resize(mark);
        codes.insert(codes.end(), rival_codes.begin(), rival_codes.end());
        code_bits += fresh_bits - kept_bits;
        std::swap(table, rival);
        pos = fresh_end;
      } else {
        pos = kept_end;
      }
    }
    codes.push_back(static_cast<uint32_t>(table->Width()) << 16 | (clear_code + 1));
    const std::size_t before = out.size();
    Pack(image.min_code_size, out);
    if (out.size() - before <= max_bytes) return true;
    out.resize(before);
    return false;
  }

  // The codes as bytes (least significant bit first) in sub-blocks.
  void Pack(int min_code_size, std::vector<uint8_t>& out) const {
    out.push_back(static_cast<uint8_t>(min_code_size));
    std::size_t block = out.size();
    out.push_back(0);
    auto put = [&](uint8_t byte) {
      if (out[block] == 255) {
        block = out.size();
        out.push_back(0);
      }
      out.push_back(byte);
      ++out[block];
    };
    uint64_t bits = 0;
    int held = 0;
    for (uint32_t c : codes) {
      bits |= static_cast<uint64_t>(c & 0xFFFF) << held;
      held += static_cast<int>(c >> 16);
      for (; held >= 8; held -= 8, bits >>= 8) put(static_cast<uint8_t>(bits));
    }
    if (held > 0) put(static_cast<uint8_t>(bits));
    if (out[block] != 0) out.push_back(0);  // the terminator (an empty last block is one)
  }
};

LzwEncoder::LzwEncoder() : state_(std::make_unique<State>()) {}
LzwEncoder::~LzwEncoder() = default;

bool LzwEncoder::Encode(const LzwImage& image, const LzwEffort& effort, std::vector<uint8_t>& out,
                        std::size_t max_bytes) {
  state_->effort = effort;
  return state_->Encode(image, max_bytes, out);
}

}  // namespace platform::recording
