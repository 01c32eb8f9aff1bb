// SPDX-License-Identifier: GPL-3.0-or-later
// The PCX writer, and the eighteen pictures the build makes for the show.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "show/crew.h"
#include "vga13/pcx_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Word(const Bytes& f, std::size_t at) {
  return f[at] | f[at + 1] << 8;
}

struct Decoded {
  int width = 0;
  int height = 0;
  Bytes pixels;
  std::array<uint8_t, 768> palette{};  // 6-bit, as the loader scales it
};

// A plain reader of 8-bit PCX files, written apart from the writer so each
// checks the other. It also holds the writer to the rules a reader counts
// on: runs end within their scan line, the lines fill the space up to the
// 0Ch marker, and the palette is the last 768 bytes.
Decoded Decode(const Bytes& f) {
  Decoded d;
  d.width = Word(f, 8) - Word(f, 4) + 1;
  d.height = Word(f, 10) - Word(f, 6) + 1;
  const int bytes_per_line = Word(f, 66);
  std::size_t at = 128;
  for (int y = 0; y < d.height; ++y) {
    for (int x = 0; x < bytes_per_line;) {
      uint8_t value = f.at(at++);
      int run = 1;
      if (value >= 0xC0) run = value & 0x3F, value = f.at(at++);
      EXPECT_LE(x + run, bytes_per_line) << "a run crosses the end of line " << y;
      for (int k = 0; k < run; ++k, ++x)
        if (x < d.width) d.pixels.push_back(value);
    }
  }
  EXPECT_EQ(at, f.size() - 769) << "scan lines do not end at the palette marker";
  EXPECT_EQ(f.at(f.size() - 769), 0x0C);
  for (std::size_t i = 0; i < 768; ++i) d.palette[i] = f[f.size() - 768 + i] >> 2;
  return d;
}

vga13::Palette GreyPalette() {
  vga13::Palette pal;
  for (std::size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(i / 3 / 4);
  return pal;
}

Bytes Encode(int width, int height, const Bytes& pixels, const vga13::Palette& pal) {
  Bytes out;
  vga13::EncodePcx(static_cast<uint16_t>(width), static_cast<uint16_t>(height), pixels, pal, out);
  return out;
}

// The encoded scan lines: everything between the header and the marker.
Bytes ScanLines(const Bytes& file) {
  return {file.begin() + 128, file.end() - 769};
}

// ------------------------------------------------------------------ writer

struct RleCase {
  const char* what;
  int width, height;
  Bytes pixels;
  Bytes lines;
};

TEST(PcxWriter, EncodesScanLines) {
  const RleCase cases[] = {
      {"bytes below C0h stand for themselves", 2, 1, {0x01, 0xBF}, {0x01, 0xBF}},
      {"a lone byte of C0h or above is a run of one", 2, 1, {0xC0, 0xFF}, {0xC1, 0xC0, 0xC1, 0xFF}},
      {"equal neighbours make a run", 4, 1, {7, 7, 7, 8}, {0xC3, 7, 8}},
      {"64 equal bytes split after 63", 64, 1, Bytes(64, 5), {0xFF, 5, 5}},
      {"130 equal bytes split into 63, 63 and 4",
       130,
       1,
       Bytes(130, 0xC5),
       {0xFF, 0xC5, 0xFF, 0xC5, 0xC4, 0xC5}},
      {"an odd width is padded with a zero", 3, 1, {1, 2, 3}, {1, 2, 3, 0}},
      {"the padding may join a run of zeros", 3, 1, {0, 0, 0}, {0xC4, 0}},
      {"a run stops at the end of its line", 2, 2, {9, 9, 9, 9}, {0xC2, 9, 0xC2, 9}},
  };
  for (const RleCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ScanLines(Encode(c.width, c.height, c.pixels, GreyPalette())), c.lines);
  }
}

