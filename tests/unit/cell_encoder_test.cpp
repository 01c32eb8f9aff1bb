// SPDX-License-Identifier: GPL-3.0-or-later
// The picture in terminal cells: the escape bytes for a small fixture, the
// cells a second frame sends, where the picture sits on terminals of several
// sizes and cell shapes, the show's words as characters, the character sets
// and sixteen colours, and that a run of frames leaves the terminal showing
// exactly the machine's picture.
#include "platform/present/terminal/cell_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/machine_screen.h"

namespace {

using platform::Words;
using platform::WordsPlace;
using platform::terminal::CellEncoder;
using platform::terminal::CellStyle;
using platform::terminal::Charset;
using platform::terminal::ColorMode;
using platform::terminal::FitPicture;
using platform::terminal::Geometry;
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
// forward, colours, the four glyphs and characters. Each cell shows a top
// and a bottom colour ("r,g,b", "xN" in the 256, "aN" in the 16; "?" where
// nothing was drawn), or a character in a colour on another.
class ModelTerminal {
 public:
  struct Cell {
    std::string top = "?", bottom = "?";
    char32_t character = 0;  // 0: a piece of the picture
    bool operator==(const Cell&) const = default;
  };

  ModelTerminal(int columns, int rows, Charset charset = Charset::kUtf8)
      : columns_(columns),
        rows_(rows),
        charset_(charset),
        cells_(static_cast<std::size_t>(columns * rows)) {}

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
        continue;
      }
      char32_t c = 0;
      std::size_t length = 1;
      auto b = static_cast<unsigned char>(bytes[i]);
      ASSERT_GE(b, 0x20) << "a control byte";
      if (charset_ == Charset::kUtf8) {
        platform::Utf8Char u = platform::Utf8CharAt(bytes, i);
        ASSERT_GT(u.length, 0u) << "malformed UTF-8";
        c = u.code_point;
        length = u.length;
      } else {
        ASSERT_TRUE(b < 0x80 || charset_ != Charset::kAscii) << "not ASCII";
        ASSERT_TRUE(b < 0x80 || charset_ == Charset::kCp866 || b >= 0xA0) << "a C1 byte";
        c = charset_ == Charset::kCp866 ? platform::Cp866ToUnicode(b) : b;
      }
      if (c == U' ')
        Put({bg_, bg_});
      else if (c == U'\u2580')
        Put({fg_, bg_});
      else if (c == U'\u2584')
        Put({bg_, fg_});
      else if (c == U'\u2588')
        Put({fg_, fg_});
      else
        Put({fg_, bg_, charset_ == Charset::kKoi8R && b >= 0x80 ? b : c});
      i += length;
    }
  }

  const Cell& At(int column, int row) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  // The characters of a row, '.' for the picture (and spaces, which are
  // its colour as well).
  std::u32string Row(int row) const {
    std::u32string s;
    for (int column = 0; column < columns_; ++column) {
      char32_t c = At(column, row).character;
      s += c == 0 ? U'.' : c;
    }
    return s;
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
        int v = p[k];
        if (v == 0) {
          fg_ = bg_ = "?";
        } else if (v == 38 || v == 48) {
          std::string& target = v == 38 ? fg_ : bg_;
          if (p[k + 1] == 2) {
            target = std::to_string(p[k + 2]) + "," + std::to_string(p[k + 3]) + "," +
                     std::to_string(p[k + 4]);
            k += 4;
          } else {
            target = "x" + std::to_string(p[k + 2]);
            k += 2;
          }
        } else if (v >= 30 && v <= 37) {
          fg_ = "a" + std::to_string(v - 30);
        } else if (v >= 90 && v <= 97) {
          fg_ = "a" + std::to_string(v - 90 + 8);
        } else if (v >= 40 && v <= 47) {
          bg_ = "a" + std::to_string(v - 40);
        } else if (v >= 100 && v <= 107) {
          bg_ = "a" + std::to_string(v - 100 + 8);
          bright_backgrounds_used_ = true;
        } else {
          FAIL() << "unexpected SGR " << params;
        }
      }
    } else {
      FAIL() << "unexpected control " << final;
    }
  }
  void Put(const Cell& cell) {
    ASSERT_FALSE(wrap_pending_) << "a cell written at the wrap position";
    ASSERT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_);
    cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = cell;
    if (column_ + 1 == columns_)
      wrap_pending_ = true;
    else
      ++column_;
  }

 public:
  bool bright_backgrounds_used_ = false;

 private:
  int columns_, rows_;
  Charset charset_;
  std::vector<Cell> cells_;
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
  CellEncoder encoder({ColorMode::kTrueColor});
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
  CellEncoder encoder({ColorMode::kTrueColor});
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
  CellEncoder encoder({ColorMode::k256});
  encoder.SetGeometry(Geometry{4, 1, 0, 0, 4, 2});
  std::string out;
  encoder.Encode(out);
  out.clear();
  Fill(0, 0, 80, 200, 1);     // cell 0
  Fill(240, 0, 320, 200, 1);  // cell 3
  encoder.Encode(out);
  EXPECT_EQ(out, "\x1b[?2026h\x1b[1;1H\x1b[48;5;231m \x1b[2C \x1b[?2026l");
}

