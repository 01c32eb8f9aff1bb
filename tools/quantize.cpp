// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/quantize.h"

#include <algorithm>
#include <cstddef>

namespace tools {
namespace {

// Channels on the 0-63 scale of the palette, kept as doubles so that means and dithering errors
// don't lose their fractions.
struct Color {
  double c[3];
};

// Channel weights for colour distances: the eye tells greens apart best.
constexpr double kWeight[3] = {3, 4, 2};

// The result is a squared distance, which is enough for comparing and for summing errors. A
// difference of 2 counts 16 in green but 8 in blue.
double Distance(const Color& a, const Color& b) {
  double d = 0;
  for (int k = 0; k < 3; ++k) d += kWeight[k] * (a.c[k] - b.c[k]) * (a.c[k] - b.c[k]);
  return d;
}

// Clamping keeps each rounded channel within 6 bits, which the packed key in Histogram depends on.
Color ToLevels(Rgb c) {
  return {{Clamp01(c.r) * 63, Clamp01(c.g) * 63, Clamp01(c.b) * 63}};
}

// A distinct 6-bit colour of the canvas and how many pixels have it.
struct Bin {
  int c[3];
  // The sum of the weights of these pixels, so a pixel of weight 5 counts like five pixels.
  int count;
};

// `weight` needs one entry per pixel, row by row.
std::vector<Bin> Histogram(const Canvas& canvas, std::span<const int> weight) {
  std::vector<std::pair<uint32_t, int>> keys;  // colour, weight
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) {
      const Color l = ToLevels(canvas.at(x, y));
      uint32_t key = 0;
      // Red ends up in the top 6 of 18 bits, then green, then blue: levels (1, 2, 3) give 4096 +
      // 128 + 3 = 4227. Sorting the keys brings equal colours together for the loop that merges
      // them.
      for (double v : l.c) key = key << 6 | static_cast<uint32_t>(std::lround(v));
      keys.push_back({key, weight[y * canvas.width() + x]});
    }
  std::sort(keys.begin(), keys.end());
  std::vector<Bin> bins;
  for (std::size_t i = 0; i < keys.size();) {
    const uint32_t k = keys[i].first;
    int count = 0;
    for (; i < keys.size() && keys[i].first == k; ++i) count += keys[i].second;
    bins.push_back({{int(k >> 12 & 63), int(k >> 6 & 63), int(k & 63)}, count});
  }
  return bins;
}

// Weighted mean of bins [begin, end).
Color Mean(const std::vector<Bin>& bins, std::size_t begin, std::size_t end) {
  // Whole-number sums keep the mean exact up to the final division. The range needs a total weight
  // above zero, as that is the divisor.
  int64_t sum[3] = {0, 0, 0}, n = 0;
  for (std::size_t i = begin; i < end; ++i) {
    for (int k = 0; k < 3; ++k) sum[k] += int64_t{bins[i].c[k]} * bins[i].count;
    n += bins[i].count;
  }
  Color m;
  for (int k = 0; k < 3; ++k) m.c[k] = static_cast<double>(sum[k]) / static_cast<double>(n);
  return m;
}

struct Box {
  // A half-open range of `bins`. The boxes split the array without overlap, so sorting inside one
  // leaves the others valid.
  std::size_t begin, end;
  double error;  // weighted squared distance of its bins from their mean
};

Box MakeBox(const std::vector<Bin>& bins, std::size_t begin, std::size_t end) {
  const Color m = Mean(bins, begin, end);
  double e = 0;
  for (std::size_t i = begin; i < end; ++i)
    e += Distance({{double(bins[i].c[0]), double(bins[i].c[1]), double(bins[i].c[2])}}, m) *
         bins[i].count;
  return {begin, end, e};
}

// Median cut: split the box with the largest error along its widest
// weighted channel, at the pixel median, until there are `count` boxes.
std::vector<Color> MedianCut(std::vector<Bin>& bins, std::size_t count) {
  std::vector<Box> boxes = {MakeBox(bins, 0, bins.size())};
  while (boxes.size() < count) {
    auto worst = std::max_element(boxes.begin(), boxes.end(),
                                  [](const Box& a, const Box& b) { return a.error < b.error; });
    // A box of one colour has no error, so if it is the worst, no box is worth splitting. The
    // result can then have fewer than `count` colours.
    if (worst->end - worst->begin < 2) break;
    // A copy, because `*worst` is overwritten before box.end is used for the second half.
    const Box box = *worst;
    int axis = 0;
    double widest = -1;
    for (int k = 0; k < 3; ++k) {
      int lo = 63, hi = 0;
      for (std::size_t i = box.begin; i < box.end; ++i) {
        lo = std::min(lo, bins[i].c[k]);
        hi = std::max(hi, bins[i].c[k]);
      }
      if (kWeight[k] * (hi - lo) > widest) widest = kWeight[k] * (hi - lo), axis = k;
    }
    std::sort(bins.begin() + long(box.begin), bins.begin() + long(box.end),
              [axis](const Bin& a, const Bin& b) {
                // Bins have distinct colours, so this tie-break gives a complete order and the cut
                // doesn't depend on how the sort treats ties.
                if (a.c[axis] != b.c[axis]) return a.c[axis] < b.c[axis];
                return std::lexicographical_compare(a.c, a.c + 3, b.c, b.c + 3);
              });
    int64_t total = 0, seen = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) total += bins[i].count;
    std::size_t cut = box.begin + 1;
    // Stopping one short of the end leaves at least one bin for the right half. Counts 5, 1, 1, 1
    // cut after the first bin; counts 1, 1, 6 cut before the last.
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
      seen += bins[i].count;
      cut = i + 1;
      if (2 * seen >= total) break;
    }
    *worst = MakeBox(bins, box.begin, cut);
    boxes.push_back(MakeBox(bins, cut, box.end));
  }
  std::vector<Color> centres;
  for (const Box& b : boxes) centres.push_back(Mean(bins, b.begin, b.end));
  return centres;
}

