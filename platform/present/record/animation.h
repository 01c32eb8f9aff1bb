// SPDX-License-Identifier: GPL-3.0-or-later
// What the animated pictures (GIF, WebP, APNG) share: the run's pictures at
// the recording's size (scaled the nearest way), as frames that each show
// something new, with delays in whole centiseconds (what a GIF can say, so
// all three keep the same pace).
//
// - Times are rounded to centiseconds; a picture shown for less than two
//   (which browsers would stretch to a tenth of a second) gives way to the
//   next one.
// - A picture that looks the same at the recording's size as the frame
//   before (a palette entry no pixel uses, a change the scaling skips)
//   makes that frame last longer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/present/record/recording.h"

namespace platform::recording {

// One frame, and what changed since the frame before.
struct AnimationFrame {
  const Picture* picture = nullptr;  // at the machine's own size
  // The recording pixels' source pixels: picture's pixel
  // rows[y] * picture->width + columns[x] shows at (x, y).
  const std::vector<int>* columns = nullptr;
  const std::vector<int>* rows = nullptr;
  // The rectangle of recording pixels that changed: x, y, width, height
  // (the whole picture for the first frame).
  int x = 0, y = 0, width = 0, height = 0;
  // For each pixel of the rectangle, row by row, 1 where it shows the same
  // colour as in the frame before.
  const std::vector<uint8_t>* kept = nullptr;
  int64_t delay_cs = 0;

  // The source pixel of recording pixel (rx, ry).
  std::size_t SourceOf(int rx, int ry) const {
    return static_cast<std::size_t>((*rows)[static_cast<std::size_t>(ry)]) * picture->width +
           static_cast<std::size_t>((*columns)[static_cast<std::size_t>(rx)]);
  }
};

// Turns a writer's pictures into frames, each handed to Frame once its
// delay is known.
class Animation {
 public:
  Animation(int width, int height) : width_(width), height_(height) {}
  virtual ~Animation() = default;

  // As Writer::Frame.
  void Add(const Picture& picture, int64_t start_us, int64_t end_us);
  // The last picture lasts until the last end; every frame has been given.
  void Finish();

  int FramesSoFar() const { return frames_; }

 protected:
  virtual void Frame(const AnimationFrame& frame) = 0;
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  // A picture shown for delay_cs.
  void Show(const Picture& picture, int64_t delay_cs);
  void HandOn();

  const int width_;
  const int height_;
  int frames_ = 0;

  // Pictures held until they have lasted two centiseconds.
  bool held_ = false;
  Picture held_picture_;
  int64_t held_start_cs_ = 0;
  int64_t end_cs_ = 0;

  // The frame waiting for its delay, and the one shown before it.
  bool pending_ = false;
  AnimationFrame frame_;
  Picture pending_picture_;
  std::vector<int> columns_, rows_;
  std::vector<uint8_t> kept_;
};

}  // namespace platform::recording
