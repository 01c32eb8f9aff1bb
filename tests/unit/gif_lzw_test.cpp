// SPDX-License-Identifier: GPL-3.0-or-later
// Our GIF LZW coder against giflib's decoder, on data that stresses it:
// one colour, noise, long runs, the table filling up exactly, each coded
// by every way of parsing the GIF writer uses.
#include "platform/present/record/gif_lzw.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::recording::LzwEffort;
using platform::recording::LzwEncoder;
using platform::recording::LzwImage;

struct Reader {
  const std::vector<uint8_t>* bytes;
  std::size_t at = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* into, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const int left = static_cast<int>(r->bytes->size() - r->at);
  n = std::min(n, left);
  std::memcpy(into, r->bytes->data() + r->at, static_cast<std::size_t>(n));
  r->at += static_cast<std::size_t>(n);
  return n;
}

// The widest image of count pixels that GIF can hold (at most 65535 by
// 65535), or 0 when no rectangle has that many.
int WidthFor(std::size_t count) {
  for (std::size_t w = std::min<std::size_t>(count, 65535); w > 0; --w)
    if (count % w == 0 && count / w <= 65535) return static_cast<int>(w);
  return 0;
}

// The pixels giflib decodes from data, as one image of `count` pixels in a
// file of its own (giflib stops at the last pixel, so the test also checks
// that the data ends where it should).
std::vector<uint8_t> DecodeWithGiflib(const std::vector<uint8_t>& data, std::size_t count,
                                      int min_code_size, std::string& error) {
  const int width = WidthFor(count);
  const int height = static_cast<int>(count / static_cast<std::size_t>(width));
  std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&](int v) {
    file.push_back(static_cast<uint8_t>(v));
    file.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(width);
  put16(height);
  file.insert(file.end(), {static_cast<uint8_t>(0x80 | (min_code_size - 1)), 0, 0});
  file.resize(file.size() + 3 * (std::size_t{1} << min_code_size), 0);
  file.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  file.push_back(0);
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0x3B);

  Reader reader{&file};
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, ReadBytes, &code);
  if (gif == nullptr) {
    error = GifErrorString(code);
    return {};
  }
  std::vector<uint8_t> pixels;
  if (DGifSlurp(gif) != GIF_OK) {
    error = GifErrorString(gif->Error);
  } else if (reader.at != file.size()) {
    error = "giflib stopped " + std::to_string(file.size() - reader.at) + " bytes early";
  } else {
    const SavedImage& image = gif->SavedImages[0];
    pixels.assign(image.RasterBits, image.RasterBits + count);
  }
  DGifCloseFile(gif, &code);
  return pixels;
}

struct DataCase {
  const char* what;
  int min_code_size;
  std::vector<uint8_t> pixels;
};

std::vector<uint8_t> Noise(std::size_t n, int colors, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(n);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(random() % static_cast<unsigned>(colors));
  return pixels;
}

std::vector<uint8_t> Runs(std::size_t n, int colors, std::size_t longest, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels;
  while (pixels.size() < n) {
    const auto color = static_cast<uint8_t>(random() % static_cast<unsigned>(colors));
    pixels.insert(pixels.end(), 1 + random() % longest, color);
  }
  pixels.resize(n);
  return pixels;
}

// One colour: after a clear the greedy coder's k-th code takes k pixels
// and defines the code one pixel longer, so the table of 4096 codes is full
// after exactly `codes` codes of 1 + 2 + ... + codes pixels.
std::size_t PixelsToFill(int min_code_size) {
  const std::size_t codes = 4096 - ((std::size_t{1} << min_code_size) + 2) + 1;
  return codes * (codes + 1) / 2;
}

