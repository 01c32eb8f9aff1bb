// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's CRC-32 is zlib's, on which the trace's checksums are defined.
#include "platform/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace {

TEST(Crc32Test, AgreesWithZlibWholeAndInPieces) {
  std::vector<uint8_t> data(65536 + 7);
  uint32_t x = 1;
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{768}, data.size()}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(platform::Crc32(0, data.data(), n),
              static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(n))));
  }
  uint32_t pieces = platform::Crc32(0, data.data(), 1000);
  pieces = platform::Crc32(pieces, data.data() + 1000, data.size() - 1000);
  EXPECT_EQ(pieces, platform::Crc32(0, data.data(), data.size()));
  // The check value of the CRC-32 catalogue.
  const char* check = "123456789";
  EXPECT_EQ(platform::Crc32(0, reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
}

}  // namespace
