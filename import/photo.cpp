// Reading photos with libvips.
#include "import/photo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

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
// on white.
bool ToRgb8(VipsImage* in, RgbPicture& out, std::string& error) {
  VipsImage* step = nullptr;
  if (vips_colourspace(in, &step, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
    error = VipsError();
    return false;
  }
  Image rgb(step);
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
  return true;
}

bool ReadPhoto(const std::string& path, const std::optional<CropBox>& box, int width, int height,
               RgbPicture& out, std::string& error) {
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
  const int64_t pixels =
      int64_t{vips_image_get_width(head.get())} * vips_image_get_height(head.get());
  if (pixels > kMaxPhotoPixels) {
    error = "claims " + std::to_string(vips_image_get_width(head.get())) + " x " +
            std::to_string(vips_image_get_height(head.get())) + " pixels, more than the " +
            std::to_string(kMaxPhotoPixels / 1'000'000) + " million a photo may have";
    return false;
  }

  VipsImage* step = nullptr;
  if (!box) {
    // Shrunk while it is decoded where the format allows, turned upright,
    // scaled to cover width x height, then cut to it round what draws the eye.
    if (vips_thumbnail_buffer(bytes.data(), bytes.size(), &step, width, "height", height, "crop",
                              VIPS_INTERESTING_ATTENTION, "option_string", "fail_on=error",
                              nullptr) != 0) {
      error = "cannot be read as a picture: " + VipsError();
      return false;
    }
  } else {
    if (vips_autorot(head.get(), &step, nullptr) != 0) {
      error = "cannot be read as a picture: " + VipsError();
      return false;
    }
    Image upright(step);
    const int w = vips_image_get_width(upright.get()), h = vips_image_get_height(upright.get());
    if (box->width <= 0 || box->height <= 0 || box->x < 0 || box->y < 0 ||
        int64_t{box->x} + box->width > w || int64_t{box->y} + box->height > h) {
      error = "is " + std::to_string(w) + " x " + std::to_string(h) + " pixels: the box " +
              std::to_string(box->x) + "," + std::to_string(box->y) + "," +
              std::to_string(box->width) + "," + std::to_string(box->height) + " is not inside it";
      return false;
    }
    if (vips_extract_area(upright.get(), &step, box->x, box->y, box->width, box->height, nullptr) !=
        0) {
      error = "cannot be read as a picture: " + VipsError();
      return false;
    }
    Image part(step);
    if (vips_thumbnail_image(part.get(), &step, width, "height", height, "crop",
                             VIPS_INTERESTING_CENTRE, nullptr) != 0) {
      error = "cannot be read as a picture: " + VipsError();
      return false;
    }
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
