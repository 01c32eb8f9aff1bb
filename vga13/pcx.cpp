// SPDX-License-Identifier: GPL-3.0-or-later
// The PCX loader: 8 bits per pixel, one plane, run-length encoded, with the
// 256-colour palette in the last 768 bytes of the file.
//
// The loader is where outside data enters the program, so it holds on any
// file: the block starts zeroed, each scan line goes to its own row of the
// block and ends once it has reached its bytes per line, and decoding stops
// at the end of the data that was read. Nothing is read past the data and
// nothing is written past the block.
#include <cstring>

#include "platform/runtime.h"
#include "vga13/vga13.h"

namespace vga13 {

namespace {

constexpr int kHeaderBytes = 128;
constexpr int kPaletteBytes = 768;
constexpr int kDataOffset = kHeaderBytes;
constexpr int kTrailerBytes = kHeaderBytes + kPaletteBytes;  // 896
constexpr int kMaxDataBytes = 65535;

uint16_t Word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Decode(const uint8_t* data, uint32_t data_size, uint16_t width, uint16_t height,
            uint16_t bytes_per_line, uint8_t* pixels) {
  const uint8_t* p = data;
  const uint8_t* end = data + data_size;
  for (uint32_t row = 0; row < height; ++row) {
    uint8_t* out = pixels + row * width;
    uint32_t x = 0;
    while (x < bytes_per_line) {
      if (p == end) return;
      uint8_t b = *p++;
      if (b < 0xC0) {
        if (x < width) out[x] = b;
        ++x;
        continue;
      }
      uint32_t n = b & 0x3Fu;
      if (p == end) return;  // a run byte with no value byte after it
      uint8_t value = *p++;
      if (x < width) std::memset(out + x, value, n < width - x ? n : width - x);
      x += n;
    }
  }
}

}  // namespace

void LoadPcx(const Text& name, Image*& img, uint16_t& size, Palette& pal) {
  using namespace platform;
  GraphStatus = StatusOk;
  File f;
  uint8_t* block = nullptr;
  uint32_t block_size = 0;
  uint8_t header[kHeaderBytes];
  uint8_t* data = nullptr;
  uint16_t data_size = 0;
  uint16_t width = 0, height = 0;
  int32_t file_size = 0;

  FileOpenExisting(f, name);
  if (IoStatus() != 0) goto fail;
  FileReadExact(f, header, kHeaderBytes);
  if (IoStatus() != 0) goto fail;
  if (header[3] != 8 || header[65] != 1) goto fail;

  width = static_cast<uint16_t>(Word(header + 8) - Word(header + 4) + 1);
  height = static_cast<uint16_t>(Word(header + 10) - Word(header + 6) + 1);
  block_size = uint32_t{width} * height + kImageHeaderBytes;
  size = static_cast<uint16_t>(block_size);
  if (block_size > kMaxImageBlockBytes) goto fail;
  block = HeapAlloc(static_cast<uint16_t>(block_size));

  FileSeek(f, FileSizeOf(f) - kPaletteBytes);
  if (IoStatus() != 0) goto fail;
  FileReadExact(f, pal.data(), kPaletteBytes);
  if (IoStatus() != 0) goto fail;
  FileSeek(f, kDataOffset);
  if (IoStatus() != 0) goto fail;

  file_size = FileSizeOf(f);
  if (int code = IoStatus(); code != 0) RuntimeError(code, "LoadPcx");
  if (file_size < kTrailerBytes || file_size - kTrailerBytes > kMaxDataBytes) goto fail;
  data_size = static_cast<uint16_t>(file_size - kTrailerBytes);
  data = HeapAlloc(data_size);
  FileReadExact(f, data, data_size);
  if (IoStatus() != 0) {
    HeapFree(data, data_size);
    goto fail;
  }
  FileClose(f);
  if (IoStatus() != 0) {
    HeapFree(data, data_size);
    goto fail;
  }

  for (uint8_t& v : pal) v = static_cast<uint8_t>(v >> 2);
  block[0] = static_cast<uint8_t>(width & 0xFF);
  block[1] = static_cast<uint8_t>(width >> 8);
  block[2] = static_cast<uint8_t>(height & 0xFF);
  block[3] = static_cast<uint8_t>(height >> 8);
  std::memset(block + kImageHeaderBytes, 0, block_size - kImageHeaderBytes);
  Decode(data, data_size, width, height, Word(header + 66), block + kImageHeaderBytes);
  HeapFree(data, data_size);
  img = block;
  size = static_cast<uint16_t>(block_size);
  return;

fail:
  if (f.handle >= 0) {
    FileClose(f);
    IoStatus();
  }
  if (block != nullptr) HeapFree(block, static_cast<uint16_t>(block_size));
  GraphStatus = StatusLoadFailed;
  NoteUnusableFile(name);
  img = nullptr;
  size = 0;
}

}  // namespace vga13
