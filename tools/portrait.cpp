// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/portrait.h"

namespace tools::portrait {
namespace {

// Light comes from the upper left and from in front of the sitter.
constexpr double kLx = -0.48, kLy = -0.52, kLz = 0.706;

// Three squarings give the eighth power, which stays near zero until x comes close to 1: 0.5 gives
// 0.004 and 0.9 gives 0.43. Lit relies on this to keep the sheen to the brightest spots.
double Pow8(double x) {
  x *= x;
  x *= x;
  return x * x;
}

}  // namespace

// ---------------------------------------------------------------- lighting

Normal Bulge(Vec p, Vec c, double rx, double ry) {
  double u = (p.x - c.x) / rx, v = (p.y - c.y) / ry;
  double k = u * u + v * v;
  // A point outside the ellipse is pulled back onto its outline, so the square root below never
  // gets a negative number. With u = 3 and v = 4, k is 25 and the normal becomes (0.6, 0.8, 0).
  if (k > 1) {
    const double s = 1 / std::sqrt(k);
    u *= s, v *= s, k = 1;
  }
  return {u, v, std::sqrt(1 - k)};
}

// Dividing by 1 + wrap keeps a surface that faces the light at about 1. One turned square to it
// still gets 0.3 / 1.3 = 0.23 at the default wrap, and darkness starts only where the dot product
// falls to -wrap.
double Diffuse(Normal n, double wrap) {
  return Clamp01((n.x * kLx + n.y * kLy + n.z * kLz + wrap) / (1 + wrap));
}

Rgb Lit(Rgb base, Rgb shadow, double light, double sheen) {
  return Mix(shadow, base, light) + kWhite * (sheen * Pow8(light));
}

// The weights add up to 1, so the sum keeps the range of Noise. The second layer is 2.3 times
// finer and has its own seed, so the two patterns don't line up.
double Strands(Vec p, double across, double along, uint32_t seed) {
  return 0.6 * Noise(p.x * across, p.y * along, seed) +
         0.4 * Noise(p.x * across * 2.3, p.y * along * 2.3, seed + 7);
}

// Distances are negative inside a shape, so noise above 0.5 eats into the outline and noise below
// it pushes the outline out.
double Fray(Vec p, double amount, double scale, uint32_t seed) {
  return amount * (Noise(p.x * scale, p.y * scale, seed) - 0.5);
}

// Call this before painting the shape itself, or the shadow falls on the shape too. Red is dimmed
// slightly less than green and blue, which keeps the shadow warm.
void CastShadow(Canvas& cv, const Shape& shape, Vec by, double soft, double k) {
  cv.Tint([&](Vec p) { return shape(p - by); }, Rgb{k, k * 0.97, k * 0.97}, soft);
}

// ----------------------------------------------------------------- head parts

void PaintNeck(Canvas& cv, const Sitter& s) {
  const double hw = s.a * s.neck;
  // The neck starts well inside the face, at y = 93.2 for the default sitter whose chin is at 116,
  // and runs to the bottom edge. The head has to be painted afterwards to cover that upper part.
  const double top = s.c.y + 0.4 * s.b;
  cv.Fill(
      [&](Vec p) {
        return Box(p, {s.c.x, (top + kH) / 2}, hw, (kH - top) / 2, 4);
      },
      [&](Vec p) {
        // Centring the bulge on the pixel's own y makes v zero, so the neck is lit as an upright
        // cylinder and the 100 has no effect. The extra 2 pixels of radius keep the sides from
        // turning fully edge-on.
        const Normal n = Bulge(p, {s.c.x, p.y}, hw + 2, 100);
        const double under_chin = 0.35 + 0.65 * Smooth(s.chin_y() - 2, s.chin_y() + 16, p.y);
        return s.Skin(Diffuse(n) * under_chin * 0.9);
      });
}

namespace {

void PaintEars(Canvas& cv, const Sitter& s) {
  for (double side : {-1.0, 1.0}) {
    // With a = 30 the ear reaches from 23.4 to 33.6 pixels off centre, while the face is nearly 30
    // wide there. PaintFace must come later to hide the inner part.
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
  // The chin light sits 1.5 pixels left of the middle, on the side the light comes from.
  cv.Tint(
      [&](Vec p) {
        return Ellipse(p, {s.c.x - 1.5, s.c.y + 0.86 * s.b}, 5, 2.5);
      },
      {1.07, 1.06, 1.05}, 4);
}

// `side` is -1 for the eye on the left of the picture and 1 for the right. Multiplying x offsets
// by it mirrors them, so one positive offset always points away from the nose.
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
    // The white is darkest under the upper lid and towards both corners, as if the lid shaded a
    // round eyeball. y grows downwards, so the first factor rises from lid to lower rim.
    const double lit =
        Smooth(e.y - hh, e.y + hh, p.y) * (1 - Smooth(0.4, 1.0, std::abs(p.x - e.x) / hw));
    return Mix(Rgb{0.45, 0.38, 0.36}, Rgb{0.84, 0.82, 0.78}, 0.25 + 0.75 * lit);
  });
  const Vec iris_c = e + Vec{0, -0.2};
  const double ir = 0.5 * hw;
  // The larger of two distances is the overlap of the shapes. For the default face the iris has a
  // radius of 3 but the opening is only 2.5 high either way, so without the clip it would spill
  // over the lids.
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
  // The glint keeps the same upper-left offset in both eyes and is not mirrored, because both
  // reflect the same light. It comes after the pupil so that it stays on top.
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
  // This is the half thickness at the inner corner; the line below adds up to 0.25 towards the
  // outer one, so a lid without lashes grows from 0.6 to 0.85.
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
    // The brow tapers outwards: from 0.2 to 0.7 of the face's half width its thickness falls to
    // 65%, so 1.3 becomes 0.845. Strands varies the colour to suggest single hairs.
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

// The nose is made of tints alone and has no fill, so it needs the skin of PaintFace beneath it.
// The shading is lopsided on purpose of the light: dark to the right of the middle, bright just
// left of it.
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
  // The upper lip is a flat dark tone and the lower one is shaded as a bulge that catches light.
  // The lower is painted second and overlaps the upper where they meet.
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
    // The teeth sit 0.8 pixels above the centre of the dark opening and are clipped to it. They
    // end at y + 1.1 while the opening goes on to y + 2.3, which leaves a dark strip below them.
    cv.Fill(
        [&](Vec p) {
          return std::max(Ellipse(p, {x, y - 0.4}, hw * 0.7, 1.5), open(p));
        },
        [&](Vec p) { return Hex(0xE8E2D4) * (1 - 0.35 * Smooth(0.3, 1, std::abs(p.x - x) / hw)); });
  } else {
    // A closed mouth is a single line. A positive smile is subtracted from y and so lifts the
    // corners; a negative one would pull them down.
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
  // Age sets only the strength of the lines, not their number or place. At 1 the skin under a line
  // keeps 80% of its red and 76% of its green and blue.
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
    // The two lines at each eye fan out: they start 0.9 above and 0.6 below eye height and end 2.7
    // above and 1.8 below it.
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

}  // namespace

