// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/record/animation.h"

#include <algorithm>
#include <array>

namespace platform::recording {

namespace {

constexpr int64_t kMinDelayCs = 2;

// Rounds to the nearest, halves up: 14,999 us is 1 and 15,000 us is 2. Add rounds moments, not
// durations, so the rounding errors do not add up over a run.
int64_t Centiseconds(int64_t us) {
  return (us + 5'000) / 10'000;
}

// The recording pixels [first, last] that show source pixels [s0, s1]
// (none, first > last, when the recording is smaller and skips them all).
void Span(const std::vector<int>& map, int s0, int s1, int& first, int& last) {
  // The map must be in ascending order. With {0, 2, 4, 6}, source pixels 2 to 4 give first 1 and
  // last 2; source pixel 3 alone gives first 2 and last 1, which is none.
  first = static_cast<int>(std::lower_bound(map.begin(), map.end(), s0) - map.begin());
  last = static_cast<int>(std::upper_bound(map.begin(), map.end(), s1) - map.begin()) - 1;
}

struct Rectangle {
  int x0, y0, x1, y1;  // inclusive; empty when x1 < x0
  // Starting from {width, height, -1, -1}, the first point sets both corners.
  void Add(int x, int y) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
};

}  // namespace

void Animation::Add(const Picture& picture, int64_t start_us, int64_t end_us) {
  const int64_t start = Centiseconds(start_us);
  end_cs_ = Centiseconds(end_us);
  // A picture held too briefly is replaced below, but its start stays, so its successor takes over
  // its time. With starts at 0, 1 and 3 cs, the second picture replaces the first and is shown for
  // 3 cs, from 0.
  if (held_ && start - held_start_cs_ >= kMinDelayCs) {
    Show(held_picture_, start - held_start_cs_);
    held_ = false;
  }
  if (!held_) held_start_cs_ = start;
  held_picture_ = picture;
  held_ = true;
}

void Animation::Finish() {
  // The last picture has no successor to give way to, so it is shown however short it was, for at
  // least 1 cs.
  if (held_) Show(held_picture_, std::max<int64_t>(1, end_cs_ - held_start_cs_));
  held_ = false;
  if (pending_) HandOn();
  pending_ = false;
}

void Animation::Show(const Picture& p, int64_t delay_cs) {
  // A reference, not a copy: each comparison with the frame before must be done before
  // pending_picture_ is overwritten below.
  const Picture& before = pending_picture_;
  const bool same_size = pending_ && p.width == before.width && p.height == before.height;
  std::vector<int> columns = same_size ? columns_ : NearestMap(p.width, width_);
  std::vector<int> rows = same_size ? rows_ : NearestMap(p.height, height_);
  // The recording pixels that changed.
  Rectangle changed{width_, height_, -1, -1};
  std::vector<uint8_t> source_changed;
  if (!pending_) {
    changed = {0, 0, width_ - 1, height_ - 1};
  } else if (same_size) {
    // Compared at the machine's size, then scaled.
    Rectangle source{p.width, p.height, -1, -1};
    source_changed.assign(p.indices.size(), 0);
    std::array<bool, 256> same{};  // the palettes' entries alike
    for (std::size_t c = 0; c < same.size(); ++c) same[c] = p.colors[c] == before.colors[c];
    // Mostly the palette stays, and a row whose numbers stay is passed at once.
    const bool same_palette = p.colors == before.colors;
    for (int y = 0; y < p.height; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * p.width;
      if (same_palette && std::equal(p.indices.begin() + static_cast<std::ptrdiff_t>(row),
                                     p.indices.begin() + static_cast<std::ptrdiff_t>(row + p.width),
                                     before.indices.begin() + static_cast<std::ptrdiff_t>(row)))
        continue;
      for (int x = 0; x < p.width; ++x) {
        const std::size_t i = row + static_cast<std::size_t>(x);
        const uint8_t now = p.indices[i], then = before.indices[i];
        // Colours are compared, not numbers: a pixel with the same number has changed if its
        // palette entry has, and one with a new number has not if both entries look alike.
        if (now == then ? same[now] : p.colors[now] == before.colors[then]) continue;
        source_changed[i] = 1;
        source.Add(x, y);
      }
    }
    if (source.x1 >= 0) {
      // Either span can come out empty when the scaling skips the changed pixels; the test below
      // then sees no change.
      Span(columns, source.x0, source.x1, changed.x0, changed.x1);
      Span(rows, source.y0, source.y1, changed.y0, changed.y1);
    }
  } else {
    // A change of mode: compared at the recording's size.
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const auto row = static_cast<std::size_t>(y), column = static_cast<std::size_t>(x);
        // The two pictures differ in size, so each is read through its own maps: the new ones for
        // p, the members for the frame before.
        if (p.Rgb(static_cast<std::size_t>(rows[row]) * p.width + columns[column]) !=
            before.Rgb(static_cast<std::size_t>(rows_[row]) * before.width + columns_[column]))
          changed.Add(x, y);
      }
  }
  // pending_picture_ is left as it is, so the next picture is compared with the one the waiting
  // frame really holds.
  if (changed.x1 < changed.x0 || changed.y1 < changed.y0) {
    // Nothing to see: the frame before lasts longer.
    frame_.delay_cs += delay_cs;
    return;
  }
  // Which pixels of the rectangle show what they showed.
  const int w = changed.x1 - changed.x0 + 1, h = changed.y1 - changed.y0 + 1;
  std::vector<uint8_t> kept(static_cast<std::size_t>(w) * h, 0);
  if (pending_)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto row = static_cast<std::size_t>(changed.y0 + y);
        const auto column = static_cast<std::size_t>(changed.x0 + x);
        const std::size_t i = static_cast<std::size_t>(rows[row]) * p.width + columns[column];
        kept[static_cast<std::size_t>(y) * w + x] =
            same_size ? !source_changed[i]
                      : p.Rgb(i) == before.Rgb(static_cast<std::size_t>(rows_[row]) * before.width +
                                               columns_[column]);
      }
  // The waiting frame's delay is final only now that something new follows it. It must go out
  // before the members below are replaced, since it points into them.
  if (pending_) HandOn();
  pending_ = true;
  pending_picture_ = p;
  columns_ = std::move(columns);
  rows_ = std::move(rows);
  kept_ = std::move(kept);
  frame_ = {};
  frame_.x = changed.x0;
  frame_.y = changed.y0;
  frame_.width = w;
  frame_.height = h;
  frame_.delay_cs = delay_cs;
}

// The pointers are set to the members, which the next new frame overwrites, so a Frame override
// that needs the data later has to copy it. The count goes up afterwards: during Frame,
// FramesSoFar is the number of frames before this one.
void Animation::HandOn() {
  frame_.picture = &pending_picture_;
  frame_.columns = &columns_;
  frame_.rows = &rows_;
  frame_.kept = &kept_;
  Frame(frame_);
  ++frames_;
}

}  // namespace platform::recording
