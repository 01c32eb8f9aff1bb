// The eight travellers: head-and-shoulders portraits painted from soft
// shapes, lit from the upper left, each in front of a setting of its own,
// then reduced to a palette of their own colours.
#include <functional>
#include <vector>

#include "tools/pictures.h"

namespace tools {
namespace {

constexpr int kW = kTravellerWidth;
constexpr int kH = kTravellerHeight;
constexpr double kMidX = kW / 2.0;
constexpr Rgb kWhite{1, 1, 1};

using Shape = std::function<double(Vec)>;

// ---------------------------------------------------------------- lighting

// Light comes from the upper left and from in front of the sitter.
constexpr double kLx = -0.48, kLy = -0.52, kLz = 0.706;

struct Normal {
  double x, y, z;
};

// The normal of an ellipsoid seen end on, at p; z is 0 on the outline.
Normal Bulge(Vec p, Vec c, double rx, double ry) {
  double u = (p.x - c.x) / rx, v = (p.y - c.y) / ry;
  double k = u * u + v * v;
  if (k > 1) {
    const double s = 1 / std::sqrt(k);
    u *= s, v *= s, k = 1;
  }
  return {u, v, std::sqrt(1 - k)};
}

// Diffuse light, wrapped a little round the form so shadows stay soft.
double Diffuse(Normal n, double wrap = 0.3) {
  return Clamp01((n.x * kLx + n.y * kLy + n.z * kLz + wrap) / (1 + wrap));
}

double Pow8(double x) {
  x *= x;
  x *= x;
  return x * x;
}

// A material lit to `light` (0-1): from its shadow through its colour to a
// sheen.
Rgb Lit(Rgb base, Rgb shadow, double light, double sheen = 0.08) {
  return Mix(shadow, base, light) + kWhite * (sheen * Pow8(light));
}

// Fine grain of fibres, cloth or hair: noise stretched along one direction.
double Strands(Vec p, double across, double along, uint32_t seed) {
  return 0.6 * Noise(p.x * across, p.y * along, seed) +
         0.4 * Noise(p.x * across * 2.3, p.y * along * 2.3, seed + 7);
}

// A ragged edge: added to a distance, it frays the outline by about `amount`.
double Fray(Vec p, double amount, double scale, uint32_t seed) {
  return amount * (Noise(p.x * scale, p.y * scale, seed) - 0.5);
}

// A soft shadow that `shape` casts on whatever is under it, shifted by `by`.
void CastShadow(Canvas& cv, const Shape& shape, Vec by, double soft, double k) {
  cv.Tint([&](Vec p) { return shape(p - by); }, Rgb{k, k * 0.97, k * 0.97}, soft);
}

// ----------------------------------------------------------------- the sitter

struct Sitter {
  Vec c{kMidX, 78};       // centre of the face
  double a = 30, b = 38;  // half width and half height of the face
  double jaw = 0.25;      // how much the face narrows to the chin (negative: square)
  Rgb skin;               // lit skin
  Rgb iris;
  Rgb brows;
  Rgb lips;
  double brow = 1.3;       // brow thickness
  double brow_arch = 0.3;  // how high the brows arch, as a part of b
  bool lashes = false;
  bool teeth = false;  // a smile that shows them
  double smile = 0.8;  // how far the corners of the mouth rise, in pixels
  double age = 0;      // 0 smooth skin, 1 deep lines
  double neck = 0.55;  // neck half width, as a part of a
  bool ears = true;    // false when hair covers them
  uint32_t seed = 1;