TEST_F(CellEncoderTest, PictureIsTheLargestCentred4To3FitInTheTerminalsPixels) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    Geometry expected;
  };
  const Case cases[] = {
      // Cells twice as tall as wide: a half row is as tall as a column is
      // wide, so width : height in half rows is the picture's 4 : 3.
      {80, 24, 1, 2, {80, 24, 8, 0, 64, 48}},        // limited by the height
      {80, 25, 1, 2, {80, 25, 6, 0, 67, 50}},        // 66.7 x 50, rounded up
      {160, 50, 8, 16, {160, 50, 13, 0, 133, 100}},  // as 1:2, in pixels
      {100, 100, 1, 2, {100, 100, 0, 62, 100, 75}},  // limited by the width
      {320, 100, 1, 2, {320, 100, 26, 0, 267, 200}},
      // xterm's 6 x 13 font: 144 x 6 = 864 by 100 x 6.5 = 650 pixels.
      {160, 50, 6, 13, {160, 50, 8, 0, 144, 100}},
      // kitty's 10 x 21: 120 x 10 = 1200 by 86 x 10.5 = 903 pixels.
      {200, 43, 10, 21, {200, 43, 40, 0, 120, 86}},
      {1, 1, 1, 2, {1, 1, 0, 0, 1, 1}},
      {0, 0, 1, 2, {0, 0, 0, 0, 0, 0}},
      // Sizes no terminal has (anyone may report them: TIOCSWINSZ) are
      // taken as the largest drawn, kMaxColumns x kMaxRows.
      {65535, 65535, 1, 2, {2048, 1024, 0, 256, 2048, 1536}},
      {65535, 1, 1, 2, {2048, 1, 1022, 0, 3, 2}},
      {-1, -65535, 1, 2, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << " cells of " << c.cell_width
                                    << " x " << c.cell_height);
    EXPECT_EQ(FitPicture(c.columns, c.rows, c.cell_width, c.cell_height), c.expected);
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
    CellEncoder encoder({ColorMode::k256});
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
        EXPECT_EQ(terminal.At(column, row).top, expect(2 * row)) << column << "," << row;
        EXPECT_EQ(terminal.At(column, row).bottom, expect(2 * row + 1)) << column << "," << row;
      }
  }
}

// Words as the machine reports them: text, box and colour.
Words PictureWords(const std::string& utf8, int x, int y, int w, int h, uint8_t color) {
  Words words;
  words.utf8 = utf8;
  words.place = WordsPlace::kPicture;
  words.box = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
               static_cast<int16_t>(h)};
  words.color = color;
  return words;
}

// A caption as the crew scene draws one: ink of colour 18 in its box on a
// background of colour 12, at the bottom of the picture.
void DrawCaptionFixture() {
  SetEntry(12, 8, 18, 12);   // the forest green (32,72,48)
  SetEntry(18, 60, 56, 38);  // the pale yellow of the caption
  Fill(0, 0, kScreenWidth, kScreenHeight, 12);
  for (int x = 110; x < 146; x += 2) Fill(x, 190, x + 1, 197, 18);
}

