// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/common/scaler.h"

#include <algorithm>
#include <cstring>

namespace platform::scaling {

namespace {

constexpr int kWeightOne = 256;

// a and b mixed, weight/256 of b, channel by channel (two at a time).
uint32_t Blend(uint32_t a, uint32_t b, int weight) {
  auto wb = static_cast<uint32_t>(weight);
  uint32_t wa = kWeightOne - wb;
  uint32_t red_blue = (((a & 0xFF00FFu) * wa + (b & 0xFF00FFu) * wb + 0x800080u) >> 8) & 0xFF00FFu;
  uint32_t green = (((a & 0x00FF00u) * wa + (b & 0x00FF00u) * wb + 0x008000u) >> 8) & 0x00FF00u;
  return 0xFF000000u | red_blue | green;
}

}  // namespace

std::vector<Scaler::Tap> Scaler::Taps(int source, int multiple, int dest, bool bilinear) {
  std::vector<Tap> taps(static_cast<std::size_t>(dest));
  for (int o = 0; o < dest; ++o) {
    Tap& t = taps[static_cast<std::size_t>(o)];
    if (!bilinear) {
      // The source pixel under the output pixel's centre.
      t.first = t.second =
          std::min(source - 1, static_cast<int>((2LL * o + 1) * source / (2LL * dest)));
      continue;
    }
    // Bilinear over the nearest-neighbour picture of source * multiple
    // pixels: the output centre lands at u = (o + 0.5) * m / dest - 0.5
    // there; 2 * dest * u is worked in integers.
    const int64_t m = int64_t{source} * multiple;
    const int64_t u2 = (2LL * o + 1) * m - dest;
    int64_t i0 = 0;
    int weight = 0;
    if (u2 > 0) {
      i0 = u2 / (2LL * dest);
      weight = static_cast<int>(((u2 % (2LL * dest)) * kWeightOne + dest) / (2LL * dest));
    }
    if (i0 >= m - 1) {
      i0 = m - 1;
      weight = 0;
    }
    int64_t i1 = std::min(i0 + 1, m - 1);
    if (weight == kWeightOne) {
      i0 = i1;
      weight = 0;
    }
    t.first = static_cast<int>(i0 / multiple);
    t.second = static_cast<int>(i1 / multiple);
    if (t.first == t.second) weight = 0;
    t.weight = weight;
  }
  return taps;
}

void Scaler::Configure(int source_w, int source_h, int dest_w, int dest_h, ScaleMode mode,
                       int multiple_x, int multiple_y) {
  bool bilinear = mode != ScaleMode::kNearest;
  source_w_ = source_w;
  dest_w_ = dest_w;
  dest_h_ = dest_h;
  columns_ = Taps(source_w, std::max(multiple_x, 1), dest_w, bilinear);
  rows_ = Taps(source_h, std::max(multiple_y, 1), dest_h, bilinear);
  line_a_.assign(static_cast<std::size_t>(dest_w), 0);
  line_b_.assign(static_cast<std::size_t>(dest_w), 0);
}

void Scaler::ScaleRow(const uint32_t* source_row, uint32_t* out) const {
  for (int x = 0; x < dest_w_; ++x) {
    const Tap& t = columns_[static_cast<std::size_t>(x)];
    out[x] = t.weight == 0 ? source_row[t.first]
                           : Blend(source_row[t.first], source_row[t.second], t.weight);
  }
}

void Scaler::Scale(const uint32_t* source, const std::vector<bool>& changed_rows, uint32_t* out,
                   std::vector<RowSpan>& redone) {
  redone.clear();
  const bool all = changed_rows.empty();
  // The horizontally scaled source rows in line_a_ and line_b_: output rows
  // go down in order, so two lines are all that is ever needed at once.
  int row_in[2] = {-1, -1};
  std::vector<uint32_t>* lines[2] = {&line_a_, &line_b_};
  int last_used = 0;
  auto line = [&](int r) -> const uint32_t* {
    for (int k = 0; k < 2; ++k)
      if (row_in[k] == r) {
        last_used = k;
        return lines[k]->data();
      }
    int k = 1 - last_used;
    ScaleRow(source + static_cast<std::ptrdiff_t>(r) * source_w_, lines[k]->data());
    row_in[k] = r;
    last_used = k;
    return lines[k]->data();
  };
  for (int y = 0; y < dest_h_; ++y) {
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    bool dirty = all || changed_rows[static_cast<std::size_t>(t.first)] ||
                 (t.weight != 0 && changed_rows[static_cast<std::size_t>(t.second)]);
    if (!dirty) continue;
    uint32_t* o = out + static_cast<std::ptrdiff_t>(y) * dest_w_;
    const uint32_t* a = line(t.first);
    if (t.weight == 0) {
      std::memcpy(o, a, static_cast<std::size_t>(dest_w_) * sizeof(uint32_t));
    } else {
      const uint32_t* b = line(t.second);
      for (int x = 0; x < dest_w_; ++x) o[x] = Blend(a[x], b[x], t.weight);
    }
    if (!redone.empty() && redone.back().first + redone.back().count == y)
      ++redone.back().count;
    else
      redone.push_back(RowSpan{y, 1});
  }
}

}  // namespace platform::scaling