// Needs at least one centre. On a tie the lowest index wins.
std::size_t Nearest(const std::vector<Color>& centres, const Color& c) {
  std::size_t best = 0;
  double best_d = Distance(centres[0], c);
  for (std::size_t i = 1; i < centres.size(); ++i) {
    const double d = Distance(centres[i], c);
    if (d < best_d) best_d = d, best = i;
  }
  return best;
}

// Each round assigns every bin to its nearest centre and only then moves the centres to the
// weighted means of their bins, as in k-means.
void Refine(const std::vector<Bin>& bins, std::vector<Color>& centres, int rounds) {
  struct Sum {
    double c[3] = {0, 0, 0};
    double n = 0;
  };
  for (int r = 0; r < rounds; ++r) {
    std::vector<Sum> sums(centres.size());
    for (const Bin& b : bins) {
      const Color c{{double(b.c[0]), double(b.c[1]), double(b.c[2])}};
      Sum& s = sums[Nearest(centres, c)];
      for (int k = 0; k < 3; ++k) s.c[k] += c.c[k] * b.count;
      s.n += b.count;
    }
    // A centre that attracted no weight stays where it was, which also avoids dividing by zero.
    for (std::size_t i = 0; i < centres.size(); ++i)
      if (sums[i].n > 0)
        for (int k = 0; k < 3; ++k) centres[i].c[k] = sums[i].c[k] / sums[i].n;
  }
}

}  // namespace

IndexedPicture Quantize(const Canvas& canvas, std::span<const int> weight, const Palette6& palette,
                        std::span<const int> reserved) {
  // Pixels are only ever given these entries, and at least one must be left free.
  std::vector<int> free_entries;
  for (int i = 0; i < 256; ++i)
    if (std::find(reserved.begin(), reserved.end(), i) == reserved.end()) free_entries.push_back(i);

  // The weights influence which colours are chosen, not the dithering further down.
  std::vector<Bin> bins = Histogram(canvas, weight);
  std::vector<Color> centres = MedianCut(bins, free_entries.size());
  Refine(bins, centres, 4);
  // Rounding comes before dithering so that errors are measured against the colours the palette
  // really stores.
  for (Color& c : centres)
    for (double& v : c.c) v = static_cast<double>(std::lround(v));
  // Dark to light. This must precede the palette and the pixels, since centre i belongs to free
  // entry i: with only 0 reserved, the darkest colour goes to entry 1.
  std::sort(centres.begin(), centres.end(), [](const Color& a, const Color& b) {
    const double la = 3 * a.c[0] + 4 * a.c[1] + 2 * a.c[2],
                 lb = 3 * b.c[0] + 4 * b.c[1] + 2 * b.c[2];
    if (la != lb) return la < lb;
    return std::lexicographical_compare(a.c, a.c + 3, b.c, b.c + 3);
  });

  // Starting from the given palette leaves reserved entries, and free ones that get no centre,
  // with their old colours.
  IndexedPicture out{canvas.width(), canvas.height(), {}, palette};
  for (std::size_t i = 0; i < centres.size(); ++i)
    for (int k = 0; k < 3; ++k)
      out.palette[3 * free_entries[i] + k] = static_cast<uint8_t>(centres[i].c[k]);

  // Floyd-Steinberg, left to right on every row. The error passed on is
  // bounded, so a pixel never reaches for a colour far from its own.
  constexpr double kMaxError = 4;
  const int w = canvas.width(), h = canvas.height();
  std::vector<Color> work;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) work.push_back(ToLevels(canvas.at(x, y)));
  out.pixels.resize(work.size());
  // Shares that would fall outside the picture are dropped.
  auto spread = [&](int x, int y, const double* err, double share) {
    if (x < 0 || x >= w || y >= h) return;
    for (int k = 0; k < 3; ++k) work[y * w + x].c[k] += err[k] * share;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Color c = work[y * w + x];
      const std::size_t i = Nearest(centres, c);
      out.pixels[y * w + x] = static_cast<uint8_t>(free_entries[i]);
      double err[3];
      // An error of 10 is cut to 4, of which the right-hand neighbour gets 4 * 7 / 16 = 1.75.
      for (int k = 0; k < 3; ++k)
        err[k] = std::clamp(c.c[k] - centres[i].c[k], -kMaxError, kMaxError);
      // The four shares add up to 1 and go only to pixels not yet visited, so the scan order must
      // stay as it is.
      spread(x + 1, y, err, 7.0 / 16);
      spread(x - 1, y + 1, err, 3.0 / 16);
      spread(x, y + 1, err, 5.0 / 16);
      spread(x + 1, y + 1, err, 1.0 / 16);
    }
  return out;
}

}  // namespace tools