TEST_F(CellEncoderTest, WordsAreWrittenAsTheTerminalsCharactersWhereTheShowDrawsThem) {
  DrawCaptionFixture();
  CellEncoder encoder({ColorMode::kTrueColor});
  Geometry g = FitPicture(80, 24);  // 64 columns from column 8
  encoder.SetGeometry(g);
  std::string out;
  encoder.Encode({PictureWords("Тобрек", 110, 190, 36, 7, 18)}, out);
  ModelTerminal terminal(80, 24);
  terminal.Apply(out);
  // Row 23 holds the box's middle (half row 46); its columns 30-37 (pixels
  // 110-145 of 320 at 64 columns) centre the six letters at 31.
  EXPECT_EQ(terminal.Row(23), std::u32string(31, U'.') + U"Тобрек" + std::u32string(43, U'.'));
  for (int column = 31; column < 37; ++column) {
    EXPECT_EQ(terminal.At(column, 23).top, "242,226,153") << "not in the caption's colour";
    EXPECT_EQ(terminal.At(column, 23).bottom, "32,72,48") << "not on the colour around it";
  }
  // Above it, the picture: the caption's ink there is the green around it,
  // with no blocky copy of the letters.
  for (int column = 28; column < 40; ++column) {
    EXPECT_EQ(terminal.At(column, 22).top, "32,72,48") << column;
    EXPECT_EQ(terminal.At(column, 22).bottom, "32,72,48") << column;
  }

  // Gone: the picture is back in those cells.
  out.clear();
  Fill(0, 0, kScreenWidth, kScreenHeight, 12);
  encoder.Encode({}, out);
  terminal.Apply(out);
  EXPECT_EQ(terminal.Row(23), std::u32string(80, U'.'));
}

TEST_F(CellEncoderTest, WordsKeepToTheTerminalsWidthAndThoseCutAreCounted) {
  Fill(0, 0, kScreenWidth, kScreenHeight, 0);
  const std::string title = "Сказ про то, как мы ездили в Тихолес!";  // 37
  struct Case {
    const char* what;
    int columns, rows;
    int x, w;  // the box
    std::u32string row;
    int longest_cut;
  };
  const Case cases[] = {
      {"wider than the picture, not than the terminal: within the terminal", 44, 10, 0, 320,
       std::u32string(3, U'.') + platform::terminal::DecodeUtf8(title) + std::u32string(4, U'.'),
       0},
      {"wider than the terminal: cut at its edge", 20, 8, 40, 222,
       platform::terminal::DecodeUtf8(title).substr(0, 20), 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellEncoder encoder({ColorMode::k256});
    Geometry g = FitPicture(c.columns, c.rows);
    encoder.SetGeometry(g);
    std::string out;
    encoder.Encode({PictureWords(title, c.x, 96, c.w, 7, 14)}, out);
    ModelTerminal terminal(c.columns, c.rows);
    terminal.Apply(out);
    int row = (g.top_half_row + 99 * g.picture_half_rows / 200) / 2;
    std::u32string dotted = c.row;
    std::replace(dotted.begin(), dotted.end(), U' ', U'.');
    EXPECT_EQ(terminal.Row(row), dotted);
    EXPECT_EQ(encoder.LongestCutWords(), c.longest_cut);
  }
}

TEST_F(CellEncoderTest, CharacterSetsWithoutBlocksGetOneColourACellAndWordsTheyCanSpell) {
  DrawCaptionFixture();
  struct Case {
    Charset charset;
    std::u32string caption;  // as the model terminal reads it back
  };
  const Case cases[] = {
      {Charset::kAscii, U"Tobrek"},
      // KOI8-R's letters (its bytes read back as they are); its blocks lie
      // in 0x80-0x9F, which a terminal may take as C1 controls.
      {Charset::kKoi8R, U"\xf4\xcf\xc2\xd2\xc5\xcb"},
      // Code page 866 has its blocks above 0xA0.
      {Charset::kCp866, U"Тобрек"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.charset));
    CellEncoder encoder({ColorMode::k256, c.charset});
    encoder.SetGeometry(FitPicture(80, 24));
    std::string out;
    encoder.Encode({PictureWords("Тобрек", 110, 190, 36, 7, 18)}, out);
    ModelTerminal terminal(80, 24, c.charset);
    terminal.Apply(out);
    if (HasFailure()) return;
    EXPECT_EQ(terminal.Row(23).substr(31, 6), c.caption);
    if (c.charset != Charset::kCp866) {
      EXPECT_EQ(out.find("\u2580"), std::string::npos);
    }
  }
}

