// SPDX-License-Identifier: GPL-3.0-or-later
// Where a traveller's picture is cut from a photo: a box of the picture's
// shape as the screen shows it, as large as the photo allows, placed so that
// every face in it is whole.
#pragma once

#include <span>

namespace tools {

// A rectangle in a photo's pixels.
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The display shows 320 x 200 pixels at 4:3, so each pixel is 5 wide to 6
// high, and a picture of width x height pixels is seen as 5 width : 6 height.
inline constexpr double kPixelWidth = 5, kPixelHeight = 6;
constexpr double ShownAspect(int width, int height) {
  return (kPixelWidth * width) / (kPixelHeight * height);
}

// The largest box of the given aspect (width / height) inside a photo of
// photo_width x photo_height, centred.
Rect LargestBox(double photo_width, double photo_height, double aspect);

// That box moved along the photo so that the most faces are whole in it with
// none cut through, centred on those it holds: all of them when a box can
// hold them all. whole is how many are. With no faces, the centred box.
Rect FaceBox(double photo_width, double photo_height, double aspect, std::span<const Rect> faces,
             int& whole);

// The part of a face box that must be in the picture for the face to be
// whole: the box a detector gives (brow to chin) and the forehead above it.
Rect WholeFace(const Rect& detected);

// The largest box of the aspect inside box, centred in it.
Rect CentredIn(const Rect& box, double aspect);

}  // namespace tools
