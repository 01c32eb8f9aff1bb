// SPDX-License-Identifier: GPL-3.0-or-later
// The eight travellers: head-and-shoulders portraits painted from soft
// shapes, lit from the upper left, each in front of a setting of its own,
// then reduced to a palette of their own colours.
#include <algorithm>
#include <cassert>
#include <vector>

#include "tools/pictures.h"
#include "tools/portrait.h"

namespace tools {
namespace {

using namespace portrait;

// ------------------------------------------------------------- the settings

void VerticalGradient(Canvas& cv, Rgb top, Rgb bottom, double y0, double y1) {
  // Replaces the colour of every pixel instead of blending with it, so a setting calls this before
  // it paints anything else. Rows above y0 stay `top` and rows below y1 stay `bottom`.
  cv.Each([&](Vec p, Rgb& c) { c = Mix(top, bottom, Smooth(y0, y1, p.y)); });
}

// Sharp-peaked noise for mountain ridges: 0 in the valleys, 1 on the peaks.
double Ridge(double x, uint32_t seed) {
  // Adds four octaves of folded noise with weights 0.6, 0.27, 0.12 and 0.05. They sum to about
  // 1.05, so the highest peaks can pass 1 by a little.
  double h = 0, amp = 0.6;
  for (int i = 0; i < 4; ++i) {
    // The fold at 0.5 makes the sharp crest: noise of 0.5 gives 1, while 0 and 1 both give 0. A
    // seed of its own for each octave keeps the small ridges from copying the big ones.
    h += amp * (1 - std::abs(2 * Noise(x, 0.5, seed + uint32_t(i)) - 1));
    x *= 2.1;
    amp *= 0.45;
  }
  return h;
}

// A pine forest in the morning mist.
void Forest(Canvas& cv) {
  cv.Each([](Vec p, Rgb& c) {
    // Distance from column 95 counts as extra depth, so the dark comes sooner towards the sides:
    // 100 pixels away it arrives 30 rows higher. That leaves a pale gap in the mist around column
    // 95.
    c = Mix(Hex(0xD8E4C8), Hex(0x2E4A34), Smooth(10, 170, p.y + 0.3 * std::abs(p.x - 95)));
  });
  // Painted from far to near, since later trees cover earlier ones. The share of pale mist in the
  // tree colour falls from 0.55 to 0.33 to 0.11, while the trees get wider and stand lower.
  for (int layer = 0; layer < 3; ++layer) {
    const Rgb tree = Mix(Hex(0x14301E), Hex(0xB8CCB0), 0.55 - 0.22 * layer);
    for (int i = 0; i < 9; ++i) {
      const double x = HashUnit(i, layer, 11) * 160 - 7, h = 90 + 50 * HashUnit(i, layer, 12);
      const double base = 150 + 20 * layer, top = base - h, w = 13 + 6 * layer;
      cv.Fill(
          [&](Vec p) {
            // Shapes are distance-like: below zero inside, above zero outside. Here t is 0 at the
            // tip and 1 at the base, so with w = 13 the half-width midway is 6.5 plus up to 1.25
            // of jag. Nothing cuts the tree off at the base; it goes on widening downwards.
            const double t = (p.y - top) / h;
            const double jag = 2.5 * (0.5 + 0.5 * SinTurns(p.y / 9 + i));
            return std::max(std::abs(p.x - x) - w * t - jag * t, top - p.y);
          },
          [&](Vec p) { return tree * (0.85 + 0.25 * Noise(p.x * 0.2, p.y * 0.2, 13)); },
          3.0 + 1.5 * layer);
    }
  }
  // Shafts of sun through the trees.
  cv.Shade(Everywhere, [](Vec p) {
    // The band depends on x + 0.45y, so the shafts lean to the left on their way down. Squaring it
    // narrows the bright part. The gain is at most 12 per cent and has faded out by row 160;
    // coming after the trees, it lights them too.
    const double band = 0.5 + 0.5 * SinTurns((p.x + 0.45 * p.y) / 38);
    return kWhite * (1 + 0.12 * band * band * (1 - Smooth(20, 160, p.y)));
  });
}

// A summer sky over a meadow.
void Meadow(Canvas& cv) {
  VerticalGradient(cv, Hex(0x3E74C4), Hex(0xBCD6EE), 0, 125);
  // Noise stretched to 38 by 15 pixels gives long flat clouds. Below 0.5 the sky is clear, from
  // 0.72 the cloud is full, and the second factor thins it out towards the horizon.
  cv.Each([](Vec p, Rgb& c) {
    const double f = Fbm(p.x / 38, p.y / 15, 41, 4);
    const double cloud = Smooth(0.5, 0.72, f) * (1 - Smooth(70, 120, p.y));
    // The same noise read four rows higher, with the same seed and octaves, so the shading follows
    // the cloud's outline. Where the value up there is low, the greyer colour shows.
    const double belly = Smooth(0.55, 0.8, Fbm(p.x / 38, (p.y - 4) / 15, 41, 4));
    c = Mix(c, Mix(Hex(0xA8B4C8), Hex(0xFAFAF6), belly), cloud);
  });
  // A surface row minus p.y is negative everywhere below that row, so this fills the ground down
  // to the bottom edge. The noise takes a fixed second coordinate and so varies along x alone,
  // which makes it a skyline between rows 118 and 128.
  cv.Fill([](Vec p) { return 118 + 10 * Noise(p.x / 30, 0.5, 42) - p.y; },
          [](Vec p) { return Mix(Hex(0x88A8A0), Hex(0x6A9078), Smooth(110, 135, p.y)); }, 2.5);
  // The nearer meadow has its skyline at rows 134 to 141 and is painted over the foot of the far
  // hill. Its noise is stretched along y, so that the pattern looks like upright grass.
  cv.Fill([](Vec p) { return 134 + 7 * Noise(p.x / 22, 1.5, 43) - p.y; },
          [](Vec p) {
            const double grass = 0.85 + 0.3 * Noise(p.x * 0.3, p.y * 0.08, 44);
            return Mix(Hex(0x7AAE48), Hex(0x2E5A20), Smooth(130, 182, p.y)) * grass;
          },
          2);
  for (int i = 0; i < 70; ++i) {
    // Flowers grow with nearness: the radius is 0.66 at row 138 and about 1.5 at row 182. The
    // second argument of HashUnit separates the draws, so place and colour do not go together.
    const Vec f{HashUnit(i, 1, 45) * kW, 138 + HashUnit(i, 2, 45) * 44};
    const Rgb color = HashUnit(i, 3, 45) < 0.5 ? Hex(0xF4E070) : Hex(0xF4F0F0);
    cv.Fill([&](Vec p) { return Circle(p, f, 0.5 + (f.y - 130) / 50); }, [&](Vec) { return color; },
            1.6);
  }
}

// A study: shelves of books in lamplight.
void Study(Canvas& cv) {
  VerticalGradient(cv, Hex(0x4A2E1C), Hex(0x24140C), 0, 182);
  const Rgb spines[] = {Hex(0x7A1E1E), Hex(0x2A4A30), Hex(0x1E2E50), Hex(0x8A6A2A),
                        Hex(0x5A3020), Hex(0x3A2A40), Hex(0x9A8A6A)};
  // Shelf floors are 44 rows apart. A book of at most 36 rows and the 5-row board below the floor
  // still leave 3 rows of dark, so books don't reach into the shelf above; keep that sum when
  // changing a size.
  for (int shelf = 0; shelf < 5; ++shelf) {
    const double floor = 40 + shelf * 44;
    // Starts left of the picture by a different amount on each shelf, so that no gap shows at the
    // left edge and the books of different shelves do not line up.
    double x = -3 - 6 * HashUnit(shelf, 0, 51);
    // The loop ends when the books have passed the right edge, not after a set number. It does
    // end, because w is at least 4; i serves to vary the draws.
    for (int i = 0; x < kW; ++i) {
      const double w = 4 + 5 * HashUnit(i, shelf, 52), h = 26 + 10 * HashUnit(i, shelf, 53);
      // The 7 is the number of colours in `spines`; change them together.
      const Rgb spine = spines[Hash(i, shelf, 54) % 7];
      const Vec c{x + w / 2, floor - h / 2};
      // Taking 0.4 off both sides leaves a dark slit of 0.8 pixels between neighbouring books.
      cv.Fill([&](Vec p) { return Box(p, c, w / 2 - 0.4, h / 2, 0.8); },
              [&](Vec p) {
                // The centre is given the pixel's own row, so the bulge has no slope up or down
                // and the spine is shaded like an upright cylinder. The extra 0.5 on the radius
                // keeps the outermost pixels short of the very edge.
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
  cv.Shade(Everywhere, [](Vec p) {
    // The light falls from 1.15 near the lamp to 0.40 at 150 pixels away, so red goes from about
    // 1.44 to 0.5 and blue from 0.98 to 0.34. It is applied last, so that wall, books and boards
    // share one light.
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
  // Paints one range in the order of its list, so later peaks stand in front of earlier ones.
  // `steep` is the number of rows the slope drops for each pixel sideways: at 0.9, ten pixels from
  // the summit it lies 9 rows lower.
  const auto range = [&](std::vector<Peak> peaks, double base, Rgb lit, Rgb shade, uint32_t seed,
                         double soft) {
    for (const Peak& k : peaks) {
      // Depends on x alone, so it shifts the skyline up or down by about two rows without bending
      // the face below it.
      const auto jag = [&](Vec p) { return 4 * (Ridge(p.x / 9, seed) - 0.5); };
      cv.Fill(
          [&](Vec p) {
            return std::max(k.top + std::abs(p.x - k.x) * k.steep + jag(p) - p.y, p.y - base);
          },
          [&](Vec p) {
            // The edge between sun and shade starts at the summit, wobbles by up to two pixels and
            // drifts one pixel to the right for every four rows down.
            const double crease =
                k.x + 4 * (Noise(p.y / 6, 0.5, seed + 1) - 0.5) + 0.25 * (p.y - k.top);
            // The limits are given in falling order, so the result is 1 left of the crease and 0
            // right of it, which puts the light on the left as on the sitters.
            const double lit_side = Smooth(crease + 1.5, crease - 1.5, p.x);
            const double gully = Noise(p.x / 3 + p.y / 5, p.y / 12, seed + 2);
            const Rgb face = Mix(shade, lit, 0.15 + 0.85 * lit_side) * (0.92 + 0.16 * gully);
            // Fades the foot of the mountain towards its shade colour. The fade would reach one
            // half 20 rows below `base`, where the shape has already ended, so it stays weaker
            // than that.
            return Mix(face, shade * 0.9, 0.5 * Smooth(k.top, base + 20, p.y));
          },
          soft);
    }
  };
  // The far range comes first, paler and with softer edges, and stops at row 130. The near one
  // below is painted over its foot and runs down to row 182.
  range({{10, 38, 0.9}, {58, 52, 1.1}, {112, 30, 0.8}, {150, 45, 1.0}}, 130, Hex(0xEEF2FA),
        Hex(0x9CB0CE), 61, 2.5);
  range({{-6, 78, 0.9}, {36, 92, 0.7}, {128, 70, 0.85}}, 182, Hex(0xFCFDFF), Hex(0x7890B6), 62,
        1.5);
  // The snow belongs to the setting and is painted before the sitter, so no flake falls in front
  // of the face. Bigger flakes also get softer edges.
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
    // Houses start about every 10 pixels and are 9 to 18 wide, so most overlap, and a later one
    // covers part of the one before.
    const double x = i * 10 - 8 + 6 * HashUnit(i, 0, 71), w = 9 + 9 * HashUnit(i, 1, 71);
    const double top = 45 + 75 * HashUnit(i, 2, 71);
    const Rgb wall = Mix(Hex(0x0E1226), Hex(0x1E1E3A), HashUnit(i, 3, 71));
    cv.Fill(
        [&](Vec p) {
          return Box(p, {x + w / 2, (top + 200) / 2}, w / 2, (200 - top) / 2, 0);
        },
        [&](Vec p) {
          // Windows sit in cells of 3 by 4 pixels, of which about 30 in 100 are lit. One column
          // and two rows of the cell stay wall, leaving a window of 2 by 2.
          const int cx = static_cast<int>((p.x - x) / 3), cy = static_cast<int>((p.y - top) / 4);
          // The step of 50 gives each house its own rows in the hash. It is enough because the
          // tallest house, from row 45 to row 200, has fewer than 39 rows of cells; a smaller step
          // would let houses repeat each other's windows.
          const bool lit = HashUnit(cx, cy + 50 * i, 72) < 0.3 && int(p.x - x) % 3 != 0 &&
                           int(p.y - top) % 4 > 1;
          return lit ? Hex(0xE8B860) : wall;
        },
        1.2);
  }
  for (int i = 0; i < 26; ++i) {
    const Vec c{HashUnit(i, 1, 73) * kW, 60 + HashUnit(i, 2, 73) * 120};
    const double r = 3 + 6 * HashUnit(i, 3, 73);
    const Rgb colors[] = {Hex(0xF0A040), Hex(0xF8E0A0), Hex(0xE06080), Hex(0x70C0E0)};
    const Rgb light = colors[Hash(i, 4, 73) % 4];
    // Uses Each and adds light instead of filling, so that the houses show through a disc and
    // overlapping discs get brighter.
    cv.Each([&](Vec p, Rgb& px) {
      // The disc is weaker in the middle, 0.35 * 0.7 or about 0.25, and nears 0.35 at the rim,
      // like a point of light through a lens out of focus.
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
  // Rows count downwards, so taking away up to 14 raises the cape on the right. Under the
  // lighthouse, at column 127, the ground lies near row 94, where the tower ends; move the two
  // together.
  cv.Fill([](Vec p) { return 104 - 14 * Smooth(100, 140, p.x) + 2 * Noise(p.x / 5, 0, 82) - p.y; },
          [](Vec p) { return Mix(Hex(0x6A7E7A), Hex(0x4A5A50), Smooth(90, 112, p.y)); }, 1.5);
  const double lx = 127, ltop = 72;
  cv.Fill(
      [&](Vec p) {
        // The tower widens from a half-width of 2.6 at row 72 to 3.8 at row 94, 22 rows lower.
        const double half = 2.6 + 1.2 * (p.y - ltop) / 22;
        return std::max(std::abs(p.x - lx) - half, std::max(ltop - p.y, p.y - 94));
      },
      [&](Vec p) {
        // Bands of five rows, white first: 72 to 77 is white, 77 to 82 red, and so on down to a
        // short white foot.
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
  // Painted after the cape, so that its level edge at row 112.5 cuts off the land and makes the
  // horizon.
  cv.Fill([](Vec p) { return 112.5 - p.y; },
          [](Vec p) {
            const double depth = Smooth(112, 182, p.y);
            // Waves grow towards the viewer: the scale runs from 0.25 at the horizon to 2.75 at
            // row 182, so the pattern goes from 1.5 by 0.2 pixels to 16.5 by 2.2. The floor of
            // 0.25 also keeps the divisions below from dividing by zero.
            const double scale = 0.25 + 2.5 * depth;
            const double wave = Noise(p.x / (6 * scale), p.y / (0.8 * scale), 83);
            const Rgb sea = Mix(Hex(0x5A8AA8), Hex(0x1A3A5A), depth);
            // White is added where the wave noise passes 0.78, so foam appears on the crests
            // alone.
            return sea * (0.85 + 0.35 * wave) + kWhite * (0.25 * Smooth(0.78, 0.9, wave));
          },
          1);
}

// Dunes under a sunset.
void Desert(Canvas& cv) {
  cv.Each([](Vec p, Rgb& c) {
    // Two gradients meet at row 62.5, where t is 0.5. Both use the same red there, so no seam
    // shows; change that colour in both.
    const double t = p.y / 125;
    c = t < 0.5 ? Mix(Hex(0x30205E), Hex(0xC04A58), Smooth(0, 0.5, t))
                : Mix(Hex(0xC04A58), Hex(0xF8C868), Smooth(0.5, 1, t));
  });
  const Vec sun{112, 104};
  // The disc is mixed in and the glow is added around it, fading out 70 pixels from the centre.
  // The dunes come later, and the first one, with its crest near row 114 at this column, hides the
  // foot of the disc, which reaches row 119.
  cv.Each([&](Vec p, Rgb& c) {
    const double d = Length(p - sun);
    c = Mix(c, Hex(0xFFF2C0), Cover(d - 15, 1.5));
    c = c + Hex(0xF8A050) * (0.35 * (1 - Smooth(14, 70, d)));
  });
  const Rgb sand[] = {Hex(0xB0583A), Hex(0x84382A), Hex(0x50201A)};
  // Far to near: the bases are rows 118, 140 and 162, with higher and longer waves each time, so
  // that the nearest dune looks the largest.
  for (int i = 0; i < 3; ++i) {
    const double base = 118 + 22 * i, amp = 6 + 4 * i, period = 70 + 25 * i;
    cv.Fill([&](Vec p) { return base + amp * SinTurns(p.x / period + 0.3 * i) - p.y; },
            [&](Vec p) {
              // Repeats the formula of the shape above, to measure how far a pixel lies below the
              // crest. The two must stay alike, or the 5-row rim of light leaves the edge.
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
    // Adds light without covering, so the leaves stay visible through the spots. Their centres
    // keep to the top 100 rows.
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
  // The setting comes first because it overwrites the whole canvas. From there the order is back
  // to front: neck, clothes, head, then beard and hair, each covering the edges of what lies under
  // it.
  Forest(cv);
  const Sitter s{.jaw = 0.05,
                 .skin = Hex(0xE0A888),
                 .iris = Hex(0x6A7F4A),
                 .brows = Hex(0x4A3020),
                 .lips = Hex(0xB05A50),
                 .brow = 1.6,
                 .brow_arch = 0.28,
                 .age = 0.3,
                 .seed = 101};
  // The clothes are placed from the chin, so that they follow when the sitter's position or head
  // size changes.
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
  // The same box as the collar's, so that the ribs stay on the collar; change both together. They
  // go down to 0.70 of the colour, against 0.84 on the jumper, which sets the two apart.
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
        // u is -1 and 1 at the sides of the face. Its fourth power keeps the hairline almost level
        // over the forehead, 0.55 b above the centre, and drops it to 0.15 b at the temples. The
        // last term tilts it by 3 rows each way.
        const double u = (p.x - s.c.x) / s.a;
        const double line = s.c.y - 0.55 * s.b + 0.4 * s.b * u * u * u * u - 3 * u;
        // The larger of two distances is the overlap of two shapes: hair grows inside the cap and
        // above the hairline. Fray then roughens the resulting edge.
        return std::max(cap, p.y - line) + Fray(p, 1.5, 0.4, 31);
      },
      {Hex(0x6A4228), Hex(0x1E120A), 0.1, {0.35, 0.9}}, {s.c.x, s.c.y - 0.3 * s.b}, s.a * 1.1,
      s.b * 0.9, 32);
  Finish(cv, 100);
}

// Melvist: long fair waves, a coral blouse, a summer meadow.
void Melvist(Canvas& cv) {
  Meadow(cv);
  const Sitter s{.c = {kMidX, 76},
                 .a = 28,
                 .b = 37,
                 .jaw = 0.38,
                 .skin = Hex(0xF2C6AA),
                 .iris = Hex(0x4A7CB8),
                 .brows = Hex(0x8A6438),
                 .lips = Hex(0xD05E6A),
                 .brow = 1.0,
                 .lashes = true,
                 .smile = 1.3,
                 .neck = 0.46,
                 .ears = false,
                 .seed = 201};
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
  // Goes on before neck and blouse, which then cover its middle. The base colour at 0.7 makes it
  // look shaded by the head.
  PaintHair(
      cv, [&](Vec p) { return mass(p, s.a * 1.3, 175); },
      {hair.base * 0.7, hair.dark, 0.1, hair.grain, 3}, dome, rx, ry, 203, false);
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  // The neckline is cut out of the blouse, so that the skin painted just before stays in view.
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
  // Keeps what lies outside a middle strip, so the face stays free. The strip's half-width is 22.4
  // beside the face and 32.4 from row 160 down, where the mass is about 34.7, so the locks taper
  // to some 2 pixels. The wave must match the one in `mass`.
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
        // Measures from the parting to the edge of the face on the pixel's own side: 21 pixels on
        // the left, 35 on the right. So t reaches 1 in size at both edges, and the hairline comes
        // down equally far on both sides of an off-centre parting.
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
  const Sitter s{.c = {kMidX, 80},
                 .b = 40,
                 .jaw = 0.12,
                 .skin = Hex(0xE8B49A),
                 .iris = Hex(0x5A4634),
                 .brows = Hex(0xB4AEA4),
                 .lips = Hex(0xB06A60),
                 .brow = 1.8,
                 .brow_arch = 0.26,
                 .smile = 0.4,
                 .age = 0.9,
                 .seed = 301};
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  // Shared by the shirt's opening and the lapels below, so that the lapels run along the edge of
  // the shirt.
  const double v = 17, depth = 44;
  PaintCloth(
      cv, [&](Vec p) { return TorsoShape(torso, p); }, torso, Hex(0x7A5A3C), 8);
  cv.Shade([&](Vec p) { return TorsoShape(torso, p); },
           [](Vec p) {
             // Two crossing diagonal waves multiplied together give a woven pattern, from 0.8 to
             // 1.0 of the cloth's colour.
             return kWhite * (0.9 + 0.1 * SinTurns((p.x + p.y) / 3) * SinTurns((p.x - p.y) / 9));
           });
  const auto shirt = [&](Vec p) {
    return std::max(Neckline(p, torso, v, depth), torso.top - 9 - p.y);
  };
  cv.Fill(shirt, [&](Vec p) { return Cloth(torso, p, Hex(0xECE8DE), 9); });
  const auto tie = [&](Vec p) {
    // Knot and blade share the edge at top + 3 with the same width of 4.4, so no gap shows between
    // them.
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
  // The shadow is laid before the tie. The other way round it would darken the tie itself.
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
          // An ellipse around the ear is taken out of the hair, so that the hair curves over the
          // ear painted with the head.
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
  // The spectacles follow the head, hair and moustache, because they lie on top of them.
  PaintGlasses(cv, s, 7.6, 6.4, Hex(0xC8A860), 0.55);
  Finish(cv, 300, 0.5);
}

// Helmur: a mountaineer in a fur hat and green scarf, before the snows.
void Helmur(Canvas& cv) {
  Mountains(cv);
  const Sitter s{.jaw = 0.0,
                 .skin = Hex(0xEAA890),
                 .iris = Hex(0x5A8CAA),
                 .brows = Hex(0xA05A2A),
                 .lips = Hex(0xB05850),
                 .brow = 1.5,
                 .smile = 1.2,
                 .age = 0.4,
                 .seed = 401};
  const Torso torso{s.chin_y() + 15};
  PaintNeck(cv, s);
  PaintTorso(cv, torso, Hex(0x4A5C74), 12);
  const Rgb wool = Hex(0x3C8050);
  // One shape for shadow, wool and knitting, so that the three fit. The hanging end is 12 pixels
  // off the middle.
  const auto scarf = [&](Vec p) {
    const double wrap = Box(p, {s.c.x, s.chin_y() + 14}, s.a * 0.85, 9, 7);
    const double end = Box(p, {s.c.x + 12, s.chin_y() + 44}, 7, 26, 3);
    return Union(wrap, end) + Fray(p, 1, 0.8, 402);
  };
  CastShadow(cv, scarf, {2, 3}, 4, 0.7);
  PaintCloth(cv, scarf, torso, wool, 13);
  cv.Shade(scarf, [](Vec p) {
    // The absolute value folds the wave, giving a rib every 2.5 pixels, and the inner wave bends
    // the ribs like stitches.
    return kWhite * (0.82 + 0.18 * std::abs(SinTurns(p.x / 5 + 0.25 * SinTurns(p.y / 4))));
  });
  PaintHead(cv, s);
  PaintStubble(cv, s, {0.72, 0.55, 0.45}, 0.8);
  PaintMoustache(cv, s, {Hex(0xB0622C), Hex(0x3A1A08), 0.05, {0.9, 0.3}}, 2.2, 2);
  // The hat: a leather crown, a fur band over the brow and fur flaps over the ears.
  const Dye fur{Hex(0x9A8A76), Hex(0x3A3028), 0.12, {0.9, 0.9}};
  // The flaps come before the fur band, which covers their upper ends.
  for (double side : {-1.0, 1.0})
    PaintHair(
        cv,
        [&](Vec p) {
          return Box(p, {s.c.x + side * s.a * 1.0, s.c.y + 0.05 * s.b}, 8, 21, 7) +
                 Fray(p, 3, 0.6, 403);
        },
        fur, {s.c.x + side * s.a, s.c.y}, 12, 26, 404);
  // The ellipse is cut level just below the middle of the fur band, and the band, painted later,
  // hides the cut.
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
  const Sitter s{.c = {kMidX, 80},
                 .a = 28,
                 .b = 37,
                 .jaw = 0.42,
                 .skin = Hex(0xF0CCB0),
                 .iris = Hex(0x3A2618),
                 .brows = Hex(0x201818),
                 .lips = Hex(0xC0303E),
                 .brow = 1.1,
                 .lashes = true,
                 .smile = 0.6,
                 .neck = 0.45,
                 .seed = 501};
  const Dye hair{Hex(0x2A2634), Hex(0x060508), 0.35, {0.5, 0.05}};
  const Vec dome{s.c.x, s.c.y - 0.25 * s.b};
  // Used twice: whole and darker behind the neck, then in front of the head with an opening for
  // the face. Sharing the outline makes the two read as one head of hair.
  const auto bob = [&](Vec p) {
    const double top = Ellipse(p, {s.c.x, s.c.y - 0.2 * s.b}, s.a * 1.24, s.b * 0.96);
    const double fall = Box(p, {s.c.x, s.c.y + 0.1 * s.b}, s.a * 1.28, s.b * 0.6, 9);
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
        // The opening reaches from 0.33 b above the face's centre, where the fringe ends, to below
        // the chin. At 0.86 of the face's half-width it lets the hair overlap the cheeks.
        const double window = Box(p, {s.c.x, s.c.y + 0.35 * s.b}, s.a * 0.86, s.b * 0.68, 6);
        return Cut(bob(p), window);
      },
      hair, dome, s.a * 1.3, s.b * 1.1, 505);
  Finish(cv, 500, 0.3);
}

// Bulvex: a sea captain, white-bearded, in his cap and gold buttons.
void Bulvex(Canvas& cv) {
  Sea(cv);
  const Sitter s{.c = {kMidX, 80},
                 .a = 31,
                 .b = 37,
                 .jaw = -0.1,
                 .skin = Hex(0xD49272),
                 .iris = Hex(0x3A6A8A),
                 .brows = Hex(0xE0DCD2),
                 .lips = Hex(0xA05A50),
                 .brow = 1.8,
                 .smile = 1.0,
                 .age = 0.8,
                 .seed = 601};
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  PaintTorso(cv, torso, Hex(0x24324E), 16);
  PaintLapels(cv, torso, 14, 40, Hex(0x24324E), 16);
  // The rows are fixed numbers, while the columns follow the sitter; moving the head up or down
  // leaves the buttons where they are.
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
  // The lower part of an ellipse, from band_y + 2 down to band_y + 9. The peak's shading further
  // down uses the same two rows.
  const auto visor = [&](Vec p) {
    return std::max(Ellipse(p, {s.c.x, band_y + 3}, s.a * 0.98, 6), band_y + 2 - p.y);
  };
  // The cap's shadow on the forehead, laid before the cap. It reaches band_y + 12, three rows
  // below the peak, so a strip of it stays visible; the test against the face keeps it off the
  // background.
  cv.Tint([&](Vec p) { return std::max(s.Face(p), p.y - (band_y + 12)); }, {0.6, 0.58, 0.6}, 6);
  const auto crown = [&](Vec p) { return Ellipse(p, {s.c.x + 2, band_y - 9}, s.a * 1.22, 8.5); };
  // The cap is built up in layers: this white wall, the wider crown over its top, the black band,
  // the gold cord, the peak and last the badge, which overlaps both wall and band.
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
  const Sitter s{.c = {kMidX, 84},
                 .a = 29,
                 .b = 37,
                 .jaw = 0.12,
                 .skin = Hex(0x8E5C40),
                 .iris = Hex(0x2A1A10),
                 .brows = Hex(0x1A1010),
                 .lips = Hex(0x8A4A44),
                 .brow = 1.4,
                 .teeth = true,
                 .seed = 701};
  const Vec crown{s.c.x, s.c.y - 0.5 * s.b};
  const double r = s.a * 1.55;
  const auto curls = [&](Vec p) { return Circle(p, crown, r) + Fray(p, 7, 0.25, 702); };
  const Dye hair{Hex(0x2E2018), Hex(0x060404), 0.05, {0.55, 0.55}};
  // Blotches of noise multiply the colour by 0.75 to 1.35. Hair behind and in front use the same
  // function of position, so the coils run on across the hairline.
  const auto coils = [&](Vec p) {
    return kWhite * (0.75 + 0.6 * Smooth(0.55, 0.8, Noise(p.x * 0.45, p.y * 0.45, 706)));
  };
  // The full round of curls goes on before the neck and head, so that the face stands in front of
  // it.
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
  // The part of the curls above the hairline, painted again over the top of the head. The line
  // rises to 0.52 b above the centre in the middle and comes down to 0.22 b at the temples.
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
  const Sitter s{.c = {kMidX, 80},
                 .a = 28,
                 .b = 37,
                 .jaw = 0.3,
                 .skin = Hex(0xF0C2AA),
                 .iris = Hex(0x6A8A6A),
                 .brows = Hex(0x9A9AA2),
                 .lips = Hex(0xB86A7A),
                 .brow = 1.0,
                 .lashes = true,
                 .smile = 1.2,
                 .age = 0.6,
                 .neck = 0.5,
                 .seed = 801};
  const Dye silver{Hex(0xCDCDD6), Hex(0x5A5A6A), 0.2, {0.5, 0.12}, 1.5};
  // The bun is painted first and the hair on the head later covers its lower part. With b = 37 its
  // top is 49 rows above the face's centre and the cap's about 41, so some 8 rows of it show.
  const Vec bun{s.c.x + 4, s.c.y - 1.0 * s.b};
  PaintHair(
      cv, [&](Vec p) { return Circle(p, bun, 12) + Fray(p, 1.5, 0.5, 802); }, silver, bun, 12, 12,
      803, false);
  const Torso torso{s.chin_y() + 14};
  PaintNeck(cv, s);
  PaintCloth(
      cv,
      [&](Vec p) {
        return Cut(TorsoShape(torso, p), Ellipse(p, {s.c.x, torso.top - 8}, 17, 11));
      },
      torso, Hex(0xEADCC6), 19);
  // Cut lower than the blouse, so that the blouse shows in the opening. Shadow, cloth and ribs all
  // use this outline.
  const auto cardigan = [&](Vec p) {
    return Cut(TorsoShape(torso, p), Neckline(p, torso, 20, 48));
  };
  CastShadow(cv, cardigan, {0, 1}, 3, 0.7);
  PaintCloth(cv, cardigan, torso, Hex(0x6A3C7C), 20);
  cv.Shade(cardigan, [](Vec p) { return kWhite * (0.9 + 0.1 * SinTurns(p.x / 2.6)); });
  for (int i = -6; i <= 6; ++i) {
    // The divisor must be a double: whole-number division would give 0 for all but the two end
    // pearls.
    const double t = i / 6.0;
    // Thirteen pearls on a parabola, from top - 3 at the ends to top + 8 in the middle. In the
    // middle they are 2.5 pixels apart with a radius of 1.6, so neighbours overlap.
    const Vec pearl{s.c.x + 15 * t, torso.top - 3 + 11 * (1 - t * t)};
    // Each pearl's shadow falls on the one painted before it, which keeps overlapping pearls apart
    // to the eye.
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

using Color6 = std::array<uint8_t, 3>;

// Each portrait, and the colours of the entries the crew scene draws with:
// the mat of screen around the picture, the caption on it and the frame's
// light edge.
struct Portrait {
  // The key by which MakeTraveller finds the portrait; it has to equal the traveller's name letter
  // for letter.
  std::string_view name;
  void (*paint)(Canvas&);
  Color6 mat, caption, edge;
};

// The three colours are in the order mat, caption, edge and on the display's scale of 0 to 63,
// unlike the Hex colours in the painters.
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

// Paints the portrait in full colour, sets the scene's own entries in an otherwise black palette,
// and lets Quantize choose the rest from the painting.
IndexedPicture MakeTraveller(const Traveller& who) {
  const Portrait* it = std::find_if(std::begin(kPortraits), std::end(kPortraits),
                                    [&](const Portrait& p) { return p.name == who.name; });
  // A name missing from the table is a mistake in the program, not an input to handle: the pointer
  // is used right after this check.
  assert(it != std::end(kPortraits));
  Canvas cv(kW, kH);
  it->paint(cv);
  Palette6 pal{};
  // An entry takes three bytes in a row, so entry 5 is at 15, 16 and 17.
  const auto set = [&](int index, Color6 c) {
    for (int k = 0; k < 3; ++k) pal[3 * index + k] = c[k];
  };
  set(who.background_color, it->mat);
  set(who.caption_color, it->caption);
  set(kFrameColor, it->edge);
  // The face and shoulders count four times as much as the corners.
  std::vector<int> weight;
  // Row by row, as Quantize expects, with one weight for each pixel of the canvas.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Inside an ellipse of 45 by 60 around row 85 the sum is below 1. In the middle column, row
      // 115 gives 0.25 and so weight 4; in row 0 the v part alone is about 2, so that whole row
      // has weight 1.
      const double u = (x - kMidX) / 45, v = (y - 85.0) / 60;
      weight.push_back(u * u + v * v < 1 ? 4 : 1);
    }
  // These are the entries Quantize must neither fill nor give to a pixel. An entry set above but
  // left out here would lose its colour to the portrait; entry 0 is held back as well.
  const int reserved[] = {0, who.background_color, who.caption_color, kFrameColor};
  return Quantize(cv, weight, pal, reserved);
}

}  // namespace tools