TEST_F(CellEncoderTest, SixteenColoursOnTheLinuxConsoleUseOnlyItsEightBackgrounds) {
  // Bright over bright (white over yellow), bright over dark, dark over
  // bright: the console shows 16 foregrounds and 8 backgrounds.
  SetEntry(1, 63, 63, 63);
  SetEntry(2, 63, 63, 21);
  SetEntry(3, 0, 0, 42);
  Fill(0, 0, 160, 50, 1);
  Fill(0, 50, 160, 100, 2);
  Fill(160, 0, 320, 50, 1);
  Fill(160, 50, 320, 100, 3);
  Fill(0, 100, 160, 150, 3);
  Fill(0, 150, 160, 200, 2);
  for (bool bright : {false, true}) {
    SCOPED_TRACE(bright ? "with bright backgrounds" : "the Linux console");
    CellEncoder encoder({ColorMode::k16, Charset::kUtf8, bright});
    encoder.SetGeometry(kTwoByTwo);
    std::string out;
    encoder.Encode(out);
    ModelTerminal terminal(2, 2);
    terminal.Apply(out);
    EXPECT_EQ(terminal.bright_backgrounds_used_, bright);
    // Bright over dark and dark over bright come out exactly either way.
    EXPECT_EQ(terminal.At(1, 0).top, "a15");
    EXPECT_EQ(terminal.At(1, 0).bottom, "a4");
    EXPECT_EQ(terminal.At(0, 1).top, "a4");
    EXPECT_EQ(terminal.At(0, 1).bottom, "a11");
    // Two bright colours: the lower one dark where only dark backgrounds are.
    EXPECT_EQ(terminal.At(0, 0).top, "a15");
    EXPECT_EQ(terminal.At(0, 0).bottom, bright ? "a11" : "a3");
  }
}

TEST_F(CellEncoderTest, ARunOfChangingFramesLeavesTheTerminalShowingTheLastOne) {
  // Whatever the diffs skipped, the terminal must end up as a full redraw of
  // the same picture would leave it: in every colour mode and character
  // set, with words coming and going.
  std::mt19937 random(2004);
  const CellStyle styles[] = {
      {ColorMode::kTrueColor, Charset::kUtf8, true}, {ColorMode::k256, Charset::kUtf8, true},
      {ColorMode::k16, Charset::kUtf8, false},       {ColorMode::k256, Charset::kAscii, true},
      {ColorMode::k16, Charset::kCp866, true},
  };
  for (const CellStyle& style : styles) {
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(style.mode) << " " << static_cast<int>(style.charset));
    Geometry g = FitPicture(37, 11);
    CellEncoder encoder(style);
    encoder.SetGeometry(g);
    ModelTerminal terminal(g.columns, g.rows, style.charset);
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
      std::vector<Words> words;
      if (frame % 3 != 0)
        words.push_back(PictureWords("Щука и ёж", static_cast<int>(random() % 250),
                                     static_cast<int>(random() % 190), 54, 7,
                                     static_cast<uint8_t>(random() % 8)));
      std::string out;
      encoder.Encode(words, out);
      terminal.Apply(out);

      CellEncoder fresh(style);
      fresh.SetGeometry(g);
      std::string full;
      fresh.Encode(words, full);
      ModelTerminal redrawn(g.columns, g.rows, style.charset);
      redrawn.Apply(full);
      ASSERT_TRUE(terminal == redrawn) << "frame " << frame;
    }
  }
}

}  // namespace
