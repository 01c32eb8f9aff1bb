// SPDX-License-Identifier: GPL-3.0-or-later
// Subtitles burnt into a recording that has no track for them (a GIF): a
// band under the picture, drawn in the picture's own colours, so that the
// picture keeps every pixel and its palette.
#include <algorithm>

#include "platform/present/common/subtitle_band.h"
#include "platform/present/record/recording.h"

namespace platform::recording {

namespace {

int Lightness(uint32_t rgb) {
  return 299 * static_cast<int>((rgb >> 16) & 0xFF) + 587 * static_cast<int>((rgb >> 8) & 0xFF) +
         114 * static_cast<int>(rgb & 0xFF);
}

}  // namespace

void AddSubtitleBand(Picture& picture, std::string_view subtitle) {
  const int band_h = subtitle_band::HeightFor(picture.height);
  uint8_t ink = 0, paper = 0;
  for (int i = 1; i < 256; ++i) {
    const uint32_t c = picture.colors[static_cast<std::size_t>(i)];
    if (Lightness(c) > Lightness(picture.colors[ink])) ink = static_cast<uint8_t>(i);
    if (Lightness(c) < Lightness(picture.colors[paper])) paper = static_cast<uint8_t>(i);
  }
  static std::vector<uint8_t> mask;
  subtitle_band::Draw(subtitle, picture.width, band_h, mask);
  picture.indices.reserve(picture.indices.size() + mask.size());
  for (uint8_t m : mask) picture.indices.push_back(m != 0 ? ink : paper);
  picture.height += band_h;
}

}  // namespace platform::recording
