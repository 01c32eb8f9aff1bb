// SPDX-License-Identifier: GPL-3.0-or-later
// The picture in terminal cells: the escape bytes for a small fixture, the
// cells a second frame sends, the 256-colour mapping, where the picture sits
// on terminals of several sizes, and that a run of frames leaves the
// terminal showing exactly the machine's picture.
#include "platform/present/terminal/cell_encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/machine_screen.h"

namespace {

using platform::terminal::CellEncoder;
using platform::terminal::ColorMode;
using platform::terminal::FitPicture;
using platform::terminal::Geometry;
using platform::terminal::NearestXterm256;
using platform::vga::kScreenHeight;
using platform::vga::kScreenWidth;
namespace vga = platform::vga;

using tikholes_test::Fill;
using tikholes_test::SetEntry;

class CellEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { vga::Reset(); }
};

// A terminal as far as the encoder uses one: cursor addressing, cursor
// forward, colours, and the four glyphs. Each cell shows a top and a bottom
// colour ("r,g,b" or "xN"; "?" where nothing was drawn).
class ModelTerminal {
 public:
  ModelTerminal(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  void Apply(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size());
        Control(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (bytes[i] == ' ') {
        Put(bg_, bg_);
        ++i;
      } else {
        std::string glyph = bytes.substr(i, 3);
        if (glyph == "\u2580")
          Put(fg_, bg_);
        else if (glyph == "\u2584")
          Put(bg_, fg_);
        else if (glyph == "\u2588")
          Put(fg_, fg_);
        else
          FAIL() << "unexpected byte " << int{static_cast<unsigned char>(bytes[i])};
        i += 3;
      }
    }
  }

  const std::pair<std::string, std::string>& At(int column, int row) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  bool operator==(const ModelTerminal& o) const { return cells_ == o.cells_; }

 private:
  void Control(const std::string& params, char final) {
    std::vector<int> p;
    std::size_t start = 0;
    if (!params.empty() && params[0] == '?') return;  // synchronized update marks
    while (start <= params.size()) {
      std::size_t end = params.find(';', start);
      if (end == std::string::npos) end = params.size();
      p.push_back(end > start ? std::stoi(params.substr(start, end - start)) : 0);
      start = end + 1;
    }
    if (final == 'H') {
      row_ = p[0] - 1;
      column_ = p.size() > 1 ? p[1] - 1 : 0;
      wrap_pending_ = false;
    } else if (final == 'C') {
      ASSERT_FALSE(wrap_pending_) << "cursor moved from the wrap position";
      column_ += p[0] == 0 ? 1 : p[0];
    } else if (final == 'm') {
      for (std::size_t k = 0; k < p.size(); ++k) {
        if (p[k] == 0) {
          fg_ = bg_ = "?";
          continue;
        }
        ASSERT_TRUE(p[k] == 38 || p[k] == 48) << params;
        std::string& target = p[k] == 38 ? fg_ : bg_;
        if (p[k + 1] == 2) {
          target = std::to_string(p[k + 2]) + "," + std::to_string(p[k + 3]) + "," +
                   std::to_string(p[k + 4]);
          k += 4;
        } else {
          target = "x" + std::to_string(p[k + 2]);
          k += 2;
        }
      }
    } else {
      FAIL() << "unexpected control " << final;
    }
  }
  void Put(const std::string& top, const std::string& bottom) {
    ASSERT_FALSE(wrap_pending_) << "a cell written at the wrap position";
    ASSERT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_);
    cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = {top, bottom};
    if (column_ + 1 == columns_)
      wrap_pending_ = true;
    else
      ++column_;
  }

  int columns_, rows_;
  std::vector<std::pair<std::string, std::string>> cells_;
  int column_ = 0, row_ = 0;
  bool wrap_pending_ = false;
  std::string fg_ = "?", bg_ = "?";
};

// A 2 x 2-cell terminal that the picture fills: cell columns sample pixel
// columns 80 and 240, half rows pixel rows 25, 75, 125 and 175.
constexpr Geometry kTwoByTwo{2, 2, 0, 0, 2, 4};

// Cells (top over bottom): red over green, green over red; blue, black over blue.
void DrawTwoByTwoFixture() {
  SetEntry(1, 63, 0, 0);
  SetEntry(2, 0, 63, 0);
  SetEntry(3, 0, 0, 21);
  Fill(0, 0, 160, 50, 1);
  Fill(0, 50, 160, 100, 2);
  Fill(160, 0, 320, 50, 2);
  Fill(160, 50, 320, 100, 1);
  Fill(0, 100, 160, 200, 3);
  Fill(160, 150, 320, 200, 3);
}

