// SPDX-License-Identifier: GPL-3.0-or-later
// Image blocks drawn into the window: clipping to the screen, the opaque
// copy, and the null image a failed load leaves.
#include <cstring>
#include <vector>

#include "tests/support/test_machine.h"

namespace {

using tikholes_test::MachineTest;
using vga13::Image;

constexpr uint8_t kUntouched = 0xEE;  // never a pixel value of the test images

// Pixel (c, r) of the test images: 0 appears (at the top-left), neighbours
// differ, and no value is kUntouched.
uint8_t SourcePixel(int c, int r) {
  return static_cast<uint8_t>((c * 7 + r * 13) % 229);
}

// An image block of w x h SourcePixels.
std::vector<uint8_t> MakeImage(int w, int h) {
  std::vector<uint8_t> block(static_cast<std::size_t>(w * h + 4));
  block[0] = static_cast<uint8_t>(w & 0xFF);
  block[1] = static_cast<uint8_t>(w >> 8);
  block[2] = static_cast<uint8_t>(h & 0xFF);
  block[3] = static_cast<uint8_t>(h >> 8);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) block[static_cast<std::size_t>(4 + r * w + c)] = SourcePixel(c, r);
  return block;
}

class ImageTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    std::memset(VideoMemory(), kUntouched, 65536);
  }
  // Every window byte: inside the covered rectangle the source pixel from
  // (src_x, src_y) on, everywhere else (the hidden tail too) untouched.
  void ExpectCovered(int x0, int x1, int y0, int y1, int src_x, int src_y, const char* what) {
    int wrong = 0;
    for (int offset = 0; offset < 65536; ++offset) {
      int x = offset % 320, y = offset / 320;
      bool inside = offset < 64000 && x >= x0 && x <= x1 && y >= y0 && y <= y1;
      uint8_t expected = inside ? SourcePixel(src_x + x - x0, src_y + y - y0) : kUntouched;
      if (VideoMemory()[offset] != expected && ++wrong <= 3)
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is "
                      << int{VideoMemory()[offset]} << ", expected " << int{expected};
    }
  }
};

TEST_F(ImageTest, PutImageClipsToTheScreen) {
  struct Case {
    const char* what;
    int16_t x, y;
    int w, h;
    // The covered screen rectangle (x0 > x1 for none) and its source origin.
    int x0, x1, y0, y1, src_x, src_y;
  };
  const Case cases[] = {
      {"15 x 20 inside", 140, 90, 15, 20, 140, 154, 90, 109, 0, 0},
      {"x = -10 loses 10 columns", -10, 90, 15, 20, 0, 4, 90, 109, 10, 0},
      {"x = 310 keeps 10 columns", 310, 90, 15, 20, 310, 319, 90, 109, 0, 0},
      {"y = -5 loses 5 rows", 50, -5, 15, 20, 50, 64, 0, 14, 0, 5},
      {"y = 190 keeps 10 rows", 50, 190, 15, 20, 50, 64, 190, 199, 0, 0},
      {"top-left corner cut", -3, -4, 15, 20, 0, 11, 0, 15, 3, 4},
      {"bottom-right corner cut", 317, 198, 15, 20, 317, 319, 198, 199, 0, 0},
      {"330 wide cut to 320, source steps 330", 0, 0, 330, 3, 0, 319, 0, 2, 0, 0},
      {"330 wide at x = -5", -5, 0, 330, 3, 0, 319, 0, 2, 5, 0},
      {"y = 200 draws nothing", 0, 200, 15, 20, 1, 0, 1, 0, 0, 0},
      {"x = 320 draws nothing", 320, 0, 15, 20, 1, 0, 1, 0, 0, 0},
      {"x = -15 draws nothing", -15, 0, 15, 20, 1, 0, 1, 0, 0, 0},
      {"y = -20 draws nothing", 0, -20, 15, 20, 1, 0, 1, 0, 0, 0},
      {"x = -32768 draws nothing", -32768, 0, 15, 20, 1, 0, 1, 0, 0, 0},
      {"Width 0 draws nothing", 10, 10, 0, 20, 1, 0, 1, 0, 0, 0},
      {"Height 0 draws nothing", 10, 10, 15, 0, 1, 0, 1, 0, 0, 0},
      // Width is read as signed 16-bit, so one above 32,767 is negative.
      {"Width 40,000 draws nothing", 0, 0, 40000, 1, 1, 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::memset(VideoMemory(), kUntouched, 65536);
    std::vector<uint8_t> img = MakeImage(c.w, c.h);
    vga13::PutImage(c.x, c.y, img.data());
    ExpectCovered(c.x0, c.x1, c.y0, c.y1, c.src_x, c.src_y, c.what);
  }
}

TEST_F(ImageTest, CopyIsOpaque) {
  std::vector<uint8_t> img = MakeImage(2, 1);
  img[4] = 0;
  img[5] = 0;
  vga13::PutImage(7, 3, img.data());
  EXPECT_EQ(Pixel(7, 3), 0);
  EXPECT_EQ(Pixel(8, 3), 0);
}

TEST_F(ImageTest, NullImageDrawsNothing) {
  vga13::PutImage(0, 0, nullptr);
  vga13::PutImage(140, 90, nullptr);
  ExpectCovered(1, 0, 1, 0, 0, 0, "null image");
}

TEST_F(ImageTest, BlitImageCopiesARectangleAndWrapsRoundTheWindow) {
  std::vector<uint8_t> img = MakeImage(40, 10);
  // Source (5, 2), 3 x 2, to (100, 50).
  vga13::BlitImage(100, 50, img.data(), 5, 2, 3, 2);
  ExpectCovered(100, 102, 50, 51, 5, 2, "inside");
  // Row 204 from x 240 is offset 65,520: 16 bytes reach the window's end, the
  // other 4 go on at offset 0.
  std::memset(VideoMemory(), kUntouched, 65536);
  vga13::BlitImage(240, 204, img.data(), 0, 0, 20, 1);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(VideoMemory()[65520 + i], SourcePixel(i, 0)) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(VideoMemory()[i], SourcePixel(16 + i, 0)) << i;
  EXPECT_EQ(VideoMemory()[4], kUntouched);
  EXPECT_EQ(VideoMemory()[65519], kUntouched);
}

}  // namespace
