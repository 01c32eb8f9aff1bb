// The machine's own frames of a stretch of the show, for comparing what a
// presenter shows with what it should show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace tikholes_test {

struct Frame {
  int64_t from_us = 0;  // the machine shows it from this time (virtual) on
  std::vector<uint8_t> window;
  std::array<uint8_t, 768> dac{};
};

// The screen at the start of every pause up to until_us, from the show run
// on the virtual clock in a child process (in the pictures folder).
std::vector<Frame> ShowFrames(int64_t until_us);
// The same, each frame handed to each as it comes (the whole show's frames
// take more memory than a test should hold).
void ForEachShowFrame(int64_t until_us, const std::function<void(const Frame&)>& each);

}  // namespace tikholes_test
