// SPDX-License-Identifier: GPL-3.0-or-later
// The small painting kit the pictures are made with: colours, a floating
// canvas, signed-distance shapes, value noise and a sine of our own.
//
// Every result must be the same bit for bit on every build, so only + - * /
// and sqrt are used (IEEE rounds each exactly), the tool is compiled with
// contraction into fused multiply-adds turned off, and nothing calls the
// library's transcendental functions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tools {

struct Rgb {
  double r = 0, g = 0, b = 0;
};
constexpr Rgb operator+(Rgb a, Rgb b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
constexpr Rgb operator-(Rgb a, Rgb b) {
  return {a.r - b.r, a.g - b.g, a.b - b.b};
}
constexpr Rgb operator*(Rgb a, double k) {
  return {a.r * k, a.g * k, a.b * k};
}
constexpr Rgb operator*(Rgb a, Rgb b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b};
}
constexpr Rgb Mix(Rgb a, Rgb b, double t) {
  return a + (b - a) * t;
}
// 0xRRGGBB as a colour with channels 0-1.
constexpr Rgb Hex(uint32_t rgb) {
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

struct Vec {
  double x = 0, y = 0;
};
constexpr Vec operator+(Vec a, Vec b) {
  return {a.x + b.x, a.y + b.y};
}
constexpr Vec operator-(Vec a, Vec b) {
  return {a.x - b.x, a.y - b.y};
}
constexpr Vec operator*(Vec a, double k) {
  return {a.x * k, a.y * k};
}
constexpr double Dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y;
}
inline double Length(Vec a) {
  return std::sqrt(Dot(a, a));
}

constexpr double Clamp01(double t) {
  return std::clamp(t, 0.0, 1.0);
}
constexpr double Smooth(double e0, double e1, double x) {
  const double t = Clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

// sin(2 pi t) and cos(2 pi t), from a polynomial on the reduced argument.
double SinTurns(double t);
inline double CosTurns(double t) {
  return SinTurns(t + 0.25);
}

// Signed distances in pixels, negative inside.
double Circle(Vec p, Vec c, double r);
// Close to the true distance near the outline, which is all edges need.
double Ellipse(Vec p, Vec c, double rx, double ry);
double Segment(Vec p, Vec a, Vec b, double r);  // a capsule of radius r
double Box(Vec p, Vec c, double hx, double hy, double round);
double Polygon(Vec p, const std::vector<Vec>& v);
// Quadratic curve a-b-c, stroked with radius r (sampled finely enough for
// the sizes here).
double Curve(Vec p, Vec a, Vec b, Vec c, double r);
// Shape operations.
constexpr double Union(double a, double b) {
  return std::min(a, b);
}
constexpr double Cut(double a, double b) {
  return std::max(a, -b);
}
double SmoothUnion(double a, double b, double k);

// How much of a pixel a shape covers, from its distance, with the edge
// blurred over `soft` pixels.
constexpr double Cover(double d, double soft = 1.0) {
  return Clamp01(0.5 - d / soft);
}

// Integer hash of a lattice point; the base of all noise.
uint32_t Hash(int x, int y, uint32_t seed);
// Uniform in [0, 1).
double HashUnit(int x, int y, uint32_t seed);
// Smooth value noise in [0, 1], and a sum of octaves of it.
double Noise(double x, double y, uint32_t seed);
double Fbm(double x, double y, uint32_t seed, int octaves);

class Canvas {
 public:
  Canvas(int width, int height, Rgb fill = {}) : w_(width), h_(height), px_(width * height, fill) {}
  int width() const { return w_; }
  int height() const { return h_; }
  Rgb& at(int x, int y) { return px_[y * w_ + x]; }
  const Rgb& at(int x, int y) const { return px_[y * w_ + x]; }

  // Calls f(centre, colour) for every pixel, letting it change the colour.
  template <class F>
  void Each(F f) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) f(Vec{x + 0.5, y + 0.5}, at(x, y));
  }
  // Lays a colour over the shape, shape(p) a signed distance, colour(p) the paint.
  template <class S, class C>
  void Fill(S shape, C color, double soft = 1.0) {
    Each([&](Vec p, Rgb& c) {
      const double a = Cover(shape(p), soft);
      if (a > 0) c = Mix(c, color(p), a);
    });
  }
  // Multiplies what lies under the shape by k(p): below 1 darkens, above
  // 1 brightens.
  template <class S, class K>
  void Shade(S shape, K k, double soft = 1.0) {
    Each([&](Vec p, Rgb& c) {
      const double a = Cover(shape(p), soft);
      if (a > 0) c = Mix(c, c * k(p), a);
    });
  }
  template <class S>
  void Tint(S shape, Rgb k, double soft = 1.0) {
    Shade(
        shape, [k](Vec) { return k; }, soft);
  }

 private:
  int w_, h_;
  std::vector<Rgb> px_;
};

}  // namespace tools
