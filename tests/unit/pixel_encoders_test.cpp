// SPDX-License-Identifier: GPL-3.0-or-later
// The picture in real pixels: the sixel and kitty bytes for small
// fixtures, sixel's partial updates, a whole frame decoded back to the
// machine's picture, and where the picture sits on terminals of several
// sizes.
#include "platform/present/terminal/pixel_encoders.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/machine_screen.h"

namespace {

using platform::terminal::FitKitty;
using platform::terminal::FitSixel;
using platform::terminal::KittyEncoder;
using platform::terminal::PixelGeometry;
using platform::terminal::SixelEncoder;
namespace vga = platform::vga;

using tikholes_test::Fill;
using tikholes_test::SetEntry;

// The box is rounded up to whole cells: 8 x 6 pixels in cells of 8 x 2 take 1 column and 3 rows.
// Left and top keep their defaults, which put the picture at the cursor's home.
PixelGeometry Box(int width, int height, int cell_width, int cell_height) {
  PixelGeometry g;
  g.columns = 10;
  g.rows = 10;
  g.cell_width = cell_width;
  g.cell_height = cell_height;
  g.width = width;
  g.height = height;
  g.box_columns = (width + cell_width - 1) / cell_width;
  g.box_rows = (height + cell_height - 1) / cell_height;
  return g;
}

// Video memory and the DAC are shared by the whole process, so each test starts from a reset card,
// with entries 1, 2 and 3 set to full red, green and blue.
class PixelEncodersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vga::Reset();
    SetEntry(1, 63, 0, 0);
    SetEntry(2, 0, 63, 0);
    SetEntry(3, 0, 0, 63);
  }
};

TEST_F(PixelEncodersTest, SixelUsesTheDacAsColourRegistersAndRunLengths) {
  // 4 x 3 pixels show window rows 0, 66, 133 and columns 0, 80, 160, 240.
  Fill(0, 0, 160, 1, 1);
  Fill(160, 0, 320, 1, 2);
  Fill(0, 66, 320, 67, 1);
  Fill(0, 133, 320, 134, 3);
  SixelEncoder encoder;
  encoder.SetGeometry(Box(4, 3, 8, 16));
  std::string out;
  encoder.Encode(out);
  // A sixel character is 63 plus a mask of six stacked pixels, the top one in bit 0: B is 66, mask
  // 3, rows 0 and 1; A is row 1, C row 2, @ row 0 and ? nothing. Register 0 is absent because no
  // sampled pixel is black. Four equal characters become a run, while two stay as they are.
  EXPECT_EQ(out,
            "\x1b[?2026h\x1b[1;1H"
            "\x1bP0;1;0q\"1;1;4;3"
            "#1;2;100;0;0#2;2;0;100;0#3;2;0;0;100"
            // red in rows 0 and 1 for two columns, then in row 1 only;
            // blue in row 2; green in row 0 from the third column
            "#1BBAA$#3!4C$#2??@@"
            "\x1b\\\x1b[?2026l");
  out.clear();
  encoder.Encode(out);
  EXPECT_EQ(out, "") << "nothing changed, nothing sent";
}

// Red holds columns 0 and 1 and green 2 and 3, so one can follow the other without a return. Blue
// spans all four columns and has to go back to the left edge.
TEST_F(PixelEncodersTest, SixelColoursSideBySideShareAPassOverTheBand) {
  Fill(0, 0, 160, 200, 1);
  Fill(160, 0, 320, 200, 2);
  Fill(0, 133, 320, 134, 3);
  SixelEncoder encoder;
  encoder.SetGeometry(Box(4, 3, 8, 16));
  std::string out;
  encoder.Encode(out);
  // Red then green in one pass (no return, no gap), blue on its own.
  EXPECT_NE(out.find("#1BB#2BB$#3!4C\x1b\\"), std::string::npos) << out;
  out.clear();
  encoder.Encode(out);
  EXPECT_EQ(out, "") << "nothing changed, nothing sent";
}

