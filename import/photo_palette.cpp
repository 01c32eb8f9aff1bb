// SPDX-License-Identifier: GPL-3.0-or-later
// A photo's palette: libimagequant for the picture's own colours, and the
// colours of the entries the crew scene draws with chosen to suit it.
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "import/photo.h"
#include "platform/vga.h"

namespace tools {

namespace {

using Rgb6 = std::array<uint8_t, 3>;
using Linear = std::array<double, 3>;

constexpr int kEntries = 256;
// Colours on the display's 6-bit scale: the two lowest bits of an 8-bit
// value never show.
constexpr int kDisplayBits = 6;
constexpr int kPosterization = 8 - kDisplayBits;

double ToLinear(double srgb) {
  return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}
double ToSrgb(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// A 6-bit entry as the display shows it, on 0-1.
double Shown(uint8_t v6) {
  return platform::vga::Dac6To8(v6) / 255.0;
}

Rgb6 ToEntry(const Linear& c) {
  Rgb6 e;
  for (std::size_t k = 0; k < 3; ++k) e[k] = static_cast<uint8_t>(std::lround(ToSrgb(c[k]) * 63));
  return e;
}

Linear FromEntry(const Rgb6& e) {
  return {ToLinear(Shown(e[0])), ToLinear(Shown(e[1])), ToLinear(Shown(e[2]))};
}

double Contrast(const Rgb6& a, const Rgb6& b) {
  return ContrastRatio(a.data(), b.data());
}

// The mean colour, in linear light, of a band round the picture's edges.
Linear EdgeColour(const RgbPicture& photo) {
  const int band = std::max(1, std::min(photo.width, photo.height) / 24);
  Linear sum{0, 0, 0};
  int n = 0;
  for (int y = 0; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x) {
      if (x >= band && x < photo.width - band && y >= band && y < photo.height - band) continue;
      const uint8_t* p = &photo.rgb[(std::size_t(y) * photo.width + x) * 3];
      for (std::size_t k = 0; k < 3; ++k) sum[k] += ToLinear(p[k] / 255.0);
      ++n;
    }
  for (double& v : sum) v /= n;
  return sum;
}

// The nearest entry on the way from `from` towards `to` (in linear light)
// that `good` accepts; `to` itself when none nearer does.
template <typename Good>
Rgb6 Towards(const Linear& from, const Linear& to, Good good) {
  constexpr int kSteps = 64;
  for (int i = 1; i < kSteps; ++i) {
    const double t = double(i) / kSteps;
    Linear c;
    for (std::size_t k = 0; k < 3; ++k) c[k] = from[k] + t * (to[k] - from[k]);
    const Rgb6 e = ToEntry(c);
    if (good(e)) return e;
  }
  return ToEntry(to);
}

struct SceneColours {
  Rgb6 background, caption, frame;
};

// The background is a deeper shade of the edges, so the picture stands out
// from the screen round it. The caption is a tint of the background towards
// white or black, whichever can differ more, far enough for a contrast of 7
// (or pure white or black, which always give more than 4.5). The frame's
// light edge goes the same way, far enough to show on the background and
// still differ from the caption.
SceneColours ChooseSceneColours(const RgbPicture& photo) {
  constexpr double kDeeper = 0.55;
  constexpr double kCaptionContrast = 7;
  constexpr double kFrameContrast = 3;
  constexpr double kFrameFromCaption = 1.3;
  Linear edge = EdgeColour(photo);
  for (double& v : edge) v *= kDeeper;
  SceneColours s;
  s.background = ToEntry(edge);
  const Rgb6 white = {63, 63, 63}, black = {0, 0, 0};
  const bool lighter = Contrast(white, s.background) >= Contrast(black, s.background);
  const Linear target = lighter ? Linear{1, 1, 1} : Linear{0, 0, 0};
  const Linear from = FromEntry(s.background);
  s.caption = Towards(from, target,
                      [&](const Rgb6& e) { return Contrast(e, s.background) >= kCaptionContrast; });
  s.frame = Towards(from, target, [&](const Rgb6& e) {
    return Contrast(e, s.background) >= kFrameContrast &&
           Contrast(e, s.caption) >= kFrameFromCaption;
  });
  if (Contrast(s.frame, s.caption) < kFrameFromCaption) {
    // The caption went all the way: the frame takes the other side.
    s.frame = Towards(from, lighter ? Linear{0, 0, 0} : Linear{1, 1, 1},
                      [&](const Rgb6& e) { return Contrast(e, s.background) >= kFrameContrast; });
  }
  return s;
}

struct LiqAttr {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

}  // namespace

double ContrastRatio(const uint8_t* a, const uint8_t* b) {
  const auto luminance = [](const uint8_t* c) {
    constexpr double kWeight[3] = {0.2126, 0.7152, 0.0722};
    double l = 0;
    for (int k = 0; k < 3; ++k) l += kWeight[k] * ToLinear(Shown(c[k]));
    return l;
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool MakeTravellerPicture(const RgbPicture& photo, SetAside entries, TravellerPicture& out,
                          std::string& error) {
  std::array<bool, kEntries> aside{};
  for (int e : {kBlackEntry, kFrameEntry, entries.background, entries.caption})
    aside[static_cast<std::size_t>(e)] = true;
  std::vector<uint8_t> free_entries;
  for (int e = 0; e < kEntries; ++e)
    if (!aside[static_cast<std::size_t>(e)]) free_entries.push_back(static_cast<uint8_t>(e));

  const std::size_t count = std::size_t(photo.width) * std::size_t(photo.height);
  std::vector<uint8_t> rgba(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy_n(&photo.rgb[i * 3], 3, &rgba[i * 4]);
    rgba[i * 4 + 3] = 255;
  }
  std::unique_ptr<liq_attr, LiqAttr> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), int(free_entries.size())) != LIQ_OK ||
      liq_set_min_posterization(attr.get(), kPosterization) != LIQ_OK) {
    error = "libimagequant cannot start";
    return false;
  }
  std::unique_ptr<liq_image, LiqAttr> image(
      liq_image_create_rgba(attr.get(), rgba.data(), photo.width, photo.height, 0));
  liq_result* result_raw = nullptr;
  if (!image || liq_image_quantize(image.get(), attr.get(), &result_raw) != LIQ_OK) {
    error = "libimagequant cannot find its colours";
    return false;
  }
  std::unique_ptr<liq_result, LiqAttr> result(result_raw);
  liq_set_dithering_level(result.get(), 1.0f);
  std::vector<uint8_t> indices(count);
  if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) !=
      LIQ_OK) {
    error = "libimagequant cannot map the picture to its colours";
    return false;
  }
  const liq_palette* colours = liq_get_palette(result.get());

  out.width = photo.width;
  out.height = photo.height;
  out.palette.fill(0);
  for (unsigned i = 0; i < colours->count && i < free_entries.size(); ++i) {
    const liq_color c = colours->entries[i];
    uint8_t* e = &out.palette[std::size_t{free_entries[i]} * 3];
    e[0] = static_cast<uint8_t>(c.r >> kPosterization);
    e[1] = static_cast<uint8_t>(c.g >> kPosterization);
    e[2] = static_cast<uint8_t>(c.b >> kPosterization);
  }
  out.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) out.pixels[i] = free_entries[indices[i]];

  const SceneColours scene = ChooseSceneColours(photo);
  const auto set = [&](int entry, const Rgb6& c) {
    std::copy(c.begin(), c.end(), &out.palette[std::size_t(entry) * 3]);
  };
  set(entries.background, scene.background);
  set(entries.caption, scene.caption);
  set(kFrameEntry, scene.frame);
  set(kBlackEntry, {0, 0, 0});
  return true;
}

}  // namespace tools