TEST(PcxWriter, WritesTheHeaderOfAn8BitSinglePlanePicture) {
  const Bytes f = Encode(15, 20, Bytes(300, 1), GreyPalette());
  ASSERT_GE(f.size(), 128u);
  struct Field {
    const char* what;
    std::size_t offset;
    int size;
    int value;
  };
  const Field fields[] = {
      {"manufacturer", 0, 1, 0x0A}, {"version", 1, 1, 5}, {"encoding", 2, 1, 1},
      {"bits per pixel", 3, 1, 8},  {"Xmin", 4, 2, 0},    {"Ymin", 6, 2, 0},
      {"Xmax", 8, 2, 14},           {"Ymax", 10, 2, 19},  {"horizontal dpi", 12, 2, 72},
      {"vertical dpi", 14, 2, 72},  {"planes", 65, 1, 1}, {"bytes per line", 66, 2, 16},
      {"palette info", 68, 2, 1},
  };
  Bytes rest(f.begin(), f.begin() + 128);
  for (const Field& field : fields) {
    EXPECT_EQ(field.size == 1 ? f[field.offset] : Word(f, field.offset), field.value) << field.what;
    std::fill_n(rest.begin() + long(field.offset), field.size, 0);
  }
  EXPECT_EQ(rest, Bytes(128, 0)) << "every other header byte is zero";
}

TEST(PcxWriter, EndsWithTheMarkerAndThePalette) {
  const vga13::Palette pal = GreyPalette();
  const Bytes f = Encode(2, 1, Bytes{1, 2}, pal);
  ASSERT_EQ(f.size(), 128u + 2 + 1 + 768);
  EXPECT_EQ(f[130], 0x0C);
  for (std::size_t i = 0; i < pal.size(); ++i)
    EXPECT_EQ(f[f.size() - 768 + i], pal[i] << 2) << "the file holds 8-bit values";
}

TEST(PcxWriter, RoundTripsAPictureWithLongRunsAndAnOddWidth) {
  const int w = 67, h = 3;
  Bytes pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels.push_back(static_cast<uint8_t>(x < 65 ? 0xC7 + y : x * 40));
  const Decoded d = Decode(Encode(w, h, pixels, GreyPalette()));
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  EXPECT_EQ(d.pixels, pixels);
  EXPECT_EQ(d.palette[3 * 200], 200 >> 2);
}

// ---------------------------------------------------------------- pictures

Bytes ReadPicture(const std::string& name) {
  std::ifstream in(std::string(TIKHOLES_PICTURES) + "/" + name + ".pcx", std::ios::binary);
  EXPECT_TRUE(in) << name << ".pcx is missing";
  return {std::istreambuf_iterator<char>(in), {}};
}

using Rgb6 = std::array<int, 3>;

Rgb6 Entry(const Decoded& d, int i) {
  return {d.palette[3 * i], d.palette[3 * i + 1], d.palette[3 * i + 2]};
}

