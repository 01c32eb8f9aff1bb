// SPDX-License-Identifier: GPL-3.0-or-later
// The PCX loader: what standard pictures decode to, and what every kind of
// malformed file ends as (a load failure or a valid image, with the palette
// buffer left as the failing step leaves it, and no block left behind).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/test_machine.h"
#include "vga13/pcx_writer.h"

namespace {

using namespace tikholes_test;
using vga13::Image;
using vga13::Palette;

// At 90 it is above 63, the largest value a byte shifted right by 2 can have, so a scaled palette
// cannot be mistaken for an untouched one.
constexpr uint8_t kBefore = 0x5A;  // the palette buffer's contents before a load

// The three states tell how far a load got: refused before the palette was read, refused after
// reading it but before scaling, or carried to the end.
enum class PalAfter {
  kUntouched,  // as it was before the load
  kFileBytes,  // the file's last 768 bytes, unscaled
  kScaled,     // the file's last 768 bytes shifted right by 2
};

// What one load left behind. By the time a test sees it the block has been freed, so img may be
// compared with null but not followed; the contents are in block.
struct Loaded {
  Image* img;
  int16_t status;
  uint16_t size;
  Bytes block;  // a copy of the block, size bytes
  Palette pal;
};

class PcxTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // mkdtemp writes the unique name over the X's in place, so the template has to be a modifiable
    // string, and dir_ is taken from it only afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tikholes-pcx-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The zero baseline is what lets Load blame a non-zero count on the load it has just made.
    ASSERT_EQ(platform::HeapInUse(), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Put(const std::string& name, const std::string& contents) {
    std::string path = (dir_ / name).string();
    WriteFile(path, contents);
    return path;
  }

  // Loads the file into a palette buffer full of kBefore, keeps a copy of
  // the block, frees it and checks that nothing stays allocated.
  Loaded Load(const std::string& path) {
    Loaded r{};
    r.pal.fill(kBefore);
    // The outputs start with wrong values on purpose: a non-null pointer, size 12345 and
    // StatusNoMode. A loader that returned early without setting them would then fail the checks
    // for null, 0 and its own status.
    uint8_t stale = 0;
    Image* img = &stale;
    uint16_t size = 12345;
    vga13::GraphStatus = vga13::StatusNoMode;
    vga13::LoadPcx(platform::TextFromBytes(path), img, size, r.pal);
    r.img = img;
    r.status = vga13::GraphStatus;
    r.size = size;
    // The copy must come before the free below, and it relies on size being the block's true
    // length.
    if (img != nullptr) r.block.assign(img, img + size);
    platform::HeapFree(img, size);
    EXPECT_EQ(platform::HeapInUse(), 0) << path;
    return r;
  }

  // A failed load must clear both outputs as well as set the status, so a caller can test any one
  // of the three.
  void ExpectFailed(const Loaded& r, const std::string& what) {
    EXPECT_EQ(r.status, vga13::StatusLoadFailed) << what;
    EXPECT_EQ(r.img, nullptr) << what;
    EXPECT_EQ(r.size, 0) << what;
  }

  // Checks the block byte for byte: width and height as two 16-bit words, low byte first, then the
  // rows with no padding. For 320 x 200 the block starts 40h 01h C8h 00h and is 64,004 bytes long.
  // The null check is an ASSERT, which leaves this helper but not the test that called it.
  void ExpectImage(const Loaded& r, uint16_t w, uint16_t h, const Bytes& pixels,
                   const std::string& what) {
    EXPECT_EQ(r.status, vga13::StatusOk) << what;
    ASSERT_NE(r.img, nullptr) << what;
    EXPECT_EQ(r.size, w * h + 4) << what;
    Bytes expected = {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8),
                      static_cast<uint8_t>(h & 0xFF), static_cast<uint8_t>(h >> 8)};
    expected.insert(expected.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(r.block, expected) << what;
  }

  // Works out the expected palette from the file itself. With kUntouched the file is not looked
  // at, so callers with no contents at hand pass an empty string.
  void ExpectPalette(const Loaded& r, PalAfter after, const std::string& file,
                     const std::string& what) {
    Palette expected;
    expected.fill(kBefore);
    if (after != PalAfter::kUntouched) {
      // Keeps the unsigned subtraction below from wrapping round on a short file.
      ASSERT_GE(file.size(), 768u) << what;
      for (std::size_t i = 0; i < 768; ++i) {
        auto v = static_cast<uint8_t>(file[file.size() - 768 + i]);
        expected[i] = after == PalAfter::kScaled ? static_cast<uint8_t>(v >> 2) : v;
      }
    }
    EXPECT_EQ(r.pal, expected) << what;
  }

  std::filesystem::path dir_;
};

// Pixel (x, y) of the test pictures: every value 0-255, runs along some rows.
Bytes Picture(int w, int h) {
  // Rows 0, 3, 6 and so on hold steps of nine equal pixels, which suit runs; in the others
  // neighbours differ by 31, which suits literals. Row 3 starts with nine 3s and then 20s, row 1
  // goes 7, 38, 69. The cast keeps the low byte of larger sums.
  Bytes px(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[static_cast<std::size_t>(y * w + x)] =
          static_cast<uint8_t>(y % 3 == 0 ? (x / 9) * 17 + y : x * 31 + y * 7);
  return px;
}

// w x h pixels, the first ones given and the rest 0.
Bytes Pixels(int w, int h, const Bytes& first) {
  // The vector starts as zeros, so pixels the data does not reach are expected to be 0. The given
  // ones must not number more than w * h, as the copy has no bound of its own.
  Bytes px(static_cast<std::size_t>(w * h));
  std::copy(first.begin(), first.end(), px.begin());
  return px;
}

// A file of w x h with bytes per line bpl and exactly these data bytes.
PcxFile Raw(uint16_t w, uint16_t h, uint16_t bpl, Bytes data, bool marker = false) {
  // The data goes in unencoded, which lets a test spell out broken runs. The header stores last
  // coordinates, not sizes, so a width of 4 becomes xmax 3, and a width of 0 wraps to 65,535.
  PcxFile f;
  f.xmax = static_cast<uint16_t>(w - 1);
  f.ymax = static_cast<uint16_t>(h - 1);
  f.bytes_per_line = bpl;
  f.data = std::move(data);
  f.marker = marker;
  return f;
}

TEST_F(PcxTest, TravellerSizedPictureLoads) {
  Bytes px = Picture(146, 182);
  std::string file = StandardPcx(px, 146, 182).Contents();
  Loaded r = Load(Put("crew.pcx", file));
  EXPECT_EQ(r.size, 26576);
  ExpectImage(r, 146, 182, px, "146 x 182");
  ExpectPalette(r, PalAfter::kScaled, file, "146 x 182");
  // Fixed numbers beside the computed comparison, at entries 255, 3 and 7: they pin the scaling
  // from 8 bits to 6 without going through the helper's own shift.
  EXPECT_EQ(r.pal[3 * 255], 63);     // 255 >> 2
  EXPECT_EQ(r.pal[3 * 255 + 1], 0);  // 0 >> 2
  EXPECT_EQ(r.pal[3 * 3 + 1], 63);   // 252 >> 2
  EXPECT_EQ(r.pal[3 * 7], 1);        // 7 >> 2
}

// What the project's own writer makes, the loader reads back as it was: the
// pictures the build makes and the photos imported both depend on it.
TEST_F(PcxTest, WhatTheWriterWritesLoadsAsTheSamePixelsAndPalette) {
  const struct { uint16_t w, h; } sizes[] = {{146, 182}, {15, 20}, {320, 200}, {1, 1}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const Bytes px = Picture(w, h);
    Palette pal;
    // Values stay within 0-63, the range the loader's shift can give back; a larger one could not
    // survive the round trip.
    for (std::size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>((i * 7) % 64);
    Bytes file;
    vga13::EncodePcx(w, h, px, pal, file);
    const Loaded r = Load(Put("written.pcx", std::string(file.begin(), file.end())));
    ExpectImage(r, w, h, px, "written");
    EXPECT_EQ(r.pal, pal);
  }
}

TEST_F(PcxTest, OddWidthDropsThePaddingColumn) {
  // 15 wide, 16 bytes per line; the 16th byte of a row comes four ways.
  const int w = 15, h = 20;
  Bytes px = Picture(w, h);
  // A byte with both top bits set starts a run in PCX, so pixels of 0xC0 and up could not stand as
  // themselves. Below 0x80 each pixel is its own data byte.
  for (uint8_t& v : px) v &= 0x7F;  // all literals
  PcxFile f = Raw(w, h, 16, {});
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &px[static_cast<std::size_t>(y * w)];
    switch (y % 4) {
      case 0:  // 15 literals and a literal pad
        f.data.insert(f.data.end(), row, row + 15);
        f.data.push_back(0x3F);
        break;
      case 1:  // the tail of a run of 2 at x 14
        f.data.insert(f.data.end(), row, row + 14);
        // The low six bits are the count: 0xC2 repeats the value twice, once for the last pixel at
        // x 14 and once for the padding at x 15.
        f.data.insert(f.data.end(), {0xC2, row[14]});
        break;
      case 2:  // a run of 3 from x 13 reaches past W and is cut to 2
        f.data.insert(f.data.end(), row, row + 13);
        f.data.insert(f.data.end(), {0xC3, row[13]});
        // The run overwrites the last pixel with its neighbour's value, so the expected picture
        // has to change with it. Pixel 13 is already in the file data and is not altered by this
        // store.
        px[static_cast<std::size_t>(y * w + 14)] = row[13];
        break;
      case 3:  // a run of 1 starting on the padding column stores nothing
        f.data.insert(f.data.end(), row, row + 15);
        f.data.insert(f.data.end(), {0xC1, 0x55});
        break;
    }
  }
  ExpectImage(Load(Put("odd.pcx", f.Contents())), w, h, px, "15 x 20, 16 per line");
}

TEST_F(PcxTest, OtherDepthsAndPlaneCountsFailWithThePaletteUntouched) {
  struct Case {
    uint8_t bits, planes;
  };
  for (Case c : {Case{4, 1}, Case{8, 2}, Case{1, 1}, Case{8, 3}, Case{24, 1}, Case{8, 0}}) {
    // A sound 4 x 2 file in which just the two depth fields are changed, so they alone can cause
    // the refusal. The untouched palette shows that the refusal comes before the palette is read.
    PcxFile f = StandardPcx(Picture(4, 2), 4, 2);
    f.bits_per_pixel = c.bits;
    f.planes = c.planes;
    std::string what = std::to_string(c.bits) + " bits, " + std::to_string(c.planes) + " planes";
    Loaded r = Load(Put("depth.pcx", f.Contents()));
    ExpectFailed(r, what);
    ExpectPalette(r, PalAfter::kUntouched, "", what);
  }
}

TEST_F(PcxTest, BlockSizeLimitIsAFullScreen) {
  struct Case {
    int w, h;
    bool loads;
  };
  // The limit is on the product, 64,000 pixels, not on either side: 32,000 x 2 loads although it
  // is far wider than a screen, while 321 x 200 is 64,200 and fails. With its four header bytes
  // the largest block is 64,004, which still fits the 16-bit size.
  for (Case c : {Case{320, 200, true}, Case{321, 200, false}, Case{320, 201, false},
                 Case{32000, 2, true}, Case{64000, 1, true}, Case{64001, 1, false}}) {
    std::string what = std::to_string(c.w) + " x " + std::to_string(c.h);
    Bytes px = Picture(c.w, c.h);
    std::string file = StandardPcx(px, c.w, c.h).Contents();
    Loaded r = Load(Put("big.pcx", file));
    if (c.loads) {
      EXPECT_EQ(r.size, c.w * c.h + 4) << what;
      ExpectImage(r, static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h), px, what);
      ExpectPalette(r, PalAfter::kScaled, file, what);
    } else {
      ExpectFailed(r, what);
      ExpectPalette(r, PalAfter::kUntouched, file, what);
    }
  }
}

TEST_F(PcxTest, EmptyDimensionsGiveAValidEmptyImage) {
  struct Case {
    const char* what;
    uint16_t xmin, xmax, ymin, ymax;
    uint16_t w, h;
  };
  // Sizes are last minus first plus 1 in 16 bits. From 0 to 65,535 that is 65,536, which wraps to
  // 0; from 7 to 6 it is 0 without wrapping. One empty side makes the pixel count 0 even with
  // 65,535 rows.
  const Case cases[] = {
      {"H = 0", 0, 4, 0, 0xFFFF, 5, 0},
      {"W = 0", 0, 0xFFFF, 0, 4, 0, 5},
      {"W = 0 after Xmin", 7, 6, 0, 4, 0, 5},
      {"both 0", 0, 0xFFFF, 0, 0xFFFF, 0, 0},
      {"W = 0 with 65,535 rows", 0, 0xFFFF, 1, 0xFFFF, 0, 65535},
  };
  for (const Case& c : cases) {
    // There is picture data, a run included, so the case also shows that none of it is stored when
    // the image has no pixels.
    PcxFile f = Raw(1, 1, 2, {1, 2, 0xC5, 3, 4});
    f.xmin = c.xmin;
    f.xmax = c.xmax;
    f.ymin = c.ymin;
    f.ymax = c.ymax;
    std::string file = f.Contents();
    Loaded r = Load(Put("empty.pcx", file));
    EXPECT_EQ(r.size, 4) << c.what;
    ExpectImage(r, c.w, c.h, {}, c.what);
    ExpectPalette(r, PalAfter::kScaled, file, c.what);
  }
}

TEST_F(PcxTest, WindowNeedNotStartAtTheOrigin) {
  // The zero sizes are placeholders, replaced below. The window 100-103 by 50-51 gives 4 x 2: four
  // literals fill the first row and the run of four 9s the second.
  PcxFile f = Raw(0, 0, 4, {1, 2, 3, 4, 0xC4, 9});
  f.xmin = 100;
  f.xmax = 103;
  f.ymin = 50;
  f.ymax = 51;
  ExpectImage(Load(Put("origin.pcx", f.Contents())), 4, 2, {1, 2, 3, 4, 9, 9, 9, 9},
              "Xmin 100, Ymin 50");
}

TEST_F(PcxTest, MissingFileFailsWithThePaletteKept) {
  Loaded r = Load((dir_ / "absent.pcx").string());
  ExpectFailed(r, "missing");
  ExpectPalette(r, PalAfter::kUntouched, "", "missing");
}

TEST_F(PcxTest, SuccessAfterAFailureResetsTheStatus) {
  Load((dir_ / "absent.pcx").string());
  EXPECT_EQ(vga13::GraphStatus, vga13::StatusLoadFailed);
  // Load puts StatusNoMode in place before it calls the loader, so StatusOk here has to be written
  // by the second load itself.
  EXPECT_EQ(Load(Put("ok.pcx", Raw(1, 1, 1, {7}).Contents())).status, vga13::StatusOk);
}

// What a file must end as. The size and pixels count only when loads is true; the palette state is
// checked either way.
struct Outcome {
  bool loads;
  uint16_t w, h;
  Bytes pixels;
  PalAfter pal;
};
Outcome Fails(PalAfter pal) {
  return {false, 0, 0, {}, pal};
}
// A decoded image goes with a scaled palette in each case here, so the state is fixed rather than
// passed.
Outcome Decodes(uint16_t w, uint16_t h, Bytes pixels) {
  return {true, w, h, std::move(pixels), PalAfter::kScaled};
}

TEST_F(PcxTest, MalformedFilesFailOrDecodeToWhatTheyHold) {
  std::string standard = StandardPcx(Picture(4, 2), 4, 2).Contents();
  // A valid 128-byte header and then filler up to the wanted size. At 600 bytes the palette would
  // start before the file does; at 800 it starts at byte 32, inside the header, and is read, but
  // nothing is left for data: 800 - 128 - 768 is -96.
  auto with_header = [](int size) {
    std::string s = Raw(4, 2, 4, {}).Contents().substr(0, 128);
    s.resize(static_cast<std::size_t>(size), '\x21');
    return s;
  };
  // Literals around the 16-bit limit of the data part. Of 65,535 bytes the picture uses 64,000 and
  // the remaining 1,535 are ignored; one byte more and the file is refused.
  auto huge_data = [](int data_bytes) {
    PcxFile f = Raw(320, 200, 320, Bytes(static_cast<std::size_t>(data_bytes), 0x21));
    return f.Contents();
  };
  // 128 + 2 + 1 + 700 is 831 bytes, so the last 768 start at byte 63, in the header. They are read
  // as a palette before the data size comes out negative.
  PcxFile cut_palette = Raw(2, 1, 2, {1, 2}, true);
  cut_palette.palette.resize(700);
  // 300 bytes per line for 2-pixel rows, padded with runs and literals.
  Bytes long_rows;
  // Each line is 2 pixels, four runs of 63 and 46 literals: 2 + 252 + 46 = 300. The decoder has to
  // read past all the padding to find the second row's 3 and 4.
  for (uint8_t first : {uint8_t{1}, uint8_t{3}}) {
    long_rows.insert(long_rows.end(), {first, static_cast<uint8_t>(first + 1)});
    for (int i = 0; i < 4; ++i) long_rows.insert(long_rows.end(), {0xFF, 0x77});  // 252 bytes
    long_rows.insert(long_rows.end(), 46, 0x11);
  }
  PcxFile reversed = Raw(1, 1, 1, {1});
  reversed.xmin = 10;
  reversed.xmax = 5;

  struct Case {
    const char* what;
    std::string file;
    Outcome expect;
  };
  // A run ends with its scan line and the excess is dropped: C7 07 in a 4-wide row stores four 7s,
  // and the next byte opens row two. It is cut at the image width, though, not at a shorter bytes
  // per line, so C3 05 with 2 bytes per line still stores three 5s. A run byte with no value after
  // it repeats 0.
  const Case cases[] = {
      {"empty file", "", Fails(PalAfter::kUntouched)},
      {"header cut at 100 bytes", standard.substr(0, 100), Fails(PalAfter::kUntouched)},
      {"Xmax < Xmin: W wraps to 65,532", reversed.Contents(), Fails(PalAfter::kUntouched)},
      // size - 768 is before the start: the palette read gets nothing.
      {"header and 472 bytes", with_header(600), Fails(PalAfter::kUntouched)},
      {"header only", with_header(128), Fails(PalAfter::kUntouched)},
      // The palette is read, then the data size is refused.
      {"800 bytes", with_header(800), Fails(PalAfter::kFileBytes)},
      {"palette cut to 700 bytes", cut_palette.Contents(), Fails(PalAfter::kFileBytes)},
      {"data part of 65,536 bytes", huge_data(65536), Fails(PalAfter::kFileBytes)},
      {"data part of 65,535 bytes", huge_data(65535), Decodes(320, 200, Bytes(64000, 0x21))},
      {"exactly 896 bytes: no data", Raw(3, 2, 4, {}).Contents(), Decodes(3, 2, Pixels(3, 2, {}))},
      // The marker byte is data too: a literal 0Ch.
      {"one row of three", Raw(3, 3, 3, {1, 2, 3}, true).Contents(),
       Decodes(3, 3, Pixels(3, 3, {1, 2, 3, 12}))},
      {"dimensions far past the data", Raw(320, 200, 320, {0xC5, 8}, true).Contents(),
       Decodes(320, 200, Pixels(320, 200, {8, 8, 8, 8, 8, 12}))},
      {"run crosses the scan line", Raw(4, 2, 4, {0xC7, 7, 1, 2}).Contents(),
       Decodes(4, 2, {7, 7, 7, 7, 1, 2, 0, 0})},
      {"run crosses the padding into the next line", Raw(3, 2, 4, {1, 0xC4, 7, 1, 2}).Contents(),
       Decodes(3, 2, {1, 7, 7, 1, 2, 0})},
      {"run past the end of the block", Raw(4, 2, 4, {1, 2, 3, 4, 0xFF, 9}).Contents(),
       Decodes(4, 2, {1, 2, 3, 4, 9, 9, 9, 9})},
      {"run byte is the last data byte", Raw(4, 1, 4, {5, 0xC3}).Contents(),
       Decodes(4, 1, {5, 0, 0, 0})},
      {"run of 63 is the last data byte", Raw(4, 2, 4, {1, 2, 3, 4, 0xFF}).Contents(),
       Decodes(4, 2, {1, 2, 3, 4, 0, 0, 0, 0})},
      {"zero-length runs consume their value",
       Raw(3, 1, 3, {0xC0, 9, 1, 0xC0, 0xC0, 2, 3}).Contents(), Decodes(3, 1, {1, 2, 3})},
      {"only zero-length runs", Raw(2, 2, 2, {0xC0, 1, 0xC0, 2, 0xC0, 3}).Contents(),
       Decodes(2, 2, {0, 0, 0, 0})},
      {"bytes per line 0", Raw(2, 2, 0, {1, 2, 3, 4}).Contents(), Decodes(2, 2, {0, 0, 0, 0})},
      {"bytes per line smaller than W", Raw(4, 2, 2, {1, 2, 3, 4}).Contents(),
       Decodes(4, 2, {1, 2, 0, 0, 3, 4, 0, 0})},
      {"run in a line shorter than W", Raw(4, 2, 2, {0xC3, 5, 6}).Contents(),
       Decodes(4, 2, {5, 5, 5, 0, 6, 0, 0, 0})},
      {"bytes per line 300", Raw(2, 2, 300, long_rows).Contents(), Decodes(2, 2, {1, 2, 3, 4})},
      {"bytes per line 65,535", Raw(2, 2, 65535, {1, 2, 3, 4}).Contents(),
       Decodes(2, 2, {1, 2, 0, 0})},
  };
  for (const Case& c : cases) {
    Loaded r = Load(Put("bad.pcx", c.file));
    if (c.expect.loads)
      ExpectImage(r, c.expect.w, c.expect.h, c.expect.pixels, c.what);
    else
      ExpectFailed(r, c.what);
    // Checked for failures too, since the palette state tells at which step the load gave up.
    ExpectPalette(r, c.expect.pal, c.file, c.what);
  }
}

TEST_F(PcxTest, FilesThatAreNotRegularFailWithoutWaiting) {
  std::filesystem::create_directory(dir_ / "dir.pcx");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
  // loader that simply opened it would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.pcx").c_str(), 0600), 0);
  for (const char* name : {"dir.pcx", "fifo.pcx"}) {
    Loaded r = Load((dir_ / name).string());
    ExpectFailed(r, name);
    ExpectPalette(r, PalAfter::kUntouched, "", name);
  }
}

TEST_F(PcxTest, UnreadableFileFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  std::string path = Put("locked.pcx", StandardPcx(Picture(4, 2), 4, 2).Contents());
  // Removing a file needs rights on its folder, not on the file, so the cleanup still works.
  std::filesystem::permissions(path, std::filesystem::perms::none);
  Loaded r = Load(path);
  ExpectFailed(r, "unreadable");
  ExpectPalette(r, PalAfter::kUntouched, "", "unreadable");
}

}  // namespace