  double eye_y() const { return c.y - 0.02 * b; }
  double nose_y() const { return c.y + 0.42 * b; }
  double mouth_y() const { return c.y + 0.63 * b; }
  double chin_y() const { return c.y + b; }
  double HalfWidth(double y) const {
    const double v = std::clamp((y - c.y) / b, -1.0, 1.0);
    return a * (v > 0 ? 1 - jaw * v * v : 1 - 0.06 * v * v);
  }
  double Face(Vec p) const { return Ellipse(p, c, HalfWidth(p.y), b); }
  Normal FaceNormal(Vec p) const {
    Normal n = Bulge(p, c, HalfWidth(p.y), b);
    n.z = n.z * 1.15;  // faces are flatter in front than a ball
    const double s = 1 / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x * s, n.y * s, n.z * s};
  }
  Rgb SkinShadow() const { return skin * Rgb{0.55, 0.42, 0.42}; }
  Rgb Skin(double light) const { return Lit(skin, SkinShadow(), light, 0.07); }
};

// ----------------------------------------------------------------- head parts

void PaintNeck(Canvas& cv, const Sitter& s) {
  const double hw = s.a * s.neck;
  const double top = s.c.y + 0.4 * s.b;
  cv.Fill(
      [&](Vec p) {
        return Box(p, {s.c.x, (top + kH) / 2}, hw, (kH - top) / 2, 4);
      },
      [&](Vec p) {
        const Normal n = Bulge(p, {s.c.x, p.y}, hw + 2, 100);
        const double under_chin = 0.35 + 0.65 * Smooth(s.chin_y() - 2, s.chin_y() + 16, p.y);
        return s.Skin(Diffuse(n) * under_chin * 0.9);
      });
}

void PaintEars(Canvas& cv, const Sitter& s) {
  for (double side : {-1.0, 1.0}) {
    const Vec e{s.c.x + side * s.a * 0.95, s.eye_y() + 0.2 * s.b};
    const double rx = 0.17 * s.a, ry = 0.26 * s.b;
    cv.Fill([&](Vec p) { return Ellipse(p, e, rx, ry); },
            [&](Vec p) { return s.Skin(Diffuse(Bulge(p, e, rx + 3, ry + 3)) * 0.85); });
    cv.Tint(
        [&](Vec p) {
          return Ellipse(p, e + Vec{side * 0.6, 0.5}, rx * 0.5, ry * 0.62);
        },
        {0.72, 0.64, 0.62}, 1.5);
  }
}

void PaintFace(Canvas& cv, const Sitter& s) {
  cv.Fill([&](Vec p) { return s.Face(p); },
          [&](Vec p) { return s.Skin(Diffuse(s.FaceNormal(p), 0.12)); });
  // Warm cheeks and a lit chin.
  for (double side : {-1.0, 1.0})
    cv.Tint(
        [&](Vec p) {
          return Ellipse(p, {s.c.x + side * 0.5 * s.a, s.c.y + 0.3 * s.b}, 0.24 * s.a, 0.14 * s.b);
        },
        {1.04, 0.9, 0.88}, 7);
  cv.Tint(
      [&](Vec p) {
        return Ellipse(p, {s.c.x - 1.5, s.c.y + 0.86 * s.b}, 5, 2.5);
      },
      {1.07, 1.06, 1.05}, 4);
}

void PaintEye(Canvas& cv, const Sitter& s, double side) {
  const Vec e{s.c.x + side * 0.38 * s.a, s.eye_y()};
  const double hw = 0.2 * s.a, hh = 0.066 * s.b;
  // The socket under the brow, deeper towards the nose.
  cv.Tint(
      [&](Vec p) {
        return Ellipse(p, e + Vec{-side * 0.8, -1.5}, hw + 2.5, hh + 3.2);
      },
      {0.8, 0.74, 0.74}, 5);
  const auto almond = [&](Vec p) { return Ellipse(p, e, hw, hh); };
  cv.Fill(almond, [&](Vec p) {
    const double lit =
        Smooth(e.y - hh, e.y + hh, p.y) * (1 - Smooth(0.4, 1.0, std::abs(p.x - e.x) / hw));
    return Mix(Rgb{0.45, 0.38, 0.36}, Rgb{0.84, 0.82, 0.78}, 0.25 + 0.75 * lit);
  });
  const Vec iris_c = e + Vec{0, -0.2};
  const double ir = 0.5 * hw;
  cv.Fill([&](Vec p) { return std::max(Circle(p, iris_c, ir), almond(p)); },
          [&](Vec p) {
            const double r = Length(p - iris_c) / ir;
            const double lid = Smooth(e.y - hh, e.y + 0.5 * hh, p.y);
            return Mix(s.iris * 1.1, s.iris * 0.4, Smooth(0.35, 1.0, r)) * (0.45 + 0.55 * lid);
          });
  cv.Fill([&](Vec p) { return std::max(Circle(p, iris_c, ir * 0.42), almond(p)); },
          [](Vec) {
            return Rgb{0.04, 0.03, 0.03};
          });
  cv.Fill(
      [&](Vec p) {
        return Circle(p, iris_c + Vec{-0.9, -0.6}, 0.5);
      },
      [](Vec) {
        return Rgb{0.95, 0.95, 0.92};
      },
      0.8);
  // Lids: the upper one dark and strongest at the outer corner, the crease
  // above it and the lower lid faint.
  const Rgb lid = s.SkinShadow() * 0.35;
  const double lash = s.lashes ? 0.85 : 0.6;
  cv.Fill(
      [&](Vec p) {
        return Curve(p, {e.x - hw - 0.4, e.y + 0.5}, {e.x, e.y - 2.2 * hh},
                     {e.x + hw + 0.4, e.y + 0.5},
                     lash + 0.25 * Smooth(-hw, hw, side * (p.x - e.x)));
      },
      [&](Vec) { return lid; });
  if (s.lashes)
    cv.Fill(
        [&](Vec p) {
          return Segment(p, {e.x + side * hw, e.y - 0.3}, {e.x + side * (hw + 1.8), e.y - 1.5},
                         0.5);
        },
        [&](Vec) { return lid; });
  cv.Tint(
      [&](Vec p) {
        return Curve(p, {e.x - hw, e.y - 0.8}, {e.x, e.y - 3.2 * hh - 0.8}, {e.x + hw, e.y - 0.8},
                     0.45);
      },
      {0.8, 0.74, 0.74}, 1.5);
  cv.Tint(
      [&](Vec p) {
        return Curve(p, {e.x - hw + 1, e.y + 0.8 * hh}, {e.x, e.y + 2.2 * hh},
                     {e.x + hw - 1, e.y + 0.8 * hh}, 0.3);
      },
      {0.86, 0.82, 0.82}, 1.5);
}

void PaintBrows(Canvas& cv, const Sitter& s) {
  for (double side : {-1.0, 1.0}) {
    const double y = s.eye_y();
    cv.Fill(
        [&](Vec p) {
          return Curve(p, {s.c.x + side * 0.15 * s.a, y - 0.19 * s.b},
                       {s.c.x + side * 0.42 * s.a, y - s.brow_arch * s.b},
                       {s.c.x + side * 0.70 * s.a, y - 0.18 * s.b},
                       s.brow * (1 - 0.35 * Smooth(0.2, 0.7, side * (p.x - s.c.x) / s.a)));
        },
        [&](Vec p) { return s.brows * (0.85 + 0.3 * Strands(p, 1.2, 0.9, s.seed + 3)); }, 1.3);
  }
}

void PaintNose(Canvas& cv, const Sitter& s) {
  const double x = s.c.x, tip = s.nose_y(), top = s.eye_y() + 1;
  // The side away from the light, the lit ridge, the shadow under the tip.
  cv.Tint(
      [&](Vec p) {
        return Curve(p, {x + 3.0, top}, {x + 3.4, tip - 6}, {x + 4.6, tip}, 1.6);
      },
      {0.76, 0.7, 0.7}, 3.5);
  cv.Tint(
      [&](Vec p) {
        return Segment(p, {x - 1.2, top + 3}, {x - 1.0, tip - 2}, 0.8);
      },
      {1.08, 1.07, 1.05}, 2.5);
  cv.Tint(
      [&](Vec p) {
        return Ellipse(p, {x + 1.5, tip + 3.6}, 6.5, 1.9);
      },
      {0.68, 0.62, 0.62}, 2.4);
  cv.Tint([&](Vec p) { return Circle(p, {x - 0.6, tip - 0.4}, 1.8); }, {1.12, 1.1, 1.08}, 2);
  for (double side : {-1.0, 1.0}) {
    cv.Tint(
        [&](Vec p) {
          return Ellipse(p, {x + side * 2.6, tip + 2.2}, 1.4, 0.8);
        },
        {0.45, 0.36, 0.36}, 1);
    cv.Tint(
        [&](Vec p) {
          return Curve(p, {x + side * 4.2, tip - 2.5}, {x + side * 6.0, tip + 1.2},
                       {x + side * 3.8, tip + 2.4}, 0.5);
        },
        {0.72, 0.66, 0.66}, 1.3);
  }
}

void PaintMouth(Canvas& cv, const Sitter& s) {
  const double x = s.c.x, y = s.mouth_y(), hw = 0.34 * s.a;
  const Rgb lip = Mix(s.skin, s.lips, 0.65);
  cv.Tint(
      [&](Vec p) {
        return Segment(p, {x + 0.3, y - 6}, {x + 0.3, y - 3}, 0.9);
      },
      {0.9, 0.86, 0.86}, 1.8);  // the groove above the lip
  cv.Fill(
      [&](Vec p) {
        return Ellipse(p, {x, y - 1.0}, hw, 2.0);
      },
      [&](Vec) { return lip * 0.72; });
  cv.Fill(
      [&](Vec p) {
        return Ellipse(p, {x, y + 1.4}, hw * 0.8, 2.6);
      },
      [&](Vec p) {
        return Lit(lip, lip * 0.6, Diffuse(Bulge(p, {x, y + 1.4}, hw * 0.8, 2.6)), 0.15);
      });
  if (s.teeth) {
    const auto open = [&](Vec p) { return Ellipse(p, {x, y + 0.4}, hw * 0.86, 1.9); };
    cv.Fill(open, [&](Vec) { return s.lips * 0.25; });
    cv.Fill(
        [&](Vec p) {
          return std::max(Ellipse(p, {x, y - 0.4}, hw * 0.7, 1.5), open(p));
        },
        [&](Vec p) { return Hex(0xE8E2D4) * (1 - 0.35 * Smooth(0.3, 1, std::abs(p.x - x) / hw)); });
  } else {
    cv.Fill(
        [&](Vec p) {
          return Curve(p, {x - hw, y - s.smile}, {x, y + 0.9}, {x + hw, y - s.smile}, 0.5);
        },
        [&](Vec) { return s.lips * 0.28; });
  }
  cv.Tint([&](Vec p) { return Ellipse(p, {x, y + 5.2}, hw * 0.55, 1.3); }, {0.84, 0.8, 0.8}, 2.5);
}

// Lines that years leave: folds from nose to mouth, across the brow and at
// the corners of the eyes.
void PaintAge(Canvas& cv, const Sitter& s) {
  if (s.age <= 0) return;
  const Rgb k{1 - 0.2 * s.age, 1 - 0.24 * s.age, 1 - 0.24 * s.age};
  for (double side : {-1.0, 1.0}) {
    const double x = s.c.x + side * 5.5;
    cv.Tint(
        [&](Vec p) {
          return Curve(p, {x, s.nose_y() + 1}, {x + side * 5, s.mouth_y() - 3},
                       {x + side * 4, s.mouth_y() + 3}, 0.5);
        },
        k, 1.6);
    const double ex = s.c.x + side * 0.6 * s.a;
    for (double dy : {-1.5, 1.0})
      cv.Tint(
          [&](Vec p) {
            return Segment(p, {ex, s.eye_y() + dy * 0.6}, {ex + side * 3.5, s.eye_y() + dy * 1.8},
                           0.3);
          },
          k, 1.2);
  }
  for (double dy : {0.42, 0.52})
    cv.Tint(
        [&](Vec p) {
          return Curve(p, {s.c.x - 0.45 * s.a, s.c.y - dy * s.b + 1}, {s.c.x, s.c.y - dy * s.b - 1},
                       {s.c.x + 0.45 * s.a, s.c.y - dy * s.b + 1}, 0.35);
        },
        k, 1.5);
}

void PaintHead(Canvas& cv, const Sitter& s) {
  if (s.ears) PaintEars(cv, s);
  PaintFace(cv, s);
  PaintAge(cv, s);
  PaintEye(cv, s, -1);
  PaintEye(cv, s, 1);
  PaintBrows(cv, s);
  PaintNose(cv, s);
  PaintMouth(cv, s);
}

// ----------------------------------------------------------------- hair

struct Dye {
  Rgb base;
  Rgb dark;
  double sheen = 0.1;
  Vec grain{0.35, 0.9};  // noise scale across and along the strands
  double wave = 0;       // how far the strands swing from side to side
};

// The sideways swing of wavy hair at height y.
double Wave(double y) {
  return SinTurns(y / 26);
}

// Hair lit as the dome (c, rx, ry), with a soft shadow on the skin below.
void PaintHair(Canvas& cv, const Shape& shape, const Dye& dye, Vec c, double rx, double ry,
               uint32_t seed, bool shadow = true) {
  if (shadow) CastShadow(cv, shape, {1, 2.5}, 4, 0.72);
  cv.Fill(
      shape,
      [&](Vec p) {
        const Vec q{p.x + dye.wave * Wave(p.y), p.y};
        const double light =
            Diffuse(Bulge(p, c, rx, ry)) * (0.6 + 0.6 * Strands(q, dye.grain.x, dye.grain.y, seed));
        return Lit(dye.base, dye.dark, light, dye.sheen);
      },
      1.2);
}

// A full beard over cheeks, jaw and chin, leaving the lips free.
void PaintBeard(Canvas& cv, const Sitter& s, const Dye& dye, double length, double width) {
  const Vec c{s.c.x, s.c.y + 0.45 * s.b + length / 2};
  const double rx = s.a * width, ry = s.b * 0.72 + length / 2;
  PaintHair(
      cv,
      [&](Vec p) {
        const double u = (p.x - s.c.x) / s.a;
        const double top = s.c.y + 0.5 * s.b - 0.42 * s.b * u * u - p.y;
        const double lips = Ellipse(p, {s.c.x, s.mouth_y() + 1.5}, 0.27 * s.a, 3.2);
        return Cut(std::max(Ellipse(p, c, rx, ry), top), lips) + Fray(p, 2.5, 0.5, 9);
      },
      dye, c, rx, ry, s.seed + 20, false);
}

void PaintMoustache(Canvas& cv, const Sitter& s, const Dye& dye, double thickness, double droop) {
  const double y = s.nose_y() + 3.5;
  PaintHair(
      cv,
      [&](Vec p) {
        return Curve(p, {s.c.x - 0.4 * s.a, y + droop}, {s.c.x, y - 3.5},
                     {s.c.x + 0.4 * s.a, y + droop},
                     thickness * (1 - 0.5 * std::abs(p.x - s.c.x) / s.a)) +
               Fray(p, 1.2, 0.7, 10);
      },
      dye, {s.c.x, y}, 0.5 * s.a, 6, s.seed + 21, false);
}

// Short hairs on jaw and chin, as a speckle.
void PaintStubble(Canvas& cv, const Sitter& s, Rgb colour, double strength) {
  cv.Each([&](Vec p, Rgb& px) {
    const double u = (p.x - s.c.x) / s.a;
    const double top = s.c.y + 0.5 * s.b - 0.42 * s.b * u * u - p.y;
    const double lips = Ellipse(p, {s.c.x, s.mouth_y() + 1}, 0.3 * s.a, 3.2);
    const double a = Cover(Cut(std::max(s.Face(p) - 1, top), lips), 4);
    const double dot = HashUnit(int(p.x), int(p.y), s.seed + 30);
    if (a > 0) px = Mix(px, px * colour, a * strength * (0.4 + 0.6 * dot));
  });
}

// ----------------------------------------------------------------- glasses

void PaintGlasses(Canvas& cv, const Sitter& s, double rx, double ry, Rgb frame, double thick) {
  const double ey = s.eye_y() + 0.5;
  const auto rims = [&](Vec p) {
    double d = 1e9;
    for (double side : {-1.0, 1.0}) {
      const Vec e{s.c.x + side * 0.38 * s.a, ey};
      d = Union(d, std::abs(Ellipse(p, e, rx, ry)) - thick);
      d = Union(
          d, Segment(p, {e.x + side * rx, ey - 1}, {s.c.x + side * 0.97 * s.a, ey - 1.5}, thick));
    }
    const double inner = 0.38 * s.a - rx;
    return Union(
        d, Curve(p, {s.c.x - inner, ey - 1}, {s.c.x, ey - 3.5}, {s.c.x + inner, ey - 1}, thick));
  };
  CastShadow(cv, rims, {1.5, 2.2}, 2, 0.82);
  for (double side : {-1.0, 1.0}) {
    const Vec e{s.c.x + side * 0.38 * s.a, ey};
    cv.Tint([&](Vec p) { return Ellipse(p, e, rx, ry); }, {1.02, 1.04, 1.07});
    cv.Tint(
        [&](Vec p) {
          return std::max(
              Segment(p, e + Vec{-rx * 0.5, ry * 0.1}, e + Vec{rx * 0.1, -ry * 0.6}, 0.8),
              Ellipse(p, e, rx, ry));
        },
        {1.25, 1.25, 1.28}, 2);
  }
  cv.Fill(
      rims, [&](Vec p) { return Lit(frame, frame * 0.35, Smooth(ey + ry, ey - ry, p.y), 0.3); },
      0.9);
}

// ---------------------------------------------------------------- clothes

// The upper body: shoulders falling gently from the neck, then rounding
// down into the arms at the picture's edges.
struct Torso {
  double top;              // height of the shoulders beside the neck
  double half_width = 60;  // where the shoulders round down into the arms
};

double TorsoShape(const Torso& t, Vec p) {
  const double u = std::max(0.0, std::abs(p.x - kMidX) - 14) / (t.half_width - 14);
  const double u5 = u * u * u * u * u;
  const double edge = t.top + 14 * u + 12 * u5 * u;
  const double slope = (14 + 72 * u5) / (t.half_width - 14);
  return (edge - p.y) / std::sqrt(1 + slope * slope);
}

// Cloth lit as a wide cylinder whose top turns to the light, with soft folds.
Rgb Cloth(const Torso& t, Vec p, Rgb base, uint32_t seed) {
  const double u = std::clamp((p.x - kMidX) / 74, -1.0, 1.0);
  const double top = Smooth(t.top + 26, t.top - 2, p.y);
  const double len = std::sqrt(1 + 0.5 * top * top);
  const Normal n{u / len, -0.7 * top / len, std::sqrt(std::max(0.0, 1 - u * u)) / len};
  const double folds = 0.85 + 0.3 * Noise(p.x * 0.06, p.y * 0.03, seed);
  return Lit(base, base * Rgb{0.3, 0.3, 0.36}, Diffuse(n, 0.1) * folds, 0.05);
}

void PaintCloth(Canvas& cv, const Shape& shape, const Torso& t, Rgb base, uint32_t seed) {
  cv.Fill(shape, [&](Vec p) { return Cloth(t, p, base, seed); });
}

void PaintTorso(Canvas& cv, const Torso& t, Rgb base, uint32_t seed) {
  PaintCloth(
      cv, [&](Vec p) { return TorsoShape(t, p); }, t, base, seed);
}

// The neck's shadow on the chest.
void PaintChestShadow(Canvas& cv, const Sitter& s, const Torso& t) {
  cv.Tint(
      [&](Vec p) {
        return Ellipse(p, {s.c.x + 4, t.top + 2}, s.a * 0.8, 10);
      },
      {0.7, 0.7, 0.74}, 10);
}

// A V-shaped opening from the neck down to `depth` below the shoulders.
double Neckline(Vec p, const Torso& t, double half_width, double depth) {
  return Polygon(
      p,
      {{kMidX - half_width, t.top - 20}, {kMidX + half_width, t.top - 20}, {kMidX, t.top + depth}});
}

// Two lapels along a V opening.
void PaintLapels(Canvas& cv, const Torso& t, double half_width, double depth, Rgb base,
                 uint32_t seed) {
  for (double side : {-1.0, 1.0}) {
    const auto lapel = [&](Vec p) {
      return std::max(Polygon(p, {{kMidX + side * half_width, t.top - 3},
                                  {kMidX + side * (half_width + 14), t.top + 4},
                                  {kMidX + side * 12, t.top + depth + 12},
                                  {kMidX, t.top + depth}}),
                      TorsoShape(t, p));
    };
    CastShadow(cv, lapel, {2, 2}, 3, 0.7);
    PaintCloth(cv, lapel, t, base * 1.12, seed);
    cv.Tint([&](Vec p) { return std::abs(lapel(p)) - 0.3; }, {0.6, 0.6, 0.62}, 1.2);
  }
}

void PaintButtons(Canvas& cv, std::vector<Vec> at, double r, Rgb metal) {
  for (Vec b : at) {
    cv.Tint([&](Vec p) { return Circle(p, b + Vec{0.8, 1}, r); }, {0.6, 0.6, 0.6}, 1.5);
    cv.Fill([&](Vec p) { return Circle(p, b, r); },
            [&](Vec p) { return Lit(metal, metal * 0.35, Diffuse(Bulge(p, b, r, r)), 0.4); });
  }
}

// ---------------------------------------------------------------- finishing

// Darkens the corners like an old lens and adds a fine grain.
void Finish(Canvas& cv, uint32_t seed, double vignette = 0.45) {
  cv.Each([&](Vec p, Rgb& c) {
    const double u = (p.x - kMidX) / (kW * 0.62), v = (p.y - kH * 0.45) / (kH * 0.62);
    c = c * (1 - vignette * Smooth(0.45, 1.25, u * u + v * v));
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    const double grain = (HashUnit(x, y, seed) + HashUnit(x, y, seed + 1) - 1) * 0.035;
    c = c + kWhite * grain;
  });
}

void VerticalGradient(Canvas& cv, Rgb top, Rgb bottom, double y0, double y1) {
  cv.Each([&](Vec p, Rgb& c) { c = Mix(top, bottom, Smooth(y0, y1, p.y)); });
}

// Sharp-peaked noise for mountain ridges: 0 in the valleys, 1 on the peaks.
double Ridge(double x, uint32_t seed) {
  double h = 0, amp = 0.6;
  for (int i = 0; i < 4; ++i) {
    h += amp * (1 - std::abs(2 * Noise(x, 0.5, seed + uint32_t(i)) - 1));
    x *= 2.1;
    amp *= 0.45;
  }
  return h;
}

// ------------------------------------------------------------- the settings

// A pine forest in the morning mist.
void Forest(Canvas& cv) {
  cv.Each([](Vec p, Rgb& c) {
    c = Mix(Hex(0xD8E4C8), Hex(0x2E4A34), Smooth(10, 170, p.y + 0.3 * std::abs(p.x - 95)));
  });
  for (int layer = 0; layer < 3; ++layer) {
    const Rgb tree = Mix(Hex(0x14301E), Hex(0xB8CCB0), 0.55 - 0.22 * layer);
    for (int i = 0; i < 9; ++i) {
      const double x = HashUnit(i, layer, 11) * 160 - 7, h = 90 + 50 * HashUnit(i, layer, 12);
      const double base = 150 + 20 * layer, top = base - h, w = 13 + 6 * layer;
      cv.Fill(
          [&](Vec p) {
            const double t = (p.y - top) / h;
            const double jag = 2.5 * (0.5 + 0.5 * SinTurns(p.y / 9 + i));
            return std::max(std::abs(p.x - x) - w * t - jag * t, top - p.y);
          },
          [&](Vec p) { return tree * (0.85 + 0.25 * Noise(p.x * 0.2, p.y * 0.2, 13)); },
          3.0 + 1.5 * layer);
    }
  }
  // Shafts of sun through the trees.
  cv.Shade([](Vec p) { return -1.0 + 0 * p.x; },
           [](Vec p) {
             const double band = 0.5 + 0.5 * SinTurns((p.x + 0.45 * p.y) / 38);
             return kWhite * (1 + 0.12 * band * band * (1 - Smooth(20, 160, p.y)));
           });
}

// A summer sky over a meadow.
void Meadow(Canvas& cv) {
  VerticalGradient(cv, Hex(0x3E74C4), Hex(0xBCD6EE), 0, 125);
  cv.Each([](Vec p, Rgb& c) {
    const double f = Fbm(p.x / 38, p.y / 15, 41, 4);
    const double cloud = Smooth(0.5, 0.72, f) * (1 - Smooth(70, 120, p.y));
    const double belly = Smooth(0.55, 0.8, Fbm(p.x / 38, (p.y - 4) / 15, 41, 4));
    c = Mix(c, Mix(Hex(0xA8B4C8), Hex(0xFAFAF6), belly), cloud);
  });
  cv.Fill([](Vec p) { return 118 + 10 * Noise(p.x / 30, 0.5, 42) - p.y; },
          [](Vec p) { return Mix(Hex(0x88A8A0), Hex(0x6A9078), Smooth(110, 135, p.y)); }, 2.5);
  cv.Fill([](Vec p) { return 134 + 7 * Noise(p.x / 22, 1.5, 43) - p.y; },
          [](Vec p) {
            const double grass = 0.85 + 0.3 * Noise(p.x * 0.3, p.y * 0.08, 44);
            return Mix(Hex(0x7AAE48), Hex(0x2E5A20), Smooth(130, 182, p.y)) * grass;
          },
          2);
  for (int i = 0; i < 70; ++i) {
    const Vec f{HashUnit(i, 1, 45) * kW, 138 + HashUnit(i, 2, 45) * 44};
    const Rgb colour = HashUnit(i, 3, 45) < 0.5 ? Hex(0xF4E070) : Hex(0xF4F0F0);
    cv.Fill([&](Vec p) { return Circle(p, f, 0.5 + (f.y - 130) / 50); },
            [&](Vec) { return colour; }, 1.6);
  }
}

// A study: shelves of books in lamplight.
void Study(Canvas& cv) {
  VerticalGradient(cv, Hex(0x4A2E1C), Hex(0x24140C), 0, 182);
  const Rgb spines[] = {Hex(0x7A1E1E), Hex(0x2A4A30), Hex(0x1E2E50), Hex(0x8A6A2A),
                        Hex(0x5A3020), Hex(0x3A2A40), Hex(0x9A8A6A)};
  for (int shelf = 0; shelf < 5; ++shelf) {
    const double floor = 40 + shelf * 44;
    double x = -3 - 6 * HashUnit(shelf, 0, 51);
    for (int i = 0; x < kW; ++i) {
      const double w = 4 + 5 * HashUnit(i, shelf, 52), h = 26 + 10 * HashUnit(i, shelf, 53);
      const Rgb spine = spines[Hash(i, shelf, 54) % 7];
      const Vec c{x + w / 2, floor - h / 2};
      cv.Fill([&](Vec p) { return Box(p, c, w / 2 - 0.4, h / 2, 0.8); },
              [&](Vec p) {
                const double round = Diffuse(Bulge(p, {c.x, p.y}, w / 2 + 0.5, 100), 0.4);
                const double band = std::abs(p.y - (floor - h + 5)) < 1 ? 1.5 : 1.0;
                return spine * (0.45 + 0.65 * round) * band;
              },
              1.5);
      x += w;
    }
    cv.Fill(
        [&](Vec p) {
          return Box(p, {kMidX, floor + 2.5}, 100, 2.5, 0);
        },
        [&](Vec p) { return Mix(Hex(0x7A5030), Hex(0x3A2414), Smooth(floor, floor + 5, p.y)); },
        1.5);
  }
  // Warm light from a lamp at the upper right.
  cv.Shade([](Vec p) { return -1.0 + 0 * p.x; },
           [](Vec p) {
             const double d = Length(p - Vec{130, 20}) / 150;
             return Rgb{1.25, 1.1, 0.85} * (1.15 - 0.75 * Smooth(0, 1, d));
           });
}

// Snowy peaks under a pale winter sky, and falling snow. Each peak's face
// towards the sun is lit, the other in blue shade.
void Mountains(Canvas& cv) {
  VerticalGradient(cv, Hex(0x5E8EC4), Hex(0xE0EAF4), 0, 120);
  struct Peak {
    double x, top, steep;
  };
  const auto range = [&](std::vector<Peak> peaks, double base, Rgb lit, Rgb shade, uint32_t seed,
                         double soft) {
    for (const Peak& k : peaks) {
      const auto jag = [&](Vec p) { return 4 * (Ridge(p.x / 9, seed) - 0.5); };
      cv.Fill(
          [&](Vec p) {
            return std::max(k.top + std::abs(p.x - k.x) * k.steep + jag(p) - p.y, p.y - base);
          },
          [&](Vec p) {
            const double crease =
                k.x + 4 * (Noise(p.y / 6, 0.5, seed + 1) - 0.5) + 0.25 * (p.y - k.top);
            const double lit_side = Smooth(crease + 1.5, crease - 1.5, p.x);
            const double gully = Noise(p.x / 3 + p.y / 5, p.y / 12, seed + 2);
            const Rgb face = Mix(shade, lit, 0.15 + 0.85 * lit_side) * (0.92 + 0.16 * gully);
            return Mix(face, shade * 0.9, 0.5 * Smooth(k.top, base + 20, p.y));
          },
          soft);
    }
  };
  range({{10, 38, 0.9}, {58, 52, 1.1}, {112, 30, 0.8}, {150, 45, 1.0}}, 130, Hex(0xEEF2FA),
        Hex(0x9CB0CE), 61, 2.5);
  range({{-6, 78, 0.9}, {36, 92, 0.7}, {128, 70, 0.85}}, 182, Hex(0xFCFDFF), Hex(0x7890B6), 62,
        1.5);
  for (int i = 0; i < 90; ++i) {
    const Vec f{HashUnit(i, 1, 63) * kW, HashUnit(i, 2, 63) * kH};
    const double r = 0.4 + 0.9 * HashUnit(i, 3, 63);
    cv.Fill([&](Vec p) { return Circle(p, f, r); }, [](Vec) { return Hex(0xF8FAFF); }, 1.2 + r);
  }
}

// A city at night, its lights out of focus.
void City(Canvas& cv) {
  VerticalGradient(cv, Hex(0x080C26), Hex(0x46305A), 0, 140);
  for (int i = 0; i < 16; ++i) {
    const double x = i * 10 - 8 + 6 * HashUnit(i, 0, 71), w = 9 + 9 * HashUnit(i, 1, 71);
    const double top = 45 + 75 * HashUnit(i, 2, 71);
    const Rgb wall = Mix(Hex(0x0E1226), Hex(0x1E1E3A), HashUnit(i, 3, 71));
    cv.Fill(
        [&](Vec p) {
          return Box(p, {x + w / 2, (top + 200) / 2}, w / 2, (200 - top) / 2, 0);
        },
        [&](Vec p) {
          const int cx = static_cast<int>((p.x - x) / 3), cy = static_cast<int>((p.y - top) / 4);
          const bool lit = HashUnit(cx, cy + 50 * i, 72) < 0.3 && int(p.x - x) % 3 != 0 &&
                           int(p.y - top) % 4 > 1;
          return lit ? Hex(0xE8B860) : wall;
        },
        1.2);
  }
  for (int i = 0; i < 26; ++i) {
    const Vec c{HashUnit(i, 1, 73) * kW, 60 + HashUnit(i, 2, 73) * 120};
    const double r = 3 + 6 * HashUnit(i, 3, 73);
    const Rgb colours[] = {Hex(0xF0A040), Hex(0xF8E0A0), Hex(0xE06080), Hex(0x70C0E0)};
    const Rgb light = colours[Hash(i, 4, 73) % 4];
    cv.Each([&](Vec p, Rgb& px) {
      const double a =
          Cover(Circle(p, c, r), 1.5) * 0.35 * (0.7 + 0.3 * Smooth(0, r, Length(p - c)));
      px = px + light * a;
    });
  }
}

// A harbour: the sea, a far cape and its lighthouse.
void Sea(Canvas& cv) {
  VerticalGradient(cv, Hex(0x4E82BA), Hex(0xDCE6EE), 0, 112);
  cv.Each([](Vec p, Rgb& c) {
    const double cloud =
        Smooth(0.55, 0.75, Fbm(p.x / 50, p.y / 10, 81, 4)) * (1 - Smooth(60, 105, p.y));
    c = Mix(c, Hex(0xF2F4F6), cloud * 0.8);
  });
  cv.Fill([](Vec p) { return 104 - 14 * Smooth(100, 140, p.x) + 2 * Noise(p.x / 5, 0, 82) - p.y; },
          [](Vec p) { return Mix(Hex(0x6A7E7A), Hex(0x4A5A50), Smooth(90, 112, p.y)); }, 1.5);
  const double lx = 127, ltop = 72;
  cv.Fill(
      [&](Vec p) {
        const double half = 2.6 + 1.2 * (p.y - ltop) / 22;
        return std::max(std::abs(p.x - lx) - half, std::max(ltop - p.y, p.y - 94));
      },
      [&](Vec p) {
        const bool red = int((p.y - ltop) / 5) % 2 == 1;
        const double light = 0.6 + 0.4 * Smooth(lx + 3, lx - 3, p.x);
        return (red ? Hex(0xC03028) : Hex(0xF0F0EA)) * light;
      },
      1);
  cv.Fill(
      [&](Vec p) {
        return Box(p, {lx, ltop - 3}, 2.4, 3, 1);
      },
      [](Vec) { return Hex(0xFFF0B0); });
  cv.Fill(
      [&](Vec p) {
        return Ellipse(p, {lx, ltop - 6.5}, 3.2, 1.6);
      },
      [](Vec) { return Hex(0x3A2A2A); });
  cv.Fill([](Vec p) { return 112.5 - p.y; },
          [](Vec p) {
            const double depth = Smooth(112, 182, p.y);
            const double scale = 0.25 + 2.5 * depth;
            const double wave = Noise(p.x / (6 * scale), p.y / (0.8 * scale), 83);
            const Rgb sea = Mix(Hex(0x5A8AA8), Hex(0x1A3A5A), depth);
            return sea * (0.85 + 0.35 * wave) + kWhite * (0.25 * Smooth(0.78, 0.9, wave));
          },
          1);
}

// Dunes under a sunset.
void Desert(Canvas& cv) {
  cv.Each([](Vec p, Rgb& c) {
    const double t = p.y / 125;
    c = t < 0.5 ? Mix(Hex(0x30205E), Hex(0xC04A58), Smooth(0, 0.5, t))
                : Mix(Hex(0xC04A58), Hex(0xF8C868), Smooth(0.5, 1, t));
  });
  const Vec sun{112, 104};
  cv.Each([&](Vec p, Rgb& c) {
    const double d = Length(p - sun);
    c = Mix(c, Hex(0xFFF2C0), Cover(d - 15, 1.5));
    c = c + Hex(0xF8A050) * (0.35 * (1 - Smooth(14, 70, d)));
  });
  const Rgb sand[] = {Hex(0xB0583A), Hex(0x84382A), Hex(0x50201A)};
  for (int i = 0; i < 3; ++i) {
    const double base = 118 + 22 * i, amp = 6 + 4 * i, period = 70 + 25 * i;
    cv.Fill([&](Vec p) { return base + amp * SinTurns(p.x / period + 0.3 * i) - p.y; },
            [&](Vec p) {
              const double crest = base + amp * SinTurns(p.x / period + 0.3 * i);
              const double rim = 1 - Smooth(0, 5, p.y - crest);
              return sand[i] * (0.9 + 0.2 * Noise(p.x / 8, p.y / 3, 91)) +
                     Hex(0xF0A060) * (0.3 * rim);
            },
            1.5);
  }
}

// A garden in flower, out of focus.
void Garden(Canvas& cv) {
  VerticalGradient(cv, Hex(0x8AB060), Hex(0x1C3C1E), 0, 182);
  cv.Each([](Vec p, Rgb& c) {
    const double leaves = Fbm(p.x / 12, p.y / 12, 101, 3);
    c = c * (0.6 + 0.8 * leaves);
  });
  for (int i = 0; i < 30; ++i) {
    const Vec c{HashUnit(i, 1, 102) * kW, HashUnit(i, 2, 102) * 100};
    const double r = 3 + 5 * HashUnit(i, 3, 102);
    cv.Each([&](Vec p, Rgb& px) { px = px + Hex(0xE8F0A0) * (0.3 * Cover(Circle(p, c, r), 2)); });
  }
  // Blossoms, as soft as the leaves.
  const Rgb petals[] = {Hex(0xE87AA8), Hex(0xF4ECF0), Hex(0xF0D050), Hex(0xC050A0)};
  for (int i = 0; i < 22; ++i) {
    const Vec c{HashUnit(i, 1, 103) * kW, 20 + HashUnit(i, 2, 103) * 160};
    const double r = 2.5 + 3 * HashUnit(i, 4, 103);
    const Rgb petal = petals[Hash(i, 3, 103) % 4];
    cv.Fill([&](Vec p) { return Circle(p, c, r); },
            [&](Vec p) { return petal * (0.75 + 0.3 * Smooth(c.y + r, c.y - r, p.y)); }, 3);
  }
}

// ------------------------------------------------------------ the travellers

// Tobrek: a woodsman, bearded, in a rust roll-neck, among the pines.
void Tobrek(Canvas& cv) {
  Forest(cv);
  Sitter s;
  s.skin = Hex(0xE0A888);
  s.iris = Hex(0x6A7F4A);
  s.brows = Hex(0x4A3020);
  s.lips = Hex(0xB05A50);
  s.jaw = 0.05;
  s.brow = 1.6;
  s.brow_arch = 0.28;
  s.age = 0.3;
  s.seed = 101;
  const Torso torso{s.chin_y() + 15};
  PaintNeck(cv, s);
  PaintTorso(cv, torso, Hex(0xB0502A), 5);
  cv.Shade([&](Vec p) { return TorsoShape(torso, p); },
           [](Vec p) { return kWhite * (0.92 + 0.08 * SinTurns(p.x / 3.2)); });
  PaintCloth(
      cv,
      [&](Vec p) {
        return Box(p, {s.c.x, s.chin_y() + 18}, s.a * 0.72, 10, 6);
      },
      torso, Hex(0xB85A30), 6);
  cv.Shade(
      [&](Vec p) {
        return Box(p, {s.c.x, s.chin_y() + 18}, s.a * 0.72, 10, 6);
      },
      [](Vec p) { return kWhite * (0.85 + 0.15 * SinTurns(p.x / 3.2)); });
  PaintHead(cv, s);
  const Dye beard{Hex(0x6A4428), Hex(0x1E1008), 0.05, {0.9, 0.25}};
  PaintBeard(cv, s, beard, 4, 1.0);
  PaintMoustache(cv, s, beard, 2.4, 3.5);
  PaintHair(
      cv,
      [&](Vec p) {
        const double cap = Ellipse(p, {s.c.x + 1, s.c.y - 0.28 * s.b}, s.a * 1.08, s.b * 0.84);
        const double u = (p.x - s.c.x) / s.a;
        const double line = s.c.y - 0.55 * s.b + 0.4 * s.b * u * u * u * u - 3 * u;
        return std::max(cap, p.y - line) + Fray(p, 1.5, 0.4, 31);
      },
      {Hex(0x6A4228), Hex(0x1E120A), 0.1, {0.35, 0.9}}, {s.c.x, s.c.y - 0.3 * s.b}, s.a * 1.1,
      s.b * 0.9, 32);
  Finish(cv, 100);
}

// Melvist: long fair waves, a coral blouse, a summer meadow.
void Melvist(Canvas& cv) {
  Meadow(cv);
  Sitter s;
  s.a = 28;
  s.b = 37;
  s.c = {kMidX, 76};
  s.skin = Hex(0xF2C6AA);
  s.iris = Hex(0x4A7CB8);
  s.brows = Hex(0x8A6438);
  s.lips = Hex(0xD05E6A);
  s.jaw = 0.38;
  s.lashes = true;
  s.smile = 1.3;
  s.neck = 0.46;
  s.brow = 1.0;
  s.seed = 201;
  s.ears = false;
  const Dye hair{Hex(0xDCB060), Hex(0x5A3A14), 0.18, {0.6, 0.07}, 3};
  const Vec dome{s.c.x, s.c.y + 10};
  const double rx = s.a * 1.5, ry = s.b * 2.2;
  // Behind the shoulders, then falling over them in front.
  const auto mass = [&](Vec p, double width, double bottom) {
    const double top = Ellipse(p, {s.c.x, s.c.y - 0.15 * s.b}, s.a * 1.22, s.b * 1.0);
    const double half = width - 4 * Smooth(s.c.y, bottom, p.y);
    const double fall = std::max(std::abs(p.x - s.c.x + 3 * Wave(p.y)) - half,
                                 std::max(s.c.y - 0.2 * s.b - p.y, p.y - bottom));
    return SmoothUnion(top, fall, 10) + Fray(p, 2, 0.3, 202);
  };
  PaintHair(
      cv, [&](Vec p) { return mass(p, s.a * 1.3, 175); },
      {hair.base * 0.7, hair.dark, 0.1, hair.grain, 3}, dome, rx, ry, 203, false);
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  PaintCloth(
      cv, [&](Vec p) { return Cut(TorsoShape(torso, p), Neckline(p, torso, 12, 20)); }, torso,
      Hex(0xE46A56), 7);
  PaintChestShadow(cv, s, torso);
  cv.Fill(
      [&](Vec p) {
        return Curve(p, {s.c.x - 11, torso.top - 6}, {s.c.x, torso.top + 20},
                     {s.c.x + 11, torso.top - 6}, 0.35);
      },
      [](Vec) { return Hex(0xD8B868); }, 0.8);
  cv.Fill(
      [&](Vec p) {
        return Ellipse(p, {s.c.x, torso.top + 9.5}, 1.6, 2.2);
      },
      [&](Vec p) {
        return Lit(Hex(0x60A0D0), Hex(0x183060), Smooth(torso.top + 12, torso.top + 7, p.y), 0.5);
      });
  const auto locks = [&](Vec p) {
    const double inner =
        s.a * 0.8 + 2 * Smooth(s.c.y, s.chin_y(), p.y) + 8 * Smooth(s.chin_y(), 160, p.y);
    return Cut(mass(p, s.a * 1.38, 165), std::abs(p.x - s.c.x + 3 * Wave(p.y)) - inner);
  };
  PaintHead(cv, s);
  const double part = s.c.x - 0.25 * s.a;
  PaintHair(
      cv,
      [&](Vec p) {
        const double cap = Ellipse(p, {s.c.x, s.c.y - 0.2 * s.b}, s.a * 1.16, s.b * 0.95);
        const double reach = p.x < part ? part - (s.c.x - s.a) : (s.c.x + s.a) - part;
        const double t = (p.x - part) / reach;
        const double line = s.c.y - 0.8 * s.b + 0.72 * s.b * t * t;
        return Union(std::max(cap, p.y - line), locks(p)) + Fray(p, 1.2, 0.5, 206);
      },
      hair, dome, rx, ry, 207);
  Finish(cv, 200, 0.35);
}

// Gorvint: a scholar, bald and spectacled, in tweed, among his books.
void Gorvint(Canvas& cv) {
  Study(cv);
  Sitter s;
  s.b = 40;
  s.c = {kMidX, 80};
  s.skin = Hex(0xE8B49A);
  s.iris = Hex(0x5A4634);
  s.brows = Hex(0xB4AEA4);
  s.lips = Hex(0xB06A60);
  s.jaw = 0.12;
  s.smile = 0.4;
  s.age = 0.9;
  s.brow = 1.8;
  s.brow_arch = 0.26;
  s.seed = 301;
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  const double v = 17, depth = 44;
  PaintCloth(
      cv, [&](Vec p) { return TorsoShape(torso, p); }, torso, Hex(0x7A5A3C), 8);
  cv.Shade([&](Vec p) { return TorsoShape(torso, p); },
           [](Vec p) {
             return kWhite * (0.9 + 0.1 * SinTurns((p.x + p.y) / 3) * SinTurns((p.x - p.y) / 9));
           });
  const auto shirt = [&](Vec p) {
    return std::max(Neckline(p, torso, v, depth), torso.top - 9 - p.y);
  };
  cv.Fill(shirt, [&](Vec p) { return Cloth(torso, p, Hex(0xECE8DE), 9); });
  const auto tie = [&](Vec p) {
    const double knot = Polygon(p, {{s.c.x - 3.5, torso.top - 3},
                                    {s.c.x + 3.5, torso.top - 3},
                                    {s.c.x + 2.2, torso.top + 3},
                                    {s.c.x - 2.2, torso.top + 3}});
    const double blade = Polygon(p, {{s.c.x - 2.2, torso.top + 3},
                                     {s.c.x + 2.2, torso.top + 3},
                                     {s.c.x + 5.5, kH},
                                     {s.c.x - 5.5, kH}});
    return Union(knot, blade);
  };
  CastShadow(cv, tie, {1.5, 1}, 2, 0.75);
  cv.Fill(tie, [&](Vec p) {
    return Cloth(torso, p, Hex(0x8A2030), 10) * (0.9 + 0.1 * SinTurns((p.x + p.y) / 4));
  });
  for (double side : {-1.0, 1.0}) {
    const auto point = [&](Vec p) {
      return Polygon(p, {{s.c.x + side * 2, torso.top - 4},
                         {s.c.x + side * 15, torso.top - 10},
                         {s.c.x + side * 12, torso.top + 6},
                         {s.c.x + side * 4, torso.top + 8}});
    };
    CastShadow(cv, point, {1.5, 1.5}, 2, 0.75);
    cv.Fill(point, [&](Vec p) { return Cloth(torso, p, Hex(0xF4F0E8), 11); });
    cv.Tint([&](Vec p) { return std::abs(point(p)) - 0.3; }, {0.7, 0.7, 0.72}, 1.2);
  }
  PaintLapels(cv, torso, v, depth, Hex(0x7A5A3C), 8);
  PaintHead(cv, s);
  const Dye grey{Hex(0xC0BCB4), Hex(0x4A4640), 0.1, {0.4, 1.2}};
  for (double side : {-1.0, 1.0})
    PaintHair(
        cv,
        [&](Vec p) {
          return Cut(Ellipse(p, {s.c.x + side * 0.93 * s.a, s.c.y - 0.12 * s.b}, 0.2 * s.a,
                             0.3 * s.b),
                     Ellipse(p, {s.c.x + side * 0.97 * s.a, s.eye_y() + 0.2 * s.b}, 0.17 * s.a,
                             0.26 * s.b)) +
                 Fray(p, 2.5, 0.45, 302);
        },
        grey, {s.c.x, s.c.y}, s.a, s.b, 303);
  cv.Tint(
      [&](Vec p) {
        return Ellipse(p, {s.c.x - 0.35 * s.a, s.c.y - 0.72 * s.b}, 8, 4.5);
      },
      {1.18, 1.16, 1.14}, 6);
  PaintMoustache(cv, s, grey, 2.0, 2.5);
  PaintGlasses(cv, s, 7.6, 6.4, Hex(0xC8A860), 0.55);
  Finish(cv, 300, 0.5);
}

// Helmur: a mountaineer in a fur hat and green scarf, before the snows.
void Helmur(Canvas& cv) {
  Mountains(cv);
  Sitter s;
  s.skin = Hex(0xEAA890);
  s.iris = Hex(0x5A8CAA);
  s.brows = Hex(0xA05A2A);
  s.lips = Hex(0xB05850);
  s.jaw = 0.0;
  s.smile = 1.2;
  s.brow = 1.5;
  s.age = 0.4;
  s.seed = 401;
  const Torso torso{s.chin_y() + 15};
  PaintNeck(cv, s);
  PaintTorso(cv, torso, Hex(0x4A5C74), 12);
  const Rgb wool = Hex(0x3C8050);
  const auto scarf = [&](Vec p) {
    const double wrap = Box(p, {s.c.x, s.chin_y() + 14}, s.a * 0.85, 9, 7);
    const double end = Box(p, {s.c.x + 12, s.chin_y() + 44}, 7, 26, 3);
    return Union(wrap, end) + Fray(p, 1, 0.8, 402);
  };
  CastShadow(cv, scarf, {2, 3}, 4, 0.7);
  PaintCloth(cv, scarf, torso, wool, 13);
  cv.Shade(scarf, [](Vec p) {
    return kWhite * (0.82 + 0.18 * std::abs(SinTurns(p.x / 5 + 0.25 * SinTurns(p.y / 4))));
  });
  PaintHead(cv, s);
  PaintStubble(cv, s, {0.72, 0.55, 0.45}, 0.8);
  PaintMoustache(cv, s, {Hex(0xB0622C), Hex(0x3A1A08), 0.05, {0.9, 0.3}}, 2.2, 2);
  // The hat: a leather crown, a fur band over the brow and fur flaps over the ears.
  const Dye fur{Hex(0x9A8A76), Hex(0x3A3028), 0.12, {0.9, 0.9}};
  for (double side : {-1.0, 1.0})
    PaintHair(
        cv,
        [&](Vec p) {
          return Box(p, {s.c.x + side * s.a * 1.0, s.c.y + 0.05 * s.b}, 8, 21, 7) +
                 Fray(p, 3, 0.6, 403);
        },
        fur, {s.c.x + side * s.a, s.c.y}, 12, 26, 404);
  const auto crown = [&](Vec p) {
    return std::max(Ellipse(p, {s.c.x, s.c.y - 0.6 * s.b}, s.a * 1.1, s.b * 0.6),
                    p.y - (s.c.y - 0.4 * s.b));
  };
  cv.Fill(crown, [&](Vec p) {
    return Lit(Hex(0x3A4050), Hex(0x10121A),
               Diffuse(Bulge(p, {s.c.x, s.c.y - 0.6 * s.b}, s.a * 1.1, s.b * 0.6)), 0.25);
  });
  PaintHair(
      cv,
      [&](Vec p) {
        return Box(p, {s.c.x, s.c.y - 0.45 * s.b}, s.a * 1.16, 7.5, 6) + Fray(p, 3, 0.6, 405);
      },
      fur, {s.c.x, s.c.y - 0.45 * s.b}, s.a * 1.2, 14, 406);
  Finish(cv, 400, 0.35);
}

// Orvel: a black bob and a red scarf in the city night.
void Orvel(Canvas& cv) {
  City(cv);
  Sitter s;
  s.a = 28;
  s.b = 37;
  s.c = {kMidX, 80};
  s.skin = Hex(0xF0CCB0);
  s.iris = Hex(0x3A2618);
  s.brows = Hex(0x201818);
  s.lips = Hex(0xC0303E);
  s.jaw = 0.42;
  s.lashes = true;
  s.smile = 0.6;
  s.neck = 0.45;
  s.brow = 1.1;
  s.seed = 501;
  const Dye hair{Hex(0x2A2634), Hex(0x060508), 0.35, {0.5, 0.05}};
  const Vec dome{s.c.x, s.c.y - 0.25 * s.b};
  const auto bob = [&](Vec p) {
    const double top = Ellipse(p, {s.c.x, s.c.y - 0.2 * s.b}, s.a * 1.24, s.b * 0.96);
    const double fall = Box(p, {s.c.x, s.c.y + 0.1 * s.b}, s.a * 1.28, s.b * 0.6, 4);
    return Union(top, fall) + Fray(p, 0.8, 0.6, 502);
  };
  PaintHair(cv, bob, {hair.base * 0.6, hair.dark, 0.1, hair.grain}, dome, s.a * 1.3, s.b * 1.1, 503,
            false);
  const Torso torso{s.chin_y() + 15};
  PaintNeck(cv, s);
  PaintTorso(cv, torso, Hex(0x30303C), 14);
  PaintLapels(cv, torso, 14, 34, Hex(0x30303C), 14);
  const auto scarf = [&](Vec p) {
    const double wrap = Ellipse(p, {s.c.x, s.chin_y() + 16}, s.a * 1.0, 11);
    const double knot = Ellipse(p, {s.c.x - 8, s.chin_y() + 30}, 9, 10);
    const double tail = Box(p, {s.c.x - 10, s.chin_y() + 55}, 7, 22, 3);
    return Union(Union(wrap, knot), tail) + Fray(p, 0.8, 0.5, 504);
  };
  CastShadow(cv, scarf, {2, 3}, 4, 0.65);
  PaintCloth(cv, scarf, torso, Hex(0xC82A34), 15);
  cv.Shade(scarf, [](Vec p) { return kWhite * (0.93 + 0.07 * SinTurns(p.x / 7 + p.y / 13)); });
  PaintHead(cv, s);
  PaintHair(
      cv,
      [&](Vec p) {
        const double window = Box(p, {s.c.x, s.c.y + 0.35 * s.b}, s.a * 0.86, s.b * 0.68, 6);
        return Cut(bob(p), window);
      },
      hair, dome, s.a * 1.3, s.b * 1.1, 505);
  Finish(cv, 500, 0.3);
}

// Bulvex: a sea captain, white-bearded, in his cap and gold buttons.
void Bulvex(Canvas& cv) {
  Sea(cv);
  Sitter s;
  s.a = 31;
  s.b = 37;
  s.c = {kMidX, 80};
  s.skin = Hex(0xD49272);
  s.iris = Hex(0x3A6A8A);
  s.brows = Hex(0xE0DCD2);
  s.lips = Hex(0xA05A50);
  s.jaw = -0.1;
  s.smile = 1.0;
  s.brow = 1.8;
  s.age = 0.8;
  s.seed = 601;
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  PaintTorso(cv, torso, Hex(0x24324E), 16);
  PaintLapels(cv, torso, 14, 40, Hex(0x24324E), 16);
  PaintButtons(cv, {{s.c.x - 14, 168}, {s.c.x + 14, 168}, {s.c.x - 15, 182}, {s.c.x + 15, 182}},
               2.6, Hex(0xE0B84A));
  PaintHead(cv, s);
  const Dye white{Hex(0xEEEAE2), Hex(0x6A6A70), 0.1, {0.8, 0.35}};
  for (double side : {-1.0, 1.0})
    PaintHair(
        cv,
        [&](Vec p) {
          return Ellipse(p, {s.c.x + side * 0.95 * s.a, s.c.y - 0.3 * s.b}, 0.16 * s.a, 0.2 * s.b) +
                 Fray(p, 2.5, 0.5, 602);
        },
        white, s.c, s.a, s.b, 603);
  PaintBeard(cv, s, white, 18, 1.12);
  PaintMoustache(cv, s, white, 3.2, 4.5);
  // The cap: white crown, black band and glossy peak, a gold badge.
  const double band_y = s.c.y - 0.56 * s.b;
  const auto visor = [&](Vec p) {
    return std::max(Ellipse(p, {s.c.x, band_y + 3}, s.a * 0.98, 6), band_y + 2 - p.y);
  };
  cv.Tint([&](Vec p) { return std::max(s.Face(p), p.y - (band_y + 12)); }, {0.6, 0.58, 0.6}, 6);
  const auto crown = [&](Vec p) { return Ellipse(p, {s.c.x + 2, band_y - 9}, s.a * 1.22, 8.5); };
  cv.Fill(
      [&](Vec p) {
        return Box(p, {s.c.x, band_y - 4}, s.a * 1.04, 6, 2);
      },
      [&](Vec p) {
        return Lit(Hex(0xF0F0EE), Hex(0x8A8C98), Diffuse(Bulge(p, {s.c.x, band_y}, s.a * 1.1, 20)),
                   0.1);
      });
  cv.Fill(crown, [&](Vec p) {
    return Lit(Hex(0xF4F4F2), Hex(0x9A9CA8),
               Diffuse(Bulge(p, {s.c.x - 4, band_y - 14}, s.a * 1.3, 12)), 0.15);
  });
  cv.Fill(
      [&](Vec p) {
        return Box(p, {s.c.x, band_y}, s.a * 1.04, 3.5, 1);
      },
      [&](Vec p) {
        return Lit(Hex(0x282830), Hex(0x08080C), Smooth(band_y + 3, band_y - 3, p.y), 0.2);
      });
  cv.Fill(
      [&](Vec p) {
        return Segment(p, {s.c.x - s.a, band_y + 0.5}, {s.c.x + s.a, band_y + 0.5}, 0.7);
      },
      [](Vec) { return Hex(0xE0B450); });
  cv.Fill(visor, [&](Vec p) {
    return Lit(Hex(0x202028), Hex(0x040406), Smooth(band_y + 9, band_y + 2, p.y), 0.6);
  });
  cv.Fill(
      [&](Vec p) {
        return Ellipse(p, {s.c.x, band_y - 2}, 4, 3.5);
      },
      [&](Vec p) {
        return Lit(Hex(0xF0C858), Hex(0x6A4A10), Diffuse(Bulge(p, {s.c.x, band_y - 2}, 4, 3.5)),
                   0.4);
      });
  Finish(cv, 600, 0.4);
}

// Quiro: a wide smile under a great round of curls, against a desert sunset.
void Quiro(Canvas& cv) {
  Desert(cv);
  Sitter s;
  s.a = 29;
  s.b = 37;
  s.c = {kMidX, 84};
  s.skin = Hex(0x8E5C40);
  s.iris = Hex(0x2A1A10);
  s.brows = Hex(0x1A1010);
  s.lips = Hex(0x8A4A44);
  s.jaw = 0.12;
  s.teeth = true;
  s.brow = 1.4;
  s.seed = 701;
  const Vec crown{s.c.x, s.c.y - 0.5 * s.b};
  const double r = s.a * 1.55;
  const auto curls = [&](Vec p) { return Circle(p, crown, r) + Fray(p, 7, 0.25, 702); };
  const Dye hair{Hex(0x2E2018), Hex(0x060404), 0.05, {0.55, 0.55}};
  const auto coils = [&](Vec p) {
    return kWhite * (0.75 + 0.6 * Smooth(0.55, 0.8, Noise(p.x * 0.45, p.y * 0.45, 706)));
  };
  PaintHair(cv, curls, hair, crown, r, r, 703, false);
  cv.Shade(curls, coils);
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  PaintCloth(
      cv, [&](Vec p) { return Cut(TorsoShape(torso, p), Neckline(p, torso, 11, 24)); }, torso,
      Hex(0xD8A030), 17);
  for (double side : {-1.0, 1.0}) {
    const auto collar = [&](Vec p) {
      return Polygon(p, {{s.c.x + side * 11, torso.top - 6},
                         {s.c.x + side * 24, torso.top - 2},
                         {s.c.x + side * 14, torso.top + 14},
                         {s.c.x + side * 2, torso.top + 22}});
    };
    CastShadow(cv, collar, {2, 2}, 3, 0.7);
    cv.Fill(collar, [&](Vec p) { return Cloth(torso, p, Hex(0xE8B444), 18); });
  }
  PaintHead(cv, s);
  const auto front = [&](Vec p) {
    const double u = (p.x - s.c.x) / s.a;
    const double line = s.c.y - 0.52 * s.b + 0.3 * s.b * u * u * u * u;
    return std::max(curls(p), p.y - line) + Fray(p, 2, 0.6, 704);
  };
  PaintHair(cv, front, hair, crown, r, r, 705);
  cv.Shade(front, coils);
  Finish(cv, 700, 0.35);
}

// Zemfal: silver hair in a bun, gold spectacles, pearls, a garden.
void Zemfal(Canvas& cv) {
  Garden(cv);
  Sitter s;
  s.a = 28;
  s.b = 37;
  s.c = {kMidX, 80};
  s.skin = Hex(0xF0C2AA);
  s.iris = Hex(0x6A8A6A);
  s.brows = Hex(0x9A9AA2);
  s.lips = Hex(0xB86A7A);
  s.jaw = 0.3;
  s.lashes = true;
  s.smile = 1.2;
  s.age = 0.6;
  s.neck = 0.46;
  s.brow = 1.0;
  s.seed = 801;
  const Dye silver{Hex(0xCDCDD6), Hex(0x5A5A6A), 0.2, {0.5, 0.12}, 1.5};
  const Vec bun{s.c.x + 4, s.c.y - 1.0 * s.b};
  PaintHair(
      cv, [&](Vec p) { return Circle(p, bun, 12) + Fray(p, 1.5, 0.5, 802); }, silver, bun, 12, 12,
      803, false);
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  PaintCloth(
      cv,
      [&](Vec p) {
        return Cut(TorsoShape(torso, p), Ellipse(p, {s.c.x, torso.top - 6}, 18, 14));
      },
      torso, Hex(0xEADCC6), 19);
  const auto cardigan = [&](Vec p) {
    return Cut(TorsoShape(torso, p), Neckline(p, torso, 20, 48));
  };
  CastShadow(cv, cardigan, {0, 1}, 3, 0.7);
  PaintCloth(cv, cardigan, torso, Hex(0x6A3C7C), 20);
  cv.Shade(cardigan, [](Vec p) { return kWhite * (0.9 + 0.1 * SinTurns(p.x / 2.6)); });
  for (int i = -6; i <= 6; ++i) {
    const double t = i / 6.0;
    const Vec pearl{s.c.x + 15 * t, torso.top - 3 + 11 * (1 - t * t)};
    cv.Tint([&](Vec p) { return Circle(p, pearl + Vec{0.6, 0.8}, 1.6); }, {0.7, 0.7, 0.7}, 1.2);
    cv.Fill([&](Vec p) { return Circle(p, pearl, 1.6); },
            [&](Vec p) {
              return Lit(Hex(0xF4EEE8), Hex(0x8A8078), Diffuse(Bulge(p, pearl, 1.7, 1.7)), 0.5);
            },
            0.9);
  }
  PaintHead(cv, s);
  PaintHair(
      cv,
      [&](Vec p) {
        const double cap = Ellipse(p, {s.c.x, s.c.y - 0.22 * s.b}, s.a * 1.12, s.b * 0.88);
        const double u = (p.x - s.c.x) / s.a;
        const double line = s.c.y - 0.62 * s.b + 0.5 * s.b * u * u;
        return std::max(cap, p.y - line) + Fray(p, 1, 0.5, 804);
      },
      silver, {s.c.x, s.c.y - 0.3 * s.b}, s.a * 1.15, s.b, 805);
  PaintGlasses(cv, s, 7.0, 4.8, Hex(0xD8B060), 0.45);
  Finish(cv, 800, 0.35);
}

// ------------------------------------------------------------------ palettes

using Colour6 = std::array<uint8_t, 3>;

// Each portrait, and the colours of the entries the crew scene draws with:
// the mat of screen around the picture, the caption on it and the frame's
// light edge.
struct Portrait {
  std::string_view name;
  void (*paint)(Canvas&);
  Colour6 mat, caption, edge;
};

constexpr Portrait kPortraits[] = {
    {"tobrek", Tobrek, {8, 18, 12}, {60, 56, 38}, {40, 50, 42}},
    {"melvist", Melvist, {10, 18, 34}, {63, 58, 40}, {44, 52, 60}},
    {"gorvint", Gorvint, {26, 10, 10}, {60, 54, 40}, {52, 40, 34}},
    {"helmur", Helmur, {16, 22, 30}, {58, 62, 63}, {44, 50, 58}},
    {"orvel", Orvel, {16, 6, 22}, {63, 42, 52}, {42, 32, 50}},
    {"bulvex", Bulvex, {4, 10, 24}, {63, 50, 16}, {34, 42, 54}},
    {"quiro", Quiro, {28, 12, 6}, {63, 56, 40}, {56, 40, 28}},
    {"zemfal", Zemfal, {6, 20, 20}, {58, 52, 63}, {36, 50, 48}},
};

}  // namespace

IndexedPicture MakeTraveller(const Traveller& who) {
  const Portrait* it = std::find_if(std::begin(kPortraits), std::end(kPortraits),
                                    [&](const Portrait& p) { return p.name == who.name; });
  Canvas cv(kW, kH);
  it->paint(cv);
  Palette6 pal{};
  const auto set = [&](int index, Colour6 c) {
    for (int k = 0; k < 3; ++k) pal[3 * index + k] = c[k];
  };
  set(who.background_colour, it->mat);
  set(who.caption_colour, it->caption);
  set(kFrameColour, it->edge);
  // The face and shoulders count four times as much as the corners.
  std::vector<int> weight;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double u = (x - kMidX) / 45, v = (y - 85.0) / 60;
      weight.push_back(u * u + v * v < 1 ? 4 : 1);
    }
  const int reserved[] = {0, who.background_colour, who.caption_colour, kFrameColour};
  return Quantize(cv, weight, pal, reserved);
}

}  // namespace tools