TEST_F(CellEncoderTest, FirstFrameDrawsEveryCellWithTheFewestColorChanges) {
  DrawTwoByTwoFixture();
  CellEncoder encoder(ColorMode::kTrueColor);
  encoder.SetGeometry(kTwoByTwo);
  std::string out;
  encoder.Encode(out);
  EXPECT_EQ(out,
            "\x1b[?2026h\x1b[0m"
            // red over green, then green over red with the same colours swapped
            "\x1b[1;1H\x1b[38;2;255;0;0;48;2;0;255;0m\u2580\u2584"
            // one blue cell: a space on blue; black over blue: only the top changes
            "\x1b[2;1H\x1b[48;2;0;0;85m \x1b[38;2;0;0;0m\u2580"
            "\x1b[?2026l");
}

TEST_F(CellEncoderTest, LaterFramesSendOnlyTheCellsThatChanged) {
  DrawTwoByTwoFixture();
  CellEncoder encoder(ColorMode::kTrueColor);
  encoder.SetGeometry(kTwoByTwo);
  std::string out;
  encoder.Encode(out);

  out.clear();
  encoder.Encode(out);
  EXPECT_EQ(out, "") << "nothing changed, nothing sent";

  Fill(160, 100, 320, 150, 2);  // the last cell's top turns green
  encoder.Encode(out);
  EXPECT_EQ(out, "\x1b[?2026h\x1b[2;2H\x1b[38;2;0;255;0m\u2580\x1b[?2026l");

  out.clear();
  SetEntry(2, 0, 42, 0);  // a palette change alone recolours its cells
  encoder.Encode(out);
  EXPECT_EQ(out,
            "\x1b[?2026h\x1b[1;1H\x1b[38;2;255;0;0;48;2;0;170;0m\u2580\u2584"
            // green over blue: the background is green already, so the
            // lower half block needs only a new foreground
            "\x1b[2;2H\x1b[38;2;0;0;85m\u2584\x1b[?2026l");
}

TEST_F(CellEncoderTest, CellsOnOneRowAreReachedByMovingTheCursorForward) {
  SetEntry(1, 63, 63, 63);
  CellEncoder encoder(ColorMode::k256);
  encoder.SetGeometry(Geometry{4, 1, 0, 0, 4, 2});
  std::string out;
  encoder.Encode(out);
  out.clear();
  Fill(0, 0, 80, 200, 1);     // cell 0
  Fill(240, 0, 320, 200, 1);  // cell 3
  encoder.Encode(out);
  EXPECT_EQ(out, "\x1b[?2026h\x1b[1;1H\x1b[48;5;231m \x1b[2C \x1b[?2026l");
}

TEST_F(CellEncoderTest, DacEntriesMapToTheNearestXtermColor) {
  struct Case {
    std::array<uint8_t, 3> rgb;
    int xterm;
  };
  const Case cases[] = {
      {{0, 0, 0}, 16},         // black: the cube's corner, not theme colour 0
      {{255, 255, 255}, 231},  // white
      {{255, 0, 0}, 196},      // pure red
      {{85, 85, 85}, 240},     // dark grey (21,21,21): the grey ramp's 88
      {{170, 170, 170}, 248},  // light grey (42,42,42): the grey ramp's 168
      {{255, 255, 85}, 227},   // yellow (63,63,21): cube (5,5,1)
      {{0, 0, 170}, 19},       // dark blue (0,0,42): cube (0,0,3) = 175
      {{255, 182, 234}, 218},  // pale pink: cube (5,3,4)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int{c.rgb[0]} << "," << int{c.rgb[1]} << "," << int{c.rgb[2]});
    EXPECT_EQ(NearestXterm256(c.rgb), c.xterm);
  }
}

TEST_F(CellEncoderTest, ColoursKeepTheirHueInTheTerminals256) {
  struct Case {
    const char* what;
    std::array<uint8_t, 3> rgb;
    int xterm;
  };
  const Case cases[] = {
      {"navy: dark blue, not a grey", {24, 32, 72}, 17},
      {"forest green: green, not a grey", {40, 80, 40}, 22},
      {"a dark brown: dark red-brown, not black", {90, 50, 25}, 52},
      {"rust: dark orange (175,95,0), not mustard", {150, 70, 30}, 130},
      {"a pale skin tone", {200, 160, 130}, 180},
      {"mid grey stays grey", {128, 128, 128}, 244},
      {"a near grey stays grey", {40, 40, 50}, 235},
      {"black", {0, 0, 0}, 16},
      {"white", {255, 255, 255}, 231},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NearestXterm256(c.rgb), c.xterm);
  }
}

