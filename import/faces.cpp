// SPDX-License-Identifier: GPL-3.0-or-later
#include "import/faces.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>

namespace tools {

// Copies the grey bytes into a dlib image and scans it with one detector that all calls share.
std::vector<Rect> FindFaces(const uint8_t* grey, int width, int height) {
  // Made once: reading the built-in model takes a few milliseconds.
  static dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  dlib::array2d<unsigned char> image(height, width);
  // The image's rows lie end to end without padding, so one copy fills it.
  std::copy_n(grey, static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
              &image[0][0]);
  std::vector<Rect> faces;
  // Boxes may reach past the photo's edges, with negative left or top; FaceBox clips them.
  for (const dlib::rectangle& r : detector(image))
    faces.push_back({static_cast<double>(r.left()), static_cast<double>(r.top()),
                     static_cast<double>(r.width()), static_cast<double>(r.height())});
  return faces;
}

}  // namespace tools
