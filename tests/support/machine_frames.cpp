// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/machine_frames.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "platform/present/common/screen_pixels.h"
#include "platform/vga.h"
#include "tests/support/captured_show.h"
#include "tests/support/machine_pictures.h"

namespace tikholes_test {

namespace screen_pixels = platform::screen_pixels;
namespace vga = platform::vga;

// The show's process and the test share only text: for each picture the child writes one line with
// both checksums and its time span, and the loop below the call reads those lines back. The pixels
// never leave the child, which keeps a long run small.
std::vector<ShownPicture> MachinePicturesShown(int width, int height) {
  auto lines = CaptureShow([width, height](const platform::Stretch& s, const CaptureWrite& write) {
    // The text cursor blinks while time passes: a picture for each phase.
    for (int64_t t = s.from_us; t < s.to_us;) {
      int64_t next = s.to_us;
      // In graphics mode one picture stands for the whole stretch; in text mode it ends at the
      // next cursor change, cut off at the stretch's end.
      if (vga::BiosQueryMode() != vga::kModeGraphics)
        next = std::min(s.to_us, screen_pixels::NextCursorChangeAfter(t));
      const RgbPicture p = ScaledNearest(TakePicture(t), width, height);
      const auto n = static_cast<uInt>(p.rgb.size());
      char line[96];
      const int length = std::snprintf(line, sizeof line, "%u %u %lld %lld\n",
                                       static_cast<unsigned>(crc32(0, p.rgb.data(), n)),
                                       static_cast<unsigned>(adler32(0, p.rgb.data(), n)),
                                       static_cast<long long>(t), static_cast<long long>(next));
      write(line, static_cast<std::size_t>(length));
      t = next;
    }
    return true;
  });
  std::vector<ShownPicture> shown;
  if (!lines) return shown;
  std::istringstream in(*lines);
  ShownPicture s;
  while (in >> s.crc >> s.adler >> s.from_us >> s.to_us) {
    // Time passes in many short stretches, so equal pictures that touch are joined: spans 0-1000
    // and 1000-2500 with one CRC become 0-2500. A gap between them keeps them apart.
    if (!shown.empty() && shown.back().crc == s.crc && shown.back().to_us == s.from_us)
      shown.back().to_us = s.to_us;
    else
      shown.push_back(s);
  }
  return shown;
}

}  // namespace tikholes_test
