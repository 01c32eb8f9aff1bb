// SPDX-License-Identifier: GPL-3.0-or-later
// The kit the travellers' portraits are painted with: soft light from the
// upper left, a sitter's face and its parts, hair, glasses, clothes, and the
// finish of the print. Distances are in pixels of a traveller's picture.
#pragma once

#include <functional>
#include <vector>

#include "tools/paint.h"
#include "tools/pictures.h"

namespace tools::portrait {

constexpr int kW = kTravellerWidth;
constexpr int kH = kTravellerHeight;
constexpr double kMidX = kW / 2.0;
constexpr Rgb kWhite{1, 1, 1};

using Shape = std::function<double(Vec)>;
// A shape that covers the whole picture.
constexpr double Everywhere(Vec) {
  return -1e9;
}

// ---------------------------------------------------------------- lighting

struct Normal {
  double x, y, z;
};

// The normal of an ellipsoid seen end on, at p; z is 0 on the outline.
Normal Bulge(Vec p, Vec c, double rx, double ry);
// Diffuse light, wrapped a little round the form so shadows stay soft.
double Diffuse(Normal n, double wrap = 0.3);
// A material lit to `light` (0-1): from its shadow through its colour to a
// sheen.
Rgb Lit(Rgb base, Rgb shadow, double light, double sheen = 0.08);
// Fine grain of fibres, cloth or hair: noise stretched along one direction.
double Strands(Vec p, double across, double along, uint32_t seed);
// A ragged edge: added to a distance, it frays the outline by about `amount`.
double Fray(Vec p, double amount, double scale, uint32_t seed);
// A soft shadow that `shape` casts on whatever is under it, shifted by `by`.
void CastShadow(Canvas& cv, const Shape& shape, Vec by, double soft, double k);

// ---------------------------------------------------------------- the sitter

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

void PaintNeck(Canvas& cv, const Sitter& s);
// Ears, face, the lines of age, eyes, brows, nose and mouth.
void PaintHead(Canvas& cv, const Sitter& s);

// ---------------------------------------------------------------- hair

struct Dye {
  Rgb base;
  Rgb dark;
  double sheen = 0.1;
  Vec grain{0.35, 0.9};  // noise scale across and along the strands
  double wave = 0;       // how far the strands swing from side to side
};

// The sideways swing of wavy hair at height y.
double Wave(double y);
// Hair lit as the dome (c, rx, ry), with a soft shadow on the skin below.
void PaintHair(Canvas& cv, const Shape& shape, const Dye& dye, Vec c, double rx, double ry,
               uint32_t seed, bool shadow = true);
// A full beard over cheeks, jaw and chin, leaving the lips free.
void PaintBeard(Canvas& cv, const Sitter& s, const Dye& dye, double length, double width);
void PaintMoustache(Canvas& cv, const Sitter& s, const Dye& dye, double thickness, double droop);
// Short hairs on jaw and chin, as a speckle.
void PaintStubble(Canvas& cv, const Sitter& s, Rgb color, double strength);

void PaintGlasses(Canvas& cv, const Sitter& s, double rx, double ry, Rgb frame, double thick);

// ---------------------------------------------------------------- clothes

// The upper body: shoulders falling gently from the neck, then rounding
// down into the arms at the picture's edges.
struct Torso {
  double top;              // height of the shoulders beside the neck
  double half_width = 60;  // where the shoulders round down into the arms
};

double TorsoShape(const Torso& t, Vec p);
// Cloth lit as a wide cylinder whose top turns to the light, with soft folds.
Rgb Cloth(const Torso& t, Vec p, Rgb base, uint32_t seed);
void PaintCloth(Canvas& cv, const Shape& shape, const Torso& t, Rgb base, uint32_t seed);
void PaintTorso(Canvas& cv, const Torso& t, Rgb base, uint32_t seed);
// The neck's shadow on the chest.
void PaintChestShadow(Canvas& cv, const Sitter& s, const Torso& t);
// A V-shaped opening from the neck down to `depth` below the shoulders.
double Neckline(Vec p, const Torso& t, double half_width, double depth);
// Two lapels along a V opening.
void PaintLapels(Canvas& cv, const Torso& t, double half_width, double depth, Rgb base,
                 uint32_t seed);
void PaintButtons(Canvas& cv, std::vector<Vec> at, double r, Rgb metal);

// ---------------------------------------------------------------- finishing

// Darkens the corners like an old lens and adds a fine grain.
void Finish(Canvas& cv, uint32_t seed, double vignette = 0.45);

}  // namespace tools::portrait
