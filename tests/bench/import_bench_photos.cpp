// SPDX-License-Identifier: GPL-3.0-or-later
// import_bench_photos DIR [COUNT]: writes COUNT (8) photo-like 12-megapixel
// JPEGs (4000 x 3000, quality 90) into DIR for the import benchmark: a
// gradient, fine grain that JPEG has to keep, and a face somewhere else in
// each, so the attention crop has its work to do.
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || VIPS_INIT(argv[0]) != 0) {
    std::fprintf(stderr, "usage: import_bench_photos DIR [COUNT]\n");
    return 2;
  }
  const int count = argc > 2 ? std::stoi(argv[2]) : 8;
  constexpr int kW = 4000, kH = 3000;
  std::vector<uint8_t> px(std::size_t{kW} * kH * 3);
  for (int n = 0; n < count; ++n) {
    const int fx = 600 + (n * 1370) % 2800, fy = 900 + (n * 610) % 1200;
    uint32_t seed = 12345u + uint32_t(n);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const double grain = double(seed >> 24) / 255.0 - 0.5;
        const double u = double(x) / kW, v = double(y) / kH;
        double c[3] = {70 + 120 * u, 100 + 60 * v, 190 - 100 * u};
        const double dx = double(x - fx) / 330, dy = double(y - fy) / 420;
        if (dx * dx + dy * dy < 1) c[0] = 225, c[1] = 175, c[2] = 145;
        uint8_t* p = &px[(std::size_t(y) * kW + x) * 3];
        for (int k = 0; k < 3; ++k)
          p[k] = static_cast<uint8_t>(std::clamp(c[k] + 24 * grain, 0.0, 255.0));
      }
    VipsImage* img = vips_image_new_from_memory(px.data(), px.size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
    const std::string path = std::string(argv[1]) + "/photo" + std::to_string(n + 1) + ".jpg";
    if (vips_jpegsave(img, path.c_str(), "Q", 90, nullptr) != 0) {
      std::fprintf(stderr, "%s\n", vips_error_buffer());
      return 1;
    }
    g_object_unref(img);
  }
  return 0;
}
