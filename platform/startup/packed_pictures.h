// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures packed with the page's program, as the build packed them:
// each one's name, size and CRC-32, so that start-up can tell a picture
// damaged or cut short on its way from one that arrived whole. The table is
// made by the build from the very files it packs (web/host/picture_sums.cpp).
#pragma once

#include <cstdint>
#include <span>

namespace platform {

struct PackedPicture {
  const char* name;  // as in the program's folder: "tobrek.pcx"
  uint32_t size;
  uint32_t crc32;  // platform/crc32.h
};

std::span<const PackedPicture> PackedPictures();

}  // namespace platform