std::vector<DataCase> Cases() {
  std::vector<DataCase> cases = {
      {"a single pixel", 2, {3}},
      {"noise of 2 colours", 2, Noise(200'000, 2, 1)},
      {"noise of 4 colours", 2, Noise(100'000, 4, 2)},
      {"noise of 16 colours", 4, Noise(100'000, 16, 3)},
      {"noise of 256 colours", 8, Noise(300'000, 256, 4)},
      {"noise of 5 colours at code size 8", 8, Noise(100'000, 5, 5)},
      {"runs of 3 colours", 2, Runs(300'000, 3, 300, 6)},
      {"runs of 200 colours", 8, Runs(400'000, 200, 40, 7)},
      {"long runs of 2 colours", 2, Runs(2'000'000, 2, 20'000, 8)},
  };
  for (int size : {2, 8}) {
    const std::size_t fill = PixelsToFill(size);
    for (std::size_t n : {fill - 1, fill, fill + 1, fill + 100'000}) {
      while (WidthFor(n) == 0) ++n;  // a length no rectangle has: one more
      std::vector<uint8_t> run(n, 1);
      cases.push_back({"one colour around a full table", size, std::move(run)});
    }
  }
  return cases;
}

// Every way of parsing the writer tries.
const LzwEffort kEfforts[] = {
    {.lookahead = 0, .race_pixels = 0, .margin = 2},
    {.lookahead = 1, .race_pixels = 12'000, .margin = 1},
    {.lookahead = 4, .race_pixels = 12'000, .margin = 2},
    {.lookahead = 8, .race_pixels = 0, .margin = 4},
    {.lookahead = 2, .race_pixels = 500, .margin = 6},
};

TEST(GifLzwTest, GiflibDecodesEveryPixelOfAdversarialData) {
  LzwEncoder encoder;
  for (const DataCase& c : Cases()) {
    for (const LzwEffort& effort : kEfforts) {
      // The millions of pixels of one colour only where the table fills
      // differently: greedy, and racing a full table.
      if (c.pixels.size() > 1'000'000 && effort.lookahead > 1) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.pixels.size()) +
                   " pixels, lookahead " + std::to_string(effort.lookahead) + ", race " +
                   std::to_string(effort.race_pixels));
      std::vector<uint8_t> data;
      encoder.Encode({c.pixels.data(), c.pixels.size(), c.min_code_size}, effort, data);
      ASSERT_EQ(data.front(), c.min_code_size);
      std::string error;
      std::vector<uint8_t> decoded =
          DecodeWithGiflib(data, c.pixels.size(), c.min_code_size, error);
      ASSERT_EQ(error, "");
      ASSERT_EQ(decoded.size(), c.pixels.size());
      std::size_t first_wrong = 0;
      while (first_wrong < decoded.size() && decoded[first_wrong] == c.pixels[first_wrong])
        ++first_wrong;
      EXPECT_EQ(first_wrong, c.pixels.size()) << "the first pixel decoded wrong";
    }
  }
}

TEST(GifLzwTest, EveryLengthEndsItsCodesAtTheWidthTheDecoderReads) {
  // The end code comes at whatever width the table has reached: every
  // length up to where codes are 9 bits wide.
  LzwEncoder encoder;
  const std::vector<uint8_t> noise = Noise(2'000, 4, 9);
  for (std::size_t n = 1; n <= noise.size(); ++n) {
    SCOPED_TRACE(std::to_string(n) + " pixels");
    std::vector<uint8_t> data;
    encoder.Encode({noise.data(), n, 2}, {.lookahead = 1, .race_pixels = 0, .margin = 1}, data);
    std::string error;
    std::vector<uint8_t> decoded = DecodeWithGiflib(data, n, 2, error);
    ASSERT_EQ(error, "");
    ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), noise.begin()));
  }
}

TEST(GifLzwTest, FlexibleParsingCodesRepeatedRowsShorterThanGreedy) {
  // Rows drawn twice over, as a recording scaled up has them: where
  // parsing looks ahead, it finds the repeats' strings.
  std::vector<uint8_t> pixels;
  const std::vector<uint8_t> noise = Noise(640 * 200, 16, 10);
  for (std::size_t row = 0; row < 200; ++row)
    for (int twice = 0; twice < 2; ++twice)
      for (std::size_t x = 0; x < 640; ++x)
        pixels.insert(pixels.end(), 2, noise[row * 640 + x / 2]);
  LzwEncoder encoder;
  std::vector<uint8_t> greedy, flexible;
  encoder.Encode({pixels.data(), pixels.size(), 4}, {.lookahead = 0, .race_pixels = 0}, greedy);
  encoder.Encode({pixels.data(), pixels.size(), 4}, {.lookahead = 4, .race_pixels = 12'000},
                 flexible);
  EXPECT_LT(flexible.size(), greedy.size());
}

}  // namespace
