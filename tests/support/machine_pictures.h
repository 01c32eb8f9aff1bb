// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's own picture at chosen moments of a whole virtual run, as the
// window shows it (graphics through the DAC, text mode in the window's font),
// for comparing a recording with: the show runs in a child process with a
// presenter that only looks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tikholes_test {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top first
};

// The machine's screen as the window shows it, at machine time t_us (which
// decides the text cursor's blink).
RgbPicture TakePicture(int64_t t_us);

// The pictures at each moment (microseconds of virtual time), empty when
// the run could not be made.
std::vector<RgbPicture> MachinePicturesAt(const std::vector<int64_t>& moments_us);

// p scaled to width x height the nearest way: each output pixel takes the
// source pixel under its centre.
RgbPicture ScaledNearest(const RgbPicture& p, int width, int height);

// p scaled to width x height as the window's sharp scaling does.
RgbPicture ScaledSharp(const RgbPicture& p, int width, int height);

// The peak signal-to-noise ratio of b against a, in dB (same sizes).
double Psnr(const RgbPicture& a, const RgbPicture& b);

}  // namespace tikholes_test
