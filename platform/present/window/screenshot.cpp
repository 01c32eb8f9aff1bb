// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/window/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::screenshot {

// Tries the numbered names in turn until one can be created, then packs the pixels to RGB and has
// libpng write them through a stdio stream. When a step fails after creation, the file is removed,
// which frees its number again.
bool SaveNextPng(const uint32_t* argb, int width, int height, std::string& name,
                 std::string& error) {
  for (int n = 1; n <= kMaxScreenshots; ++n) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, "tikholes-%04d.png", n);
    // O_EXCL: a name is taken only if nobody has it, even another program
    // saving beside us at the same moment.
    int fd = ::open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only a taken name leads to the next number; another failure, such as a read-only directory,
    // would just repeat.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = std::string("cannot create ") + candidate + ": " + std::strerror(errno);
      return false;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
      // The message is built before close and unlink, which may change errno.
      error = std::string("cannot write ") + candidate + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(candidate);
      return false;
    }
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
      // Alpha is dropped: 0xFF123456 becomes the bytes 12 34 56.
      rgb[i * 3] = static_cast<uint8_t>(argb[i] >> 16);
      rgb[i * 3 + 1] = static_cast<uint8_t>(argb[i] >> 8);
      rgb[i * 3 + 2] = static_cast<uint8_t>(argb[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    bool written = png_image_write_to_stdio(&image, f, 0, rgb.data(), width * 3, nullptr) != 0;
    // Closing flushes what stdio still buffers, so a full disk may show only here. It runs after a
    // failed write too, releasing the descriptor.
    bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
      error = std::string("cannot write ") + candidate + ": " +
              (written ? std::strerror(errno) : image.message);
      ::unlink(candidate);
      return false;
    }
    name = candidate;
    return true;
  }
  error = "all screenshot names up to tikholes-9999.png are taken";
  return false;
}

}  // namespace platform::screenshot
