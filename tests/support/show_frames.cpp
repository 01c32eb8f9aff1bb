// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/show_frames.h"

#include <cstring>

#include "platform/vga.h"
#include "tests/support/captured_show.h"

namespace tikholes_test {

namespace vga = platform::vga;

// Runs the show through CaptureShow, whose callback writes one fixed-size record a pause (time,
// pixels, palette), and cuts the returned bytes back into Frames in that order.
constexpr std::size_t kScreenBytes = vga::kVisibleBytes;
constexpr std::size_t kDacBytes = vga::kDacBytes;

std::vector<Frame> ShowFrames(int64_t until_us) {
  // The screen at the start of every pause.
  const auto bytes = CaptureShow([until_us](const platform::Stretch& s, const CaptureWrite& write) {
    if (s.pause_ms == 0) return true;
    // The limit is exclusive: a pause that begins exactly at until_us gives no frame.
    if (s.from_us >= until_us) return false;
    write(&s.from_us, sizeof s.from_us);
    write(vga::VideoMemory(), kScreenBytes);
    write(vga::Dac().data(), kDacBytes);
    return true;
  });
  std::vector<Frame> frames;
  if (!bytes) return frames;
  // With 64,000 bytes of pixels and 768 of palette this is 8 + 64,000 + 768 = 64,776; the sizes
  // and order must match the writes above.
  constexpr std::size_t kRecordBytes = sizeof(int64_t) + kScreenBytes + kDacBytes;
  // An incomplete record at the end is dropped.
  for (std::size_t at = 0; at + kRecordBytes <= bytes->size(); at += kRecordBytes) {
    const auto* record = reinterpret_cast<const uint8_t*>(bytes->data() + at);
    Frame f;
    std::memcpy(&f.from_us, record, sizeof f.from_us);
    record += sizeof f.from_us;
    f.video_memory.assign(record, record + kScreenBytes);
    std::memcpy(f.dac.data(), record + kScreenBytes, kDacBytes);
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace tikholes_test