// The contrast ratio of two colours as the display shows them (1 to 21);
// 4.5 is what small text needs to be read easily, 3 what a mark needs.
double Contrast(Rgb6 a, Rgb6 b) {
  const auto luminance = [](Rgb6 c) {
    double l = 0;
    const double weight[3] = {0.2126, 0.7152, 0.0722};
    for (int k = 0; k < 3; ++k) {
      const double v = (c[k] * 255 / 63) / 255.0;
      l += weight[k] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return l;
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr Rgb6 kBlack = {0, 0, 0};

// The CRC-32 of each traveller's file, in the crew table's order
// (show/crew.h, which also gives the scene's entries for each): a change to
// any picture's bytes has to be made here on purpose.
constexpr uint32_t kTravellerCrcs[show::kTravellers] = {
    0xDEDC759D,  // tobrek
    0xB49AFC12,  // melvist
    0xFD1CB9D5,  // gorvint
    0x1721661A,  // helmur
    0x259BE982,  // orvel
    0x038C3F08,  // bulvex
    0x438AFC72,  // quiro
    0x09F37054,  // zemfal
};

struct TravellerCase {
  std::string name;
  int caption, background;
  uint32_t crc;
};

std::vector<TravellerCase> Travellers() {
  std::vector<TravellerCase> all;
  for (std::size_t i = 0; i < show::kTravellers; ++i)
    all.push_back({std::string(show::kBuiltInCrewText[i].View()), show::CrewColors[i],
                   show::CrewColors[i + show::kTravellers], kTravellerCrcs[i]});
  return all;
}

struct DigitCase {
  const char* name;
  uint32_t crc;
};

constexpr DigitCase kDigits[] = {
    {"936", 0x675BB289}, {"836", 0x75E809E0}, {"736", 0x9EA77B47}, {"636", 0xD31522E3},
    {"536", 0x02A42181}, {"436", 0x07776109}, {"336", 0x95EADC6C}, {"236", 0xD4188667},
    {"136", 0x036BF01E}, {"036", 0x2E94AEA6},
};

constexpr int kFrame = 140;

uint32_t Crc(const Bytes& f) {
  return static_cast<uint32_t>(crc32(0, f.data(), static_cast<uInt>(f.size())));
}

TEST(Pictures, BytesAreTheOnesPinnedHere) {
  for (const TravellerCase& t : Travellers()) EXPECT_EQ(Crc(ReadPicture(t.name)), t.crc) << t.name;
  for (const DigitCase& d : kDigits) EXPECT_EQ(Crc(ReadPicture(d.name)), d.crc) << d.name;
}

TEST(Pictures, TravellersLeaveTheSceneItsOwnEntries) {
  for (const TravellerCase& t : Travellers()) {
    SCOPED_TRACE(t.name);
    const Decoded d = Decode(ReadPicture(t.name));
    EXPECT_EQ(d.width, 146);
    EXPECT_EQ(d.height, 182);
    EXPECT_EQ(Entry(d, 0), kBlack);
    const Rgb6 mat = Entry(d, t.background), caption = Entry(d, t.caption), edge = Entry(d, kFrame);
    EXPECT_GE(Contrast(caption, mat), 4.5) << "the caption must read on the background";
    EXPECT_GE(Contrast(edge, mat), 3) << "the frame's light edge must show on the background";
    EXPECT_GE(Contrast(edge, caption), 1.1) << "frame and caption must differ";
    const std::set<int> used(d.pixels.begin(), d.pixels.end());
    for (int reserved : {0, t.background, t.caption, kFrame})
      EXPECT_FALSE(used.count(reserved)) << "a pixel uses entry " << reserved;
    EXPECT_GE(used.size(), 200u) << "a portrait should use most of its palette";
  }
}

// The countdown screen is cleared to entry 7 and its texts and marks drawn
// on it; the fire then rewrites entries 1-200 with reds and yellows (at most
// red 63, green 24, no blue), and the last line is drawn on black.
TEST(Pictures, DigitsSitOnTheCountdownScreenAndOutlastTheFire) {
  const Decoded nine = Decode(ReadPicture("936"));
  const Rgb6 screen = Entry(nine, 7), hottest = {63, 24, 0};
  struct Mark {
    int entry;
    Rgb6 on;
    double contrast;
  };
  const Mark marks[] = {
      {101, screen, 4.5},  {89, screen, 4.5}, {14, screen, 3},   {163, screen, 3},
      {kFrame, screen, 3}, {156, hottest, 3}, {209, hottest, 3}, {69, kBlack, 4.5},
  };
  for (const DigitCase& c : kDigits) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(ReadPicture(c.name));
    EXPECT_EQ(d.width, 15);
    EXPECT_EQ(d.height, 20);
    EXPECT_EQ(Entry(d, 0), kBlack);
    EXPECT_EQ(Entry(d, 7), screen) << "the screen keeps its colour from digit to digit";
    for (const Mark& m : marks)
      EXPECT_GE(Contrast(Entry(d, m.entry), m.on), m.contrast) << "entry " << m.entry;
    std::set<int> used(d.pixels.begin(), d.pixels.end());
    EXPECT_TRUE(used.erase(7)) << "the digit's background is the screen's own entry";
    ASSERT_FALSE(used.empty());
    EXPECT_GE(*used.begin(), 210) << "the digit's shades must be out of the fire's reach";
    EXPECT_GE(used.size(), 10u) << "the digit's edges should be smoothed";
  }
}

}  // namespace
