// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/record/gif_lzw.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace platform::recording {

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxWidth = 12;

// An LZW table as a trie: each code's strings one pixel longer, by that
// pixel's number; 0 for none (code 0 is a root, never anyone's child). The
// decoder defines the same codes in the same order, one for each code it
// reads after the first since a clear, so both agree on the code width.
class Table {
 public:
  void Clear(int min_code_size) {
    shift_ = min_code_size;
    next_ = (1 << shift_) + 2;  // after the clear and end codes
    last = -1;
    child_.resize(static_cast<std::size_t>(kMaxCodes) << shift_);
    std::fill_n(child_.begin(), std::size_t{1} << (2 * shift_), uint16_t{0});
  }
  int Child(int code, int pixel) const {
    return child_[(static_cast<std::size_t>(code) << shift_) + static_cast<std::size_t>(pixel)];
  }
  bool Full() const { return next_ == kMaxCodes; }
  int Next() const { return next_; }
  // The width the decoder reads the next code at.
  int Width() const {
    return std::min(kMaxWidth, static_cast<int>(std::bit_width(static_cast<unsigned>(next_))));
  }
  // Defines the next code: parent's string followed by pixel, unless the
  // table has that string already (it still takes the code). Returns
  // whether it is new.
  bool Define(int parent, int pixel) {
    uint16_t& child =
        child_[(static_cast<std::size_t>(parent) << shift_) + static_cast<std::size_t>(pixel)];
    const bool added = child == 0;
    if (added) {
      child = static_cast<uint16_t>(next_);
      std::fill_n(child_.begin() + (static_cast<std::ptrdiff_t>(next_) << shift_),
                  std::size_t{1} << shift_, uint16_t{0});
    }
    ++next_;
    return added;
  }

  int last = -1;  // the code written last since the clear

 private:
  int shift_ = 0;
  int next_ = 0;
  std::vector<uint16_t> child_;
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

  // The length of the longest string in the table (of at most limit
  // pixels) that the pixels from q are, and its code.
  std::size_t Match(const Table& t, std::size_t q, int& code, std::size_t limit = SIZE_MAX) const {
    int node = pixels[q];
    std::size_t d = 1;
    for (const std::size_t end = std::min(count - q, limit); d < end; ++d) {
      const int next = t.Child(node, pixels[q + d]);
      if (next == 0) break;
      node = next;
    }
    code = node;
    return d;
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
    while (pos < to && !(stop_when_full && t.Full())) {
      const int width = t.Width();
      // The code the decoder defines on reading this one: the last string
      // and this one's first pixel, which may already be the string of
      // this one (the last string and its own first pixel again).
      int defined = -1;
      if (t.last >= 0 && !t.Full()) {
        const int number = t.Next();
        if (t.Define(t.last, pixels[pos])) defined = number;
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
      t.last = code;
      pos += take;
    }
    return pos;
  }

  static int64_t Bits(const std::vector<uint32_t>& codes, std::size_t from) {
    int64_t bits = 0;
    for (std::size_t i = from; i < codes.size(); ++i) bits += codes[i] >> 16;
    return bits;
  }

  void Encode(const LzwImage& image, std::vector<uint8_t>& out) {
    pixels = image.pixels;
    count = image.count;
    const uint32_t clear_code = 1u << image.min_code_size;
    Table* table = &tables[0];
    Table* rival = &tables[1];
    table->Clear(image.min_code_size);
    codes.clear();
    codes.push_back(static_cast<uint32_t>(table->Width()) << 16 | clear_code);
    std::size_t pos = 0;
    while (pos < count) {
      if (!table->Full()) {
        pos = Run(*table, pos, count, true, codes);
        continue;
      }
      const uint32_t clear = static_cast<uint32_t>(kMaxWidth) << 16 | clear_code;
      if (effort.race_pixels <= 0) {
        codes.push_back(clear);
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
        std::swap(table, rival);
        pos = fresh_end;
      } else {
        pos = kept_end;
      }
    }
    codes.push_back(static_cast<uint32_t>(table->Width()) << 16 | (clear_code + 1));
    Pack(image.min_code_size, out);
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

void LzwEncoder::Encode(const LzwImage& image, const LzwEffort& effort, std::vector<uint8_t>& out) {
  state_->effort = effort;
  state_->Encode(image, out);
}

}  // namespace platform::recording
