// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/paint.h"

namespace tools {

// Computes the shape distances, noise and sine that the painting code draws with. Each function
// depends on its arguments alone and keeps no state. Curve is built from Segment, and Fbm sums
// Noise, which blends HashUnit values taken from Hash.
double SinTurns(double t) {
  t -= std::floor(t);  // [0, 1)
  // The second half turn mirrors the first: 0.75 becomes -SinTurns(0.25), which is -1.
  if (t > 0.5) return -SinTurns(t - 0.5);
  if (t > 0.25) t = 0.5 - t;  // [0, 0.25], where the series converges fast
  const double x = t * 6.283185307179586;
  const double x2 = x * x;
  // Taylor series to x^13: error below 1e-10 on [0, pi/2].
  double s = 1.0 / 6227020800.0;
  // Nested from the highest power down; the final multiplication by x makes the powers odd.
  s = s * x2 - 1.0 / 39916800.0;
  s = s * x2 + 1.0 / 362880.0;
  s = s * x2 - 1.0 / 5040.0;
  s = s * x2 + 1.0 / 120.0;
  s = s * x2 - 1.0 / 6.0;
  s = s * x2 + 1.0;
  return s * x;
}

double Circle(Vec p, Vec c, double r) {
  return Length(p - c) - r;
}

double Ellipse(Vec p, Vec c, double rx, double ry) {
  const Vec q = p - c;
  const double k0 = Length({q.x / rx, q.y / ry});
  const double k1 = Length({q.x / (rx * rx), q.y / (ry * ry)});
  // At the centre the formula would divide zero by zero; the nearest edge is the smaller radius
  // away.
  if (k1 == 0) return -std::min(rx, ry);
  return k0 * (k0 - 1) / k1;
}

double Segment(Vec p, Vec a, Vec b, double r) {
  const Vec pa = p - a, ba = b - a;
  // Position of the nearest point along a-b, held to the ends. The points must differ, as their
  // squared distance is the divisor.
  const double h = Clamp01(Dot(pa, ba) / Dot(ba, ba));
  return Length(pa - ba * h) - r;
}

// hx and hy are half sizes that already include the rounded corners.
double Box(Vec p, Vec c, double hx, double hy, double round) {
  const double qx = std::abs(p.x - c.x) - hx + round;
  const double qy = std::abs(p.y - c.y) - hy + round;
  return Length({std::max(qx, 0.0), std::max(qy, 0.0)}) + std::min(std::max(qx, qy), 0.0) - round;
}

double Polygon(Vec p, const std::vector<Vec>& v) {
  double d = Dot(p - v[0], p - v[0]);
  bool inside = false;
  for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
    const Vec e = v[j] - v[i], w = p - v[i];
    const Vec b = w - e * Clamp01(Dot(w, e) / Dot(e, e));
    d = std::min(d, Dot(b, b));
    // Each edge crossed to the right of p flips the side. The uneven comparison counts a shared
    // corner once and skips level edges, which would divide by zero.
    if ((v[i].y > p.y) != (v[j].y > p.y) &&
        p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
      inside = !inside;
  }
  return (inside ? -1.0 : 1.0) * std::sqrt(d);
}

double Curve(Vec p, Vec a, Vec b, Vec c, double r) {
  constexpr int kSteps = 16;
  double d = 1e9;
  Vec prev = a;
  for (int i = 1; i <= kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    const Vec next = a * ((1 - t) * (1 - t)) + b * (2 * t * (1 - t)) + c * (t * t);
    d = std::min(d, Segment(p, prev, next, r));
    prev = next;
  }
  return d;
}

// Where the distances differ by k or more this is the plain minimum. Where they are equal it goes
// k / 4 lower, which fills the joint.
double SmoothUnion(double a, double b, double k) {
  const double h = Clamp01(0.5 + 0.5 * (b - a) / k);
  return b + (a - b) * h - k * h * (1 - h);
}

uint32_t Hash(int x, int y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u ^ static_cast<uint32_t>(x) * 0x85EBCA6Bu ^
               static_cast<uint32_t>(y) * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

double HashUnit(int x, int y, uint32_t seed) {
  // The top 24 bits over 2^24 are exact in a double and stay below 1.
  return (Hash(x, y, seed) >> 8) / 16777216.0;
}

double Noise(double x, double y, uint32_t seed) {
  // floor keeps negative positions right: -0.3 lies in cell -1 at 0.7, where a cast would give
  // cell 0.
  const double fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const double tx = Smooth(0, 1, x - fx), ty = Smooth(0, 1, y - fy);
  const double top =
      HashUnit(ix, iy, seed) + (HashUnit(ix + 1, iy, seed) - HashUnit(ix, iy, seed)) * tx;
  const double bottom = HashUnit(ix, iy + 1, seed) +
                        (HashUnit(ix + 1, iy + 1, seed) - HashUnit(ix, iy + 1, seed)) * tx;
  return top + (bottom - top) * ty;
}

double Fbm(double x, double y, uint32_t seed, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += Noise(x, y, seed + static_cast<uint32_t>(i)) * amp;
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    amp *= 0.5;
  }
  // Dividing by the total weight keeps the range of a single octave; three octaves weigh 0.875.
  return sum / norm;
}

}  // namespace tools
