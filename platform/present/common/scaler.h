// SPDX-License-Identifier: GPL-3.0-or-later
// The sharp scaling done on the CPU: for the window on hosts whose renderer
// has no GPU behind it (a virtual machine, a remote or virtual X server), its
// screenshots, and the video recorder. It gives what the window's GPU path
// gives: sharp and integer are nearest-neighbour to whole multiples, then
// bilinear (edges clamped) to the final size; nearest is nearest-neighbour.
// A GPU scales a whole frame for free; here only the rows fed by changed
// source rows are redone, so a title line moving down one row costs a band
// of the picture, not all of it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/present/common/fit.h"

namespace platform::scaling {

struct RowSpan {
  int first = 0;
  int count = 0;
  friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

class Scaler {
 public:
  // A source_w x source_h picture into dest_w x dest_h; multiple_x and
  // multiple_y are the whole multiples of the layout (unused for nearest).
  void Configure(int source_w, int source_h, int dest_w, int dest_h, ScaleMode mode, int multiple_x,
                 int multiple_y);

  // Redoes the rows of out (dest_w x dest_h ARGB) that read a source row
  // flagged in changed_rows (every row when changed_rows is empty), and
  // lists them in redone as spans, top first.
  void Scale(const uint32_t* source, const std::vector<bool>& changed_rows, uint32_t* out,
             std::vector<RowSpan>& redone);

  int dest_w() const { return dest_w_; }
  int dest_h() const { return dest_h_; }

 private:
  // One output pixel's two source samples along an axis, and the weight
  // (0-256) of the second.
  struct Tap {
    int first = 0;
    int second = 0;
    int weight = 0;
  };
  static std::vector<Tap> Taps(int source, int multiple, int dest, bool bilinear);
  void ScaleRow(const uint32_t* source_row, uint32_t* out) const;

  int source_w_ = 0;
  int dest_w_ = 0;
  int dest_h_ = 0;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<uint32_t> line_a_, line_b_;
};

}  // namespace platform::scaling
