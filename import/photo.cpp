// SPDX-License-Identifier: GPL-3.0-or-later
// Reading photos with libvips.
#include "import/photo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "import/crop.h"
#include "import/faces.h"

namespace tools {

namespace {

// The loaders a photo may go through: the common kinds of photo, read by
// libraries Debian keeps. Every other libvips loader (ImageMagick, PDF, SVG,
// FITS, ...) stays off, whatever a file claims to be.
constexpr const char* kLoaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng",
                                    "VipsForeignLoadWebp", "VipsForeignLoadHeif"};
constexpr std::string_view kBufferLoaders[] = {
    "VipsForeignLoadJpegBuffer", "VipsForeignLoadPngBuffer", "VipsForeignLoadWebpBuffer",
    "VipsForeignLoadHeifBuffer"};

// libvips' warnings (one per damaged tile, say) are not for the user: a
// failure comes back as one error of its own.
void DropWarning(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

struct Unref {
  void operator()(void* p) const { g_object_unref(p); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// libvips' own message, first line only, and its buffer emptied.
std::string VipsError() {
  std::string message = vips_error_buffer();
  vips_error_clear();
  message = message.substr(0, message.find('\n'));
  if (const std::size_t colon = message.find(": "); colon != std::string::npos && colon < 30)
    message = message.substr(colon + 2);  // the operation's name
  return message.empty() ? "libvips cannot read it" : message;
}

// The whole file, refusing anything that is not a regular file of a sane size.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = false;
  if (::fstat(fd, &st) != 0) {
    error = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "is not a file";
  } else if (st.st_size == 0) {
    error = "is empty";
  } else if (st.st_size > kMaxPhotoBytes) {
    error = "is larger than " + std::to_string(kMaxPhotoBytes >> 20) + " MiB";
  } else {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ok = done == bytes.size();
    if (!ok) error = std::string("cannot be read: ") + (errno ? std::strerror(errno) : "cut short");
  }
  ::close(fd);
  return ok;
}

// Whatever the picture is (grey, 16 bits, with alpha, CMYK), as 8-bit sRGB
// on white. A CMYK picture without a profile of its own goes through
// libvips' built-in CMYK profile (a standard press one).
bool ToRgb8(VipsImage* in, RgbPicture& out, std::string& error) {
  VipsImage* step = nullptr;
  Image rgb;
  if (vips_image_get_interpretation(in) == VIPS_INTERPRETATION_CMYK &&
      vips_image_get_typeof(in, VIPS_META_ICC_NAME) == 0) {
    if (vips_icc_import(in, &step, "input_profile", "cmyk", "embedded", FALSE, nullptr) != 0) {
      error = VipsError();
      return false;
    }
    Image lab(step);
    if (vips_colourspace(lab.get(), &step, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
      error = VipsError();
      return false;
    }
  } else if (vips_colourspace(in, &step, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    error = VipsError();
    return false;
  }
  rgb.reset(step);
  if (vips_image_hasalpha(rgb.get())) {
    VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
    const int failed = vips_flatten(rgb.get(), &step, "background", white, nullptr);
    vips_area_unref(VIPS_AREA(white));
    if (failed != 0) {
      error = VipsError();
      return false;
    }
    rgb.reset(step);
  }
  if (vips_extract_band(rgb.get(), &step, 0, "n", 3, nullptr) != 0) {
    error = VipsError();
    return false;
  }
  rgb.reset(step);
  if (vips_cast_uchar(rgb.get(), &step, nullptr) != 0) {
    error = VipsError();
    return false;
  }
  rgb.reset(step);
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(rgb.get(), &size);
  if (memory == nullptr) {
    error = VipsError();
    return false;
  }
  out.width = vips_image_get_width(rgb.get());
  out.height = vips_image_get_height(rgb.get());
  const auto* p = static_cast<const uint8_t*>(memory);
  out.rgb.assign(p, p + size);
  g_free(memory);
  return true;
}

Image FromRgb(const RgbPicture& picture) {
  VipsImage* image = vips_image_new_from_memory(
      picture.rgb.data(), picture.rgb.size(), picture.width, picture.height, 3, VIPS_FORMAT_UCHAR);
  if (image != nullptr) image->Type = VIPS_INTERPRETATION_sRGB;
  return Image(image);
}

// The photo is worked on at this size (its longer side), shrunk while it
// is read: enough for the faces and for the picture, which is far smaller.
constexpr int kWorkingSide = 1000;
// Faces are looked for in a picture of this size (its longer side), so
// that a face of a group of a dozen is still large enough to be found.
constexpr int kFacesSide = 1000;

// The faces in the photo, in its pixels.
bool FacesIn(VipsImage* photo, std::vector<Rect>& faces, std::string& error) {
  VipsImage* step = nullptr;
  if (vips_colourspace(photo, &step, VIPS_INTERPRETATION_B_W, nullptr) != 0) {
    error = VipsError();
    return false;
  }
  Image grey(step);
  // A small photo is looked at twice as large at most: its faces are few
  // and large.
  const int side = std::max(vips_image_get_width(photo), vips_image_get_height(photo));
  const double scale = std::min(2.0, double(kFacesSide) / side);
  if (std::abs(scale - 1) > 0.01) {
    if (vips_resize(grey.get(), &step, scale, nullptr) != 0) {
      error = VipsError();
      return false;
    }
    grey.reset(step);
  }
  if (vips_extract_band(grey.get(), &step, 0, nullptr) != 0) {
    error = VipsError();
    return false;
  }
  grey.reset(step);
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(grey.get(), &size);
  if (memory == nullptr) {
    error = VipsError();
    return false;
  }
  const int w = vips_image_get_width(grey.get()), h = vips_image_get_height(grey.get());
  const double back_x = double(vips_image_get_width(photo)) / w;
  const double back_y = double(vips_image_get_height(photo)) / h;
  for (const Rect& f : FindFaces(static_cast<const uint8_t*>(memory), w, h))
    faces.push_back({f.x * back_x, f.y * back_y, f.width * back_x, f.height * back_y});
  g_free(memory);
  return true;
}

// libimagequant runs its loops through OpenMP, whose idle threads spin for a
// while after each: on pictures this small that costs far more than it
// saves. The runtime, when it is loaded, is told to use one thread.
void OneOpenMpThread() {
  using SetThreads = void (*)(int);
  if (void* set = ::dlsym(RTLD_DEFAULT, "omp_set_num_threads"); set != nullptr)
    reinterpret_cast<SetThreads>(set)(1);
}

}  // namespace

bool StartPhotoReader(const char* argv0, std::string& error) {
  if (VIPS_INIT(argv0) != 0) {
    error = "libvips cannot start: " + VipsError();
    return false;
  }
  g_log_set_handler("VIPS",
                    static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                    DropWarning, nullptr);
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* loader : kLoaders) vips_operation_block_set(loader, FALSE);
  vips_cache_set_max(0);
  vips_concurrency_set(1);
  OneOpenMpThread();
  return true;
}

bool ReadPhoto(const std::string& path, const std::optional<CropBox>& box, int width, int height,
               RgbPicture& out, PhotoCut& cut, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes, error)) return false;
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  if (loader == nullptr || std::find(std::begin(kBufferLoaders), std::end(kBufferLoaders),
                                     std::string_view(loader)) == std::end(kBufferLoaders)) {
    vips_error_clear();
    error = "is not a JPEG, PNG, WebP or HEIC picture";
    return false;
  }
  // The header alone says how large the picture is; it is refused before
  // anything is decoded when that is more than a photo's worth.
  Image head(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on",
                                        VIPS_FAIL_ON_ERROR, nullptr));
  if (!head) {
    error = "cannot be read as a picture: " + VipsError();
    return false;
  }
  const bool heic = std::string_view(loader) == "VipsForeignLoadHeifBuffer";
  const int64_t most = heic ? kMaxHeicPixels : kMaxPhotoPixels;
  const int stored_w = vips_image_get_width(head.get()),
            stored_h = vips_image_get_height(head.get());
  if (int64_t{stored_w} * stored_h > most) {
    error = "claims " + std::to_string(stored_w) + " x " + std::to_string(stored_h) +
            " pixels, more than the " + std::to_string(most / 1'000'000) + " million a " +
            (heic ? "HEIC photo" : "photo") + " may have";
    return false;
  }
  // Orientations 5-8 turn the picture a quarter.
  const bool turned = vips_image_get_orientation(head.get()) >= 5;
  const int upright_w = turned ? stored_h : stored_w, upright_h = turned ? stored_w : stored_h;
  cut.width = upright_w;
  cut.height = upright_h;
  if (box &&
      (box->width <= 0 || box->height <= 0 || box->x < 0 || box->y < 0 ||
       int64_t{box->x} + box->width > upright_w || int64_t{box->y} + box->height > upright_h)) {
    error = "is " + std::to_string(upright_w) + " x " + std::to_string(upright_h) +
            " pixels: the box " + std::to_string(box->x) + "," + std::to_string(box->y) + "," +
            std::to_string(box->width) + "," + std::to_string(box->height) + " is not inside it";
    return false;
  }

