// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the PCX loader. Whatever the input, written to a file
// it must either fail to load (null image, size 0, StatusLoadFailed) or give a
// valid image whose block size matches its header and a palette of 6-bit
// values; drawing it anywhere stays inside the window (AddressSanitizer), and
// afterwards no heap block is left.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/runtime.h"
#include "vga13/vga13.h"

namespace {

std::string g_dir;
std::string g_path;

void RemoveInputFile() {
  ::unlink(g_path.c_str());
  ::rmdir(g_dir.c_str());
}

void WriteInputFile(const uint8_t* data, size_t size) {
  int fd = ::open(g_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private directory in memory if there is one: every input is a file.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmpdir ? tmpdir : "/tmp";
  std::string tmpl = base + "/tikholes-pcx-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  g_dir = tmpl;
  g_path = g_dir + "/input.pcx";
  std::atexit(RemoveInputFile);
  vga13::InitVga13();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInputFile(data, size);
  vga13::Image* img = nullptr;
  uint16_t block_size = 0;
  vga13::Palette pal{};
  vga13::LoadPcx(platform::TextFromBytes(g_path), img, block_size, pal);
  if (img == nullptr) {
    if (block_size != 0 || vga13::GraphStatus != vga13::StatusLoadFailed) std::abort();
  } else {
    if (vga13::GraphStatus != vga13::StatusOk) std::abort();
    if (block_size != vga13::ImageWidth(img) * vga13::ImageHeight(img) + 4) std::abort();
    for (uint8_t v : pal)
      if (v > 63) std::abort();
    const int16_t spots[][2] = {{0, 0}, {80, 1}, {-7, -3}, {300, 190}, {-300, 150}, {319, -199}};
    for (const auto& spot : spots) vga13::PutImage(spot[0], spot[1], img);
  }
  platform::HeapFree(img, block_size);
  if (platform::HeapInUse() != 0) std::abort();
  return 0;
}