TEST_F(CellEncoderTest, TheTerminalsOwnSixteenColoursAreUsedOnceKnown) {
  platform::terminal::Xterm256 palette;
  std::array<std::array<uint8_t, 3>, 16> base{};
  base[4] = {24, 32, 72};  // a theme whose blue is exactly our navy
  EXPECT_EQ(palette.Nearest({24, 32, 72}), 17) << "unknown: not used";
  palette.SetBaseColors(base, 1 << 4);
  EXPECT_EQ(palette.Nearest({24, 32, 72}), 4);
  EXPECT_EQ(palette.Nearest({0, 0, 0}), 16) << "colour 0 was not answered";
}

TEST_F(CellEncoderTest, PictureIsTheLargestCentred4To3Fit) {
  struct Case {
    int columns, rows;
    Geometry expected;
  };
  // A half row is as tall as a column is wide, so width : height in half
  // rows is the picture's 4 : 3.
  const Case cases[] = {
      {80, 24, {80, 24, 8, 0, 64, 48}},        // limited by the height
      {80, 25, {80, 25, 6, 0, 67, 50}},        // 66.7 x 50, rounded up
      {160, 50, {160, 50, 13, 0, 133, 100}},   // the size the show is watched at
      {100, 100, {100, 100, 0, 62, 100, 75}},  // limited by the width: bands above and below
      {320, 100, {320, 100, 26, 0, 267, 200}},
      {1, 1, {1, 1, 0, 0, 1, 1}},
      {0, 0, {0, 0, 0, 0, 0, 0}},
      // Sizes no terminal has (anyone may report them: TIOCSWINSZ) are
      // taken as the largest drawn, kMaxColumns x kMaxRows.
      {65535, 65535, {2048, 1024, 0, 256, 2048, 1536}},
      {65535, 1, {2048, 1, 1022, 0, 3, 2}},
      {-1, -65535, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    EXPECT_EQ(FitPicture(c.columns, c.rows), c.expected);
  }
}

TEST_F(CellEncoderTest, BordersAroundThePictureAreBlack) {
  // One colour fills the window: inside the fitted rectangle every half row
  // shows it, outside every half row is black.
  for (auto [columns, rows] : {std::pair{12, 3}, std::pair{5, 6}, std::pair{9, 5}}) {
    SCOPED_TRACE(testing::Message() << columns << " x " << rows);
    Fill(0, 0, kScreenWidth, kScreenHeight, 9);
    SetEntry(9, 63, 0, 0);
    Geometry g = FitPicture(columns, rows);
    CellEncoder encoder(ColorMode::k256);
    encoder.SetGeometry(g);
    std::string out;
    encoder.Encode(out);
    ModelTerminal terminal(columns, rows);
    terminal.Apply(out);
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column) {
        auto expect = [&](int half_row) {
          bool inside = column >= g.left && column < g.left + g.picture_columns &&
                        half_row >= g.top_half_row &&
                        half_row < g.top_half_row + g.picture_half_rows;
          return std::string(inside ? "x196" : "x16");
        };
        EXPECT_EQ(terminal.At(column, row).first, expect(2 * row)) << column << "," << row;
        EXPECT_EQ(terminal.At(column, row).second, expect(2 * row + 1)) << column << "," << row;
      }
  }
}

TEST_F(CellEncoderTest, ARunOfChangingFramesLeavesTheTerminalShowingTheLastOne) {
  // Whatever the diffs skipped, the terminal must end up as a full redraw of
  // the same picture would leave it.
  std::mt19937 random(2004);
  for (ColorMode mode : {ColorMode::kTrueColor, ColorMode::k256}) {
    Geometry g = FitPicture(37, 11);
    CellEncoder encoder(mode);
    encoder.SetGeometry(g);
    ModelTerminal terminal(g.columns, g.rows);
    vga::Reset();
    for (int frame = 0; frame < 60; ++frame) {
      for (int k = 0; k < 3; ++k) {
        int x = static_cast<int>(random() % kScreenWidth), y = static_cast<int>(random() % 200);
        int w = static_cast<int>(random() % 60), h = static_cast<int>(random() % 40);
        Fill(x, y, std::min(x + w, kScreenWidth), std::min(y + h, kScreenHeight),
             static_cast<uint8_t>(random() % 8));
      }
      if (frame % 7 == 0)
        SetEntry(static_cast<int>(random() % 8), static_cast<uint8_t>(random() % 64),
                 static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64));
      std::string out;
      encoder.Encode(out);
      terminal.Apply(out);

      CellEncoder fresh(mode);
      fresh.SetGeometry(g);
      std::string full;
      fresh.Encode(full);
      ModelTerminal redrawn(g.columns, g.rows);
      redrawn.Apply(full);
      ASSERT_TRUE(terminal == redrawn) << "frame " << frame;
    }
  }
}

}  // namespace