// The order is back to front. The face covers the inner ears, the lines of age change the bare
// skin, and the features go over both. Beard, moustache, stubble and glasses belong after this
// call, or the face would cover them.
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

double Wave(double y) {
  // One full swing takes 26 pixels of height, so the hair is furthest to one side a quarter of
  // that, 6.5 pixels, down.
  return SinTurns(y / 26);
}

void PaintHair(Canvas& cv, const Shape& shape, const Dye& dye, Vec c, double rx, double ry,
               uint32_t seed, bool shadow) {
  if (shadow) CastShadow(cv, shape, {1, 2.5}, 4, 0.72);
  cv.Fill(
      shape,
      [&](Vec p) {
        // Only the lookup into the strand noise is swayed. The outline of the hair and its dome
        // lighting stay where they are, so a wavy outline has to come from `shape`.
        const Vec q{p.x + dye.wave * Wave(p.y), p.y};
        const double light =
            Diffuse(Bulge(p, c, rx, ry)) * (0.6 + 0.6 * Strands(q, dye.grain.x, dye.grain.y, seed));
        return Lit(dye.base, dye.dark, light, dye.sheen);
      },
      1.2);
}

void PaintBeard(Canvas& cv, const Sitter& s, const Dye& dye, double length, double width) {
  // Half the length goes into the centre and half into the radius, so the ellipse's top stays put
  // and only its bottom moves. With b = 38 and length 10 it ends 16.5 pixels below the chin,
  // before fraying.
  const Vec c{s.c.x, s.c.y + 0.45 * s.b + length / 2};
  const double rx = s.a * width, ry = s.b * 0.72 + length / 2;
  PaintHair(
      cv,
      [&](Vec p) {
        const double u = (p.x - s.c.x) / s.a;
        // The upper edge is a parabola: 0.5 b below the face's centre in the middle, climbing to
        // 0.08 b at the sides to run up the cheeks. The value is negative below that edge, where
        // hair may grow.
        const double top = s.c.y + 0.5 * s.b - 0.42 * s.b * u * u - p.y;
        const double lips = Ellipse(p, {s.c.x, s.mouth_y() + 1.5}, 0.27 * s.a, 3.2);
        // Fraying comes after the cut, so the gap around the lips gets a ragged edge too. Its seed
        // is fixed, so the raggedness doesn't follow the sitter's seed as the strands do.
        return Cut(std::max(Ellipse(p, c, rx, ry), top), lips) + Fray(p, 2.5, 0.5, 9);
      },
      dye, c, rx, ry, s.seed + 20, false);
}

