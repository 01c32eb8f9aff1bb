// SPDX-License-Identifier: GPL-3.0-or-later
// Faces in a photo, found by dlib's frontal face detector (a HOG detector
// whose model is built into the library: nothing to download or install).
#pragma once

#include <cstdint>
#include <vector>

#include "import/crop.h"

namespace tools {

// The faces in a grey picture of width x height, one byte a pixel, row by
// row: a box (brows to chin, about) for each, in the picture's pixels. It
// finds faces from about 70 pixels high; a caller with smaller ones scales
// the picture up first.
std::vector<Rect> FindFaces(const uint8_t* grey, int width, int height);

}  // namespace tools