TEST_F(PixelEncodersTest, SixelSendsAgainOnlyTheCellRowsThatChanged) {
  // 8 x 6 pixels in cells 2 pixels high: three cell rows.
  SixelEncoder encoder;
  encoder.SetGeometry(Box(8, 6, 8, 2));
  std::string out;
  encoder.Encode(out);

  out.clear();
  Fill(0, 166, 320, 167, 3);  // pixel row 5: the last cell row
  encoder.Encode(out);
  // Pixel row 5 samples window row 166 (5 * 200 / 6). Its cell row holds pixel rows 4 and 5, so
  // the update is an image 2 pixels high, placed on text row 3, with black in its first row (@)
  // and blue in its second (A).
  EXPECT_EQ(out,
            "\x1b[?2026h\x1b[3;1H\x1bP0;1;0q\"1;1;8;2#0;2;0;0;0#3;2;0;0;100#0!8@$#3!8A"
            "\x1b\\\x1b[?2026l");

  out.clear();
  Fill(0, 0, 320, 1, 1);  // the first row takes colour 1 ...
  // These bytes are dropped, but the frame must be encoded so that the palette change below is the
  // only difference left.
  encoder.Encode(out);
  out.clear();
  // No byte of video memory changes here, so the encoder has to notice the DAC entry and know
  // which rows use it.
  SetEntry(1, 0, 63, 63);  // ... whose change then redraws that row alone
  encoder.Encode(out);
  EXPECT_NE(out.find("\x1b[1;1H\x1bP0;1;0q\"1;1;8;2"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[2;1H"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[3;1H"), std::string::npos) << out;
  EXPECT_NE(out.find("#1;2;0;100;100"), std::string::npos) << out;
}

// A sixel image decoded into pixels of colour registers (-1: not drawn).
struct Decoded {
  int width = 0, height = 0;
  std::vector<int> pixels;
  // Registers start at zero, so one that was not defined looks the same as black.
  std::vector<std::array<int, 3>> registers = std::vector<std::array<int, 3>>(256);
};

// Reads the first image in the string, up to the escape that ends it. The first q is the one that
// opens the sixel data, as the sequences before it contain none. Later colours paint over earlier
// ones, and pixels that get no colour stay -1.
Decoded DecodeSixel(const std::string& s) {
  Decoded d;
  std::size_t i = s.find('q');
  EXPECT_EQ(s[i + 1], '"');
  i += 2;
  // Leaves i on the first character that is not a digit, so the caller steps over each separator
  // itself.
  auto number = [&]() {
    int v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
      v = v * 10 + (s[i++] - '0');
    return v;
  };
  number();
  ++i;
  number();
  ++i;
  d.width = number();
  ++i;
  d.height = number();
  d.pixels.assign(static_cast<std::size_t>(d.width * d.height), -1);
  int x = 0, band = 0, colour = 0;
  // Draws one sixel character n times and moves x along. A failed ASSERT leaves only this lambda,
  // but it does so before the write outside the picture.
  auto put = [&](char c, int n) {
    for (int k = 0; k < n; ++k, ++x)
      for (int b = 0; b < 6; ++b)
        if ((c - 63) >> b & 1) {
          int y = band * 6 + b;
          ASSERT_LT(x, d.width);
          ASSERT_LT(y, d.height);
          d.pixels[static_cast<std::size_t>(y * d.width + x)] = colour;
        }
  };
  while (i < s.size() && s[i] != '\x1b') {
    char c = s[i++];
    if (c == '#') {
      // A number alone selects a register; one followed by a semicolon also defines it, as colour
      // space 2 (RGB) and three percentages.
      colour = number();
      if (s[i] == ';') {
        ++i;
        EXPECT_EQ(number(), 2);
        for (int k = 0; k < 3; ++k) {
          ++i;
          d.registers[static_cast<std::size_t>(colour)][static_cast<std::size_t>(k)] = number();
        }
      }
    } else if (c == '!') {
      int n = number();
      put(s[i++], n);
    } else if (c == '$') {
      // A dollar sign goes back to the left edge of the same band for another colour, and a minus
      // sign starts the next band, six pixels down.
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
    } else {
      put(c, 1);
    }
  }
  return d;
}

TEST_F(PixelEncodersTest, AWholeSixelFrameDecodesToThePictureScaledByNearestNeighbour) {
  // The fixed seed repeats the same picture on every run. About one pixel in seven is random and
  // the others form long runs, so both run lengths and crowded bands are decoded.
  std::mt19937 random(7);
  for (int i = 0; i < vga::kVisibleBytes; ++i)
    vga::VideoMemory()[i] = static_cast<uint8_t>(random() % 7 == 0 ? random() : i / 997);
  SixelEncoder encoder;
  // One of the 31 rows stays free: 30 rows of 15 pixels give 450, and 4:3 makes that 600 of the
  // 700 pixels across. Neither side is a whole multiple of 320 x 200.
  PixelGeometry g = FitSixel(100, 31, 7, 15);  // an odd size: 600 x 450
  encoder.SetGeometry(g);
  std::string out;
  encoder.Encode(out);
  Decoded d = DecodeSixel(out);
  ASSERT_EQ(d.width, g.width);
  ASSERT_EQ(d.height, g.height);
  EXPECT_EQ(g.width * 3, g.height * 4);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      // The last pixel, 599, takes column 319 (599 * 320 / 600). An undrawn -1 equals no byte, so
      // this also proves that the whole picture was painted.
      int source = vga::VideoMemory()[y * 200 / d.height * 320 + x * 320 / d.width];
      ASSERT_EQ(d.pixels[static_cast<std::size_t>(y * d.width + x)], source) << x << "," << y;
    }
  for (int c = 0; c < 256; ++c)
    for (int k = 0; k < 3; ++k)
      if (d.registers[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)] != 0 || c < 4) {
        // Adding 31 rounds to the nearest percent: level 32 gives 3231 / 63 = 51. Zeros from
        // register 4 on are skipped, since they may belong to a colour the frame did not define.
        EXPECT_EQ(d.registers[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)],
                  (vga::Dac()[static_cast<std::size_t>(3 * c + k)] * 100 + 31) / 63);
      }
}