  // Read, shrunk while it is decoded where the format allows, and turned
  // upright: to the working size, or for a box of the user's to what keeps
  // the box at twice the picture's size.
  const int longer = std::max(upright_w, upright_h);
  double side = std::min(longer, kWorkingSide);
  if (box)
    side = std::min(double(longer), std::ceil(longer * std::max(2.0 * width / box->width,
                                                                2.0 * height / box->height)));
  VipsImage* step = nullptr;
  const int target = static_cast<int>(side);
  if (vips_thumbnail_buffer(bytes.data(), bytes.size(), &step, target, "height", target, "size",
                            VIPS_SIZE_DOWN, "option_string", "fail_on=error", nullptr) != 0) {
    error = "cannot be read as a picture: " + VipsError();
    return false;
  }
  RgbPicture working;
  {
    Image read(step);
    if (!ToRgb8(read.get(), working, error)) {
      error = "cannot be read as a picture: " + error;
      return false;
    }
  }
  Image photo = FromRgb(working);
  const double w = working.width, h = working.height;
  const double aspect = ShownAspect(width, height);

  Rect part;
  if (box) {
    cut.by = CutBy::kBox;
    const double to_working = w / upright_w;
    part = CentredIn({box->x * to_working, box->y * to_working, box->width * to_working,
                      box->height * to_working},
                     aspect);
  } else {
    std::vector<Rect> found;
    if (!FacesIn(photo.get(), found, error)) {
      error = "cannot be read as a picture: " + error;
      return false;
    }
    cut.faces = static_cast<int>(found.size());
    if (!found.empty()) {
      cut.by = CutBy::kFaces;
      std::vector<Rect> faces;
      for (const Rect& f : found) faces.push_back(WholeFace(f));
      part = FaceBox(w, h, aspect, faces, cut.faces_whole);
    } else {
      cut.by = CutBy::kAttention;
      part = LargestBox(w, h, aspect);
    }
  }
  // Whole pixels, inside the photo.
  int left = static_cast<int>(std::lround(part.x)), top = static_cast<int>(std::lround(part.y));
  int across = std::max(1, static_cast<int>(std::lround(part.width)));
  int down = std::max(1, static_cast<int>(std::lround(part.height)));
  across = std::min(across, working.width);
  down = std::min(down, working.height);
  left = std::clamp(left, 0, working.width - across);
  top = std::clamp(top, 0, working.height - down);
  if (cut.by == CutBy::kAttention) {
    // Centred on the point libvips' attention measure finds.
    int at_x = 0, at_y = 0;
    if (vips_smartcrop(photo.get(), &step, across, down, "interesting", VIPS_INTERESTING_ATTENTION,
                       "attention_x", &at_x, "attention_y", &at_y, nullptr) != 0) {
      error = "cannot be read as a picture: " + VipsError();
      return false;
    }
    g_object_unref(step);
    left = std::clamp(at_x - across / 2, 0, working.width - across);
    top = std::clamp(at_y - down / 2, 0, working.height - down);
  }
  const double to_photo = upright_w / w;
  cut.box = {static_cast<int>(std::lround(left * to_photo)),
             static_cast<int>(std::lround(top * to_photo)),
             static_cast<int>(std::lround(across * to_photo)),
             static_cast<int>(std::lround(down * to_photo))};
  if (vips_extract_area(photo.get(), &step, left, top, across, down, nullptr) != 0) {
    error = "cannot be read as a picture: " + VipsError();
    return false;
  }
  Image chosen(step);
  // Scaled to width x height: more across than down, by the pixels' shape.
  if (vips_resize(chosen.get(), &step, double(width) / across, "vscale", double(height) / down,
                  "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0) {
    error = "cannot be read as a picture: " + VipsError();
    return false;
  }
  Image scaled(step);
  if (!ToRgb8(scaled.get(), out, error)) {
    error = "cannot be read as a picture: " + error;
    return false;
  }
  if (out.width != width || out.height != height ||
      out.rgb.size() != std::size_t(width) * std::size_t(height) * 3) {
    error = "came out " + std::to_string(out.width) + " x " + std::to_string(out.height) +
            " instead of " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  return true;
}

}  // namespace tools