void PaintMoustache(Canvas& cv, const Sitter& s, const Dye& dye, double thickness, double droop) {
  const double y = s.nose_y() + 3.5;
  PaintHair(
      cv,
      [&](Vec p) {
        // A positive droop lowers the ends. The thickness tapers from the middle to 80% at the
        // ends, 0.4 a out.
        return Curve(p, {s.c.x - 0.4 * s.a, y + droop}, {s.c.x, y - 3.5},
                     {s.c.x + 0.4 * s.a, y + droop},
                     thickness * (1 - 0.5 * std::abs(p.x - s.c.x) / s.a)) +
               Fray(p, 1.2, 0.7, 10);
      },
      dye, {s.c.x, y}, 0.5 * s.a, 6, s.seed + 21, false);
}

void PaintStubble(Canvas& cv, const Sitter& s, Rgb color, double strength) {
  // This darkens or colours pixels already on the canvas, so the head must be there first. The
  // cheek edge is the same parabola as in PaintBeard, and taking 1 from the face distance lets the
  // stubble reach the outline.
  cv.Each([&](Vec p, Rgb& px) {
    const double u = (p.x - s.c.x) / s.a;
    const double top = s.c.y + 0.5 * s.b - 0.42 * s.b * u * u - p.y;
    const double lips = Ellipse(p, {s.c.x, s.mouth_y() + 1}, 0.3 * s.a, 3.2);
    const double a = Cover(Cut(std::max(s.Face(p) - 1, top), lips), 4);
    // One hash per pixel gives the speckle: each hair spot gets between 40% and 100% of the
    // strength, the same on every run for the same seed.
    const double dot = HashUnit(int(p.x), int(p.y), s.seed + 30);
    if (a > 0) px = Mix(px, px * color, a * strength * (0.4 + 0.6 * dot));
  });
}

// ----------------------------------------------------------------- glasses

