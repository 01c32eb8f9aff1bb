// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tools {
namespace {

// Turns indexed or RGB pictures into PNG files through libpng, and enlarges or combines them in
// memory. Both WritePng overloads prepare tightly packed rows and pass Write a callback that
// describes the format, so opening, error handling and cleanup exist once. The closer lets a
// unique_ptr own the file, which is then closed on the error paths too.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes rows of `bytes_per_row`; `setup` sets the header and palette.
template <class Setup>
void Write(const std::string& path, int height, std::size_t bytes_per_row,
           const std::vector<uint8_t>& data, Setup setup) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back here with a nonzero value, after which the structs are
  // freed and an exception is thrown. The jump runs no destructors, so setup must not hold objects
  // that need one.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot encode " + path);
  }
  png_init_io(png, file.get());
  // The header and palette must be set before png_write_info writes them out.
  setup(png, info);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, data.data() + static_cast<std::size_t>(y) * bytes_per_row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

RgbImage Render(const IndexedPicture& picture, int scale) {
  RgbImage out{picture.width * scale, picture.height * scale, {}};
  out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      // Whole-number division repeats each source pixel: at scale 3, output columns 6 to 8 read
      // column 2.
      const int index = picture.pixels[(y / scale) * picture.width + x / scale];
      for (int k = 0; k < 3; ++k) out.rgb.push_back(Level8(picture.palette[3 * index + k]));
    }
  return out;
}

// Nothing is clipped: `from` must fit inside `to` at (x, y).
void Place(RgbImage& to, const RgbImage& from, int x, int y) {
  for (int row = 0; row < from.height; ++row)
    std::copy_n(from.rgb.begin() + row * from.width * 3, from.width * 3,
                to.rgb.begin() + ((y + row) * to.width + x) * 3);
}

// Pixels stay palette indices, so a row takes one byte per pixel and the colours are stored once.
void WritePng(const std::string& path, const IndexedPicture& picture, int scale) {
  const int w = picture.width * scale, h = picture.height * scale;
  std::vector<uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      rows.push_back(picture.pixels[(y / scale) * picture.width + x / scale]);
  Write(path, h, static_cast<std::size_t>(w), rows, [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // libpng copies the palette, so a local array is enough.
    png_color colors[256];
    for (int i = 0; i < 256; ++i)
      colors[i] = {Level8(picture.palette[3 * i]), Level8(picture.palette[3 * i + 1]),
                   Level8(picture.palette[3 * i + 2])};
    png_set_PLTE(png, info, colors, 256);
  });
}

void WritePng(const std::string& path, const RgbImage& image) {
  // Three bytes per pixel, already in the order the file needs.
  Write(path, image.height, static_cast<std::size_t>(image.width) * 3, image.rgb,
        [&](png_structp png, png_infop info) {
          png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                       static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB,
                       PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        });
}

}  // namespace tools