// Decodes base64 by collecting 6 bits a character and taking a byte off whenever 8 are there, so
// four characters give three bytes, then inflates the zlib stream.
std::string Inflate(const std::string& base64) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t v = 0;
  int bits = 0;
  for (char c : base64) {
    if (c == '=') break;
    v = v << 6 | static_cast<uint32_t>(kDigits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>(v >> bits & 0xFF);
    }
  }
  // Room for 320 x 200 pixels of three bytes. A longer stream fails in uncompress; a shorter one
  // shows in the size the caller checks.
  std::string plain(3 * 64000, '\0');
  uLongf size = static_cast<uLongf>(plain.size());
  EXPECT_EQ(
      uncompress(reinterpret_cast<Bytef*>(plain.data()), &size,
                 reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size())),
      Z_OK);
  plain.resize(size);
  return plain;
}

TEST_F(PixelEncodersTest, KittySendsTheCompressedPictureAsOneImagePlacedOverItsBox) {
  Fill(0, 0, 320, 100, 1);
  Fill(160, 100, 320, 200, 3);
  KittyEncoder encoder;
  // The 160 pixels of width allow 120 of height, or 7.5 rows, so the box gets 7. Those 112 pixels
  // ask for 149 across, 18.7 columns, taken as 19. The three spare rows put the top at 1, hence
  // text row 2.
  PixelGeometry g = FitKitty(20, 10, 8, 16);
  encoder.SetGeometry(g);
  std::string out;
  encoder.Encode(out);
  const std::string head =
      "\x1b[?2026h\x1b[2;1H\x1b_Ga=T,f=24,s=320,v=200,o=z,i=1,p=1,q=2,C=1,c=19,r=7,m=0;";
  const std::string tail = "\x1b\\\x1b[?2026l";
  ASSERT_EQ(out.substr(0, head.size()), head);
  ASSERT_EQ(out.substr(out.size() - tail.size()), tail);
  std::string rgb = Inflate(out.substr(head.size(), out.size() - head.size() - tail.size()));
  ASSERT_EQ(rgb.size(), 3u * 64000);
  // The casts to uint8_t matter where char is signed: 255 would otherwise come out as -1.
  auto pixel = [&](int x, int y) {
    std::size_t at = static_cast<std::size_t>(3 * (y * 320 + x));
    return std::array<int, 3>{static_cast<uint8_t>(rgb[at]), static_cast<uint8_t>(rgb[at + 1]),
                              static_cast<uint8_t>(rgb[at + 2])};
  };
  EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(pixel(319, 99), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(pixel(159, 100), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(160, 199), (std::array<int, 3>{0, 0, 255}));

  out.clear();
  encoder.Encode(out);
  EXPECT_EQ(out, "");
}

TEST_F(PixelEncodersTest, ALargeKittyFrameGoesInChunksOfTheProtocolsSize) {
  vga::BiosSetMode(vga::kModeGraphics);  // the default palette
  std::mt19937 random(3);
  // Noise hardly compresses, which is what makes the payload long enough for many chunks.
  for (int i = 0; i < vga::kVisibleBytes; ++i)
    vga::VideoMemory()[i] = static_cast<uint8_t>(random());
  KittyEncoder encoder;
  encoder.SetGeometry(FitKitty(160, 50, 8, 16));
  std::string out;
  encoder.Encode(out);
  std::string payload;
  std::size_t at = out.find("\x1b_G");
  int chunks = 0;
  // The chunks are cuts of a single base64 stream, so they are joined before decoding. The first
  // carries all the keys, the later ones only m, which is 1 while more follow.
  while (at != std::string::npos) {
    std::size_t semicolon = out.find(';', at);
    std::size_t end = out.find("\x1b\\", semicolon);
    std::string keys = out.substr(at + 3, semicolon - at - 3);
    std::size_t next = out.find("\x1b_G", end);
    bool last = next == std::string::npos;
    EXPECT_EQ(keys.substr(keys.size() - 3), last ? "m=0" : "m=1") << keys;
    if (chunks > 0) {
      EXPECT_EQ(keys, last ? "m=0" : "m=1");
    }
    EXPECT_LE(end - semicolon - 1, 4096u);
    payload += out.substr(semicolon + 1, end - semicolon - 1);
    ++chunks;
    at = next;
  }
  EXPECT_GT(chunks, 10);
  std::string rgb = Inflate(payload);
  ASSERT_EQ(rgb.size(), 3u * 64000);
  auto expected = vga::DacRgb8(vga::VideoMemory()[12345]);
  EXPECT_EQ(static_cast<uint8_t>(rgb[3 * 12345 + 2]), expected[2]);
}

TEST(PixelGeometryTest, PicturesAreTheLargest4To3ThatFitCentredOnCells) {
  struct Case {
    const char* what;
    bool kitty;
    int columns, rows, cell_width, cell_height;
    int left, top, box_columns, box_rows, width, height;
  };
  // Sixel sizes are exact 4:3 in pixels: 49 free rows of 16 give 784, cut to 783 = 3 * 261, and 4
  // * 261 = 1044 across. Kitty sizes are whole cells: 800 high asks for 1066 across, or 133
  // columns of 8. The oversized cases fit limits of 512 pixels a cell side, 2048 columns, 1024
  // rows and, for sixel, 4096 x 3072 pixels.
  const Case cases[] = {
      // Sixel keeps the last row free: an image reaching it would scroll.
      {"sixel 160 x 50 of 8 x 16", false, 160, 50, 8, 16, 14, 0, 131, 49, 1044, 783},
      {"sixel 80 x 24 of 8 x 16", false, 80, 24, 8, 16, 9, 0, 61, 23, 488, 366},
      {"sixel on a wide terminal", false, 300, 40, 10, 20, 98, 0, 104, 39, 1040, 780},
      {"sixel on a tall terminal", false, 40, 100, 8, 16, 0, 42, 40, 15, 320, 240},
      {"kitty 160 x 50 of 8 x 16", true, 160, 50, 8, 16, 13, 0, 133, 50, 1064, 800},
      {"kitty 80 x 24 of 8 x 16", true, 80, 24, 8, 16, 8, 0, 64, 24, 512, 384},
      {"kitty on a tall terminal", true, 40, 100, 8, 16, 0, 42, 40, 15, 320, 240},
      // Sizes no terminal has, as anyone may report them (TIOCSWINSZ, the
      // probe's answers): taken as the largest drawn, never allocated for.
      {"sixel, cells of 655 x 2184 pixels", false, 100, 30, 655, 2184, 46, 11, 8, 6, 4096, 3072},
      {"sixel, 65535 x 65535 cells of a pixel", false, 65535, 65535, 1, 1, 342, 0, 1364, 1023, 1364,
       1023},
      {"kitty, 65535 x 65535 cells of a pixel", true, 65535, 65535, 1, 1, 341, 0, 1365, 1024, 1365,
       1024},
      {"kitty, cells of INT_MAX pixels", true, 80, 24, INT_MAX, INT_MAX, 24, 0, 32, 24, 16384,
       12288},
      {"sixel, negative sizes", false, -1, -7, INT_MIN, -3, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PixelGeometry g = c.kitty ? FitKitty(c.columns, c.rows, c.cell_width, c.cell_height)
                              : FitSixel(c.columns, c.rows, c.cell_width, c.cell_height);
    EXPECT_EQ(g.left, c.left);
    EXPECT_EQ(g.top, c.top);
    EXPECT_EQ(g.box_columns, c.box_columns);
    EXPECT_EQ(g.box_rows, c.box_rows);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
  }
}

}  // namespace
