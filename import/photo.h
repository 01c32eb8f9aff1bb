// SPDX-License-Identifier: GPL-3.0-or-later
// Photos made into travellers' pictures: read with libvips (turned upright,
// cut to the picture's shape as the screen shows it, round the faces dlib
// finds, else round what draws the eye, or to a box of the user's, and
// scaled with Lanczos), then given a palette of their own by libimagequant
// with the entries the crew scene draws with set aside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vga13/vga13.h"

namespace tools {

// A photo's file and what it may claim: a file this large, or a picture of
// more pixels than this, is refused before anything is decoded. JPEG, PNG
// and WebP are shrunk while they are read, a few rows at a time; HEIC is
// decoded whole, so it may claim less (48-megapixel phone photos pass).
inline constexpr int64_t kMaxPhotoBytes = int64_t{256} << 20;
inline constexpr int64_t kMaxPhotoPixels = 100'000'000;
inline constexpr int64_t kMaxHeicPixels = 50'000'000;

// A part of the photo, in pixels of the photo as it is seen upright.
struct CropBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// width x height pixels, red, green, blue (sRGB, 8 bits) row by row.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Starts libvips for reading photos: only its loaders of JPEG, PNG, WebP and
// HEIF/HEIC are left on, nothing is cached between photos, and it works in
// the calling thread alone (more threads cost more time than they save on
// pictures this small; so does libimagequant's OpenMP).
bool StartPhotoReader(const char* argv0, std::string& error);

// How a photo was cut.
enum class CutBy { kFaces, kAttention, kBox };
struct PhotoCut {
  CutBy by = CutBy::kAttention;
  int faces = 0;              // found in the photo
  int faces_whole = 0;        // of them, whole in the picture
  int width = 0, height = 0;  // the photo upright
  CropBox box;                // the part used, in its pixels
};

// The photo in the file at path, upright, cut and scaled to width x height
// pixels of the display's 5:6 shape, so that what it shows keeps its
// proportions on the screen:
// - round the faces in it: all of them whole where a box of that shape can
//   hold them, else as many as fit, centred on the group, none cut through;
// - without faces, round what libvips' attention measure finds most
//   interesting;
// - or to box, of the upright photo (the largest part of it of that shape,
//   its middle kept).
// False, with one line in error, for a file that cannot be read, is not one
// of those kinds of picture, is too large, is cut short or damaged, or whose
// box is not inside the photo.
bool ReadPhoto(const std::string& path, const std::optional<CropBox>& box, int width, int height,
               RgbPicture& out, PhotoCut& cut, std::string& error);

// The entries of a traveller's palette the crew scene draws with; the
// picture's own pixels use none of them.
struct SetAside {
  int background;  // the screen around the picture
  int caption;     // the traveller's name, drawn on the background
};
inline constexpr int kFrameEntry = 140;  // the frame's light edge
inline constexpr int kBlackEntry = 0;    // the frame's dark edge

struct TravellerPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  vga13::Palette palette{};  // 6-bit, as the display takes it
};

// The photo in at most 252 colours, dithered, in the entries other than
// those set aside. Those get colours of their own: the background a deeper
// shade of the colour round the photo's edges, the caption a tint of it that
// reads on it (contrast ratio at least 4.5), the frame's light edge one
// that shows on both, and entry 0 black.
bool MakeTravellerPicture(const RgbPicture& photo, SetAside entries, TravellerPicture& out,
                          std::string& error);

// The contrast ratio (1 to 21) of two palette colours as the display shows
// them; 4.5 is what small text needs to be read easily.
double ContrastRatio(const uint8_t* rgb6_a, const uint8_t* rgb6_b);

}  // namespace tools