void PaintGlasses(Canvas& cv, const Sitter& s, double rx, double ry, Rgb frame, double thick) {
  const double ey = s.eye_y() + 0.5;
  const auto rims = [&](Vec p) {
    double d = 1e9;
    for (double side : {-1.0, 1.0}) {
      const Vec e{s.c.x + side * 0.38 * s.a, ey};
      // The absolute distance less `thick` turns the lens ellipse into a ring twice `thick` wide.
      // The start value of 1e9 lies outside everything, so the first union simply yields this
      // ring.
      d = Union(d, std::abs(Ellipse(p, e, rx, ry)) - thick);
      d = Union(
          d, Segment(p, {e.x + side * rx, ey - 1}, {s.c.x + side * 0.97 * s.a, ey - 1.5}, thick));
    }
    // Half the gap between the lenses, which the bridge spans. rx must stay below 0.38 a to leave
    // a gap: with a = 30 and rx = 9 it is 2.4 pixels.
    const double inner = 0.38 * s.a - rx;
    return Union(
        d, Curve(p, {s.c.x - inner, ey - 1}, {s.c.x, ey - 3.5}, {s.c.x + inner, ey - 1}, thick));
  };
  CastShadow(cv, rims, {1.5, 2.2}, 2, 0.82);
  for (double side : {-1.0, 1.0}) {
    const Vec e{s.c.x + side * 0.38 * s.a, ey};
    cv.Tint([&](Vec p) { return Ellipse(p, e, rx, ry); }, {1.02, 1.04, 1.07});
    // The glare is clipped to the lens, and the frame is filled last so that its rim covers the
    // edges of both tints.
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

double TorsoShape(const Torso& t, Vec p) {
  // u is 0 within 14 pixels of the middle and 1 at half_width, which must therefore be more than
  // 14. The sixth power in `edge` hardly shows near the neck and then drops the shoulder steeply.
  const double u = std::max(0.0, std::abs(p.x - kMidX) - 14) / (t.half_width - 14);
  const double u5 = u * u * u * u * u;
  const double edge = t.top + 14 * u + 12 * u5 * u;
  // This is the derivative of `edge` over x. Dividing by the root turns a vertical distance into a
  // nearly perpendicular one, so soft edges stay equally wide on the steep parts. At u = 1 and
  // half_width 60 the slope is 1.87 and the divisor 2.12.
  const double slope = (14 + 72 * u5) / (t.half_width - 14);
  return (edge - p.y) / std::sqrt(1 + slope * slope);
}

Rgb Cloth(const Torso& t, Vec p, Rgb base, uint32_t seed) {
  const double u = std::clamp((p.x - kMidX) / 74, -1.0, 1.0);
  // 1 at the shoulder line, fading to 0 by 26 pixels below it. It tips the normal upwards, towards
  // the light, so the shoulders are brighter than the chest.
  const double top = Smooth(t.top + 26, t.top - 2, p.y);
  const double len = std::sqrt(1 + 0.5 * top * top);
  const Normal n{u / len, -0.7 * top / len, std::sqrt(std::max(0.0, 1 - u * u)) / len};
  const double folds = 0.85 + 0.3 * Noise(p.x * 0.06, p.y * 0.03, seed);
  return Lit(base, base * Rgb{0.3, 0.3, 0.36}, Diffuse(n, 0.1) * folds, 0.05);
}

// The light depends on the torso and the pixel, not on `shape`, so pieces painted with the same
// torso and seed share their lighting and folds.
void PaintCloth(Canvas& cv, const Shape& shape, const Torso& t, Rgb base, uint32_t seed) {
  cv.Fill(shape, [&](Vec p) { return Cloth(t, p, base, seed); });
}

void PaintTorso(Canvas& cv, const Torso& t, Rgb base, uint32_t seed) {
  PaintCloth(
      cv, [&](Vec p) { return TorsoShape(t, p); }, t, base, seed);
}

// Paint this after the torso it darkens. The ellipse is 4 pixels right of the face's centre, away
// from the light.
void PaintChestShadow(Canvas& cv, const Sitter& s, const Torso& t) {
  cv.Tint(
      [&](Vec p) {
        return Ellipse(p, {s.c.x + 4, t.top + 2}, s.a * 0.8, 10);
      },
      {0.7, 0.7, 0.74}, 10);
}

// The triangle starts 20 pixels above the shoulders so that its flat top stays clear of the cloth.
// The opening is thus narrower at shoulder height: half_width 18 and depth 40 leave 12 pixels to
// each side.
double Neckline(Vec p, const Torso& t, double half_width, double depth) {
  return Polygon(
      p,
      {{kMidX - half_width, t.top - 20}, {kMidX + half_width, t.top - 20}, {kMidX, t.top + depth}});
}

void PaintLapels(Canvas& cv, const Torso& t, double half_width, double depth, Rgb base,
                 uint32_t seed) {
  for (double side : {-1.0, 1.0}) {
    const auto lapel = [&](Vec p) {
      // Taking the larger distance with the torso trims the lapel where it would stick out over
      // the shoulder.
      return std::max(Polygon(p, {{kMidX + side * half_width, t.top - 3},
                                  {kMidX + side * (half_width + 14), t.top + 4},
                                  {kMidX + side * 12, t.top + depth + 12},
                                  {kMidX, t.top + depth}}),
                      TorsoShape(t, p));
    };
    CastShadow(cv, lapel, {2, 2}, 3, 0.7);
    PaintCloth(cv, lapel, t, base * 1.12, seed);
    // A band 0.3 pixels to either side of the outline, drawn as a thin dark seam.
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

void Finish(Canvas& cv, uint32_t seed, double vignette) {
  // Run this last, since it works on whatever is painted. The darkening is centred a little above
  // the middle, so the bottom corners reach its full strength, a factor of 0.55 at the default,
  // and the top ones not quite.
  cv.Each([&](Vec p, Rgb& c) {
    const double u = (p.x - kMidX) / (kW * 0.62), v = (p.y - kH * 0.45) / (kH * 0.62);
    c = c * (1 - vignette * Smooth(0.45, 1.25, u * u + v * v));
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    // Two hashes added together favour values near zero, so strong specks are rare. The grain goes
    // on after the darkening and is as strong in the corners as elsewhere.
    const double grain = (HashUnit(x, y, seed) + HashUnit(x, y, seed + 1) - 1) * 0.035;
    c = c + kWhite * grain;
  });
}

}  // namespace tools::portrait
