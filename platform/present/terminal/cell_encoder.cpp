// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/cell_encoder.h"

#include <algorithm>
#include <charconv>

#include "platform/present/common/fit.h"
#include "platform/present/terminal/sequences.h"

namespace platform::terminal {

namespace {

// Turns the machine's video memory and DAC into terminal output, frame by frame. Encode brings the
// palette up to date, lays out the words, then walks the cells row by row and compares each with
// the shadow; a cell that differs goes through MoveTo and Put, which leave out cursor moves and
// colours the terminal already has. The remembered cursor, colours and shadow hold while nothing
// else writes to the terminal; after that, Invalidate must come before the next Encode. Until
// SetGeometry is called there are no cells to draw.
constexpr char32_t kUpperHalfBlock = U'\u2580';
constexpr char32_t kLowerHalfBlock = U'\u2584';
constexpr char32_t kFullBlock = U'\u2588';
constexpr char32_t kSpace = U' ';

void AppendInt(int v, std::string& out) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// a / b rounded down, for any sign of a (b > 0).
int FloorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

Geometry FitPicture(int columns, int rows, int cell_width, int cell_height) {
  Geometry g;
  // A negative size becomes 0. The upper limits also keep products such as row * columns well
  // inside an int.
  g.columns = std::clamp(columns, 0, kMaxColumns);
  g.rows = std::clamp(rows, 0, kMaxRows);
  // A half row is cell_width x cell_height / 2 pixels.
  scaling::Rect fit = scaling::FitFourByThree(g.columns, 2 * g.rows, 2 * std::max(cell_width, 1),
                                              std::max(cell_height, 1));
  g.left = fit.x;
  g.top_half_row = fit.y;
  g.picture_columns = fit.w;
  g.picture_half_rows = fit.h;
  return g;
}

CellEncoder::CellEncoder(const CellStyle& style)
    : style_(style),
      matcher_(style.mode == ColorMode::k16 ? ColorMatcher::Sixteen() : ColorMatcher::Xterm256()) {}

void CellEncoder::SetBaseColors(const std::array<Rgb, 16>& colors, uint16_t known) {
  matcher_.SetBaseColors(colors, known);
  // The palette was matched against the old base colours, so the next Encode must build it again
  // even if the DAC has not changed.
  palette_known_ = false;
}

void CellEncoder::SetGeometry(const Geometry& g) {
  geometry_ = g;
  source_x_.resize(static_cast<std::size_t>(g.picture_columns));
  // Samples the source at the middle of each picture column: with 4 columns these are 1/8, 3/8,
  // 5/8 and 7/8 of the screen's width. The result stays below the screen's width, so PixelColor
  // needs no check on it.
  for (int x = 0; x < g.picture_columns; ++x)
    source_x_[static_cast<std::size_t>(x)] =
        (2 * x + 1) * vga::kScreenWidth / (2 * g.picture_columns);
  source_y_.resize(static_cast<std::size_t>(g.picture_half_rows));
  for (int y = 0; y < g.picture_half_rows; ++y)
    source_y_[static_cast<std::size_t>(y)] =
        (2 * y + 1) * vga::kScreenHeight / (2 * g.picture_half_rows);
  std::size_t cells = static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows);
  shadow_.assign(cells, Cell{});
  words_at_.assign(cells, -1);
  Invalidate();
}

void CellEncoder::Invalidate() {
  std::fill(shadow_.begin(), shadow_.end(), Cell{});
  cursor_column_ = cursor_row_ = -1;
  fg_ = bg_ = kUnknown;
}

void CellEncoder::UpdatePalette() {
  const auto& dac = vga::Dac();
  // Matching 256 colours is done again only when the DAC differs from the copy kept here.
  if (palette_known_ && dac == palette_dac_) return;
  palette_dac_ = dac;
  palette_known_ = true;
  for (int i = 0; i < 256; ++i) {
    Rgb c = vga::DacRgb8(static_cast<uint8_t>(i));
    palette_[static_cast<std::size_t>(i)] = style_.mode == ColorMode::kTrueColor
                                                ? (Color{c[0]} << 16) | (Color{c[1]} << 8) | c[2]
                                                : matcher_.Nearest(c);
  }
  black_ = style_.mode == ColorMode::kTrueColor ? 0 : matcher_.Nearest({0, 0, 0});
}

CellEncoder::Color CellEncoder::PixelColor(int column, int half_row) const {
  const Geometry& g = geometry_;
  int x = column - g.left;
  int y = half_row - g.top_half_row;
  if (x < 0 || x >= g.picture_columns || y < 0 || y >= g.picture_half_rows) return black_;
  int sx = source_x_[static_cast<std::size_t>(x)];
  int sy = source_y_[static_cast<std::size_t>(y)];
  uint8_t index = vga::VideoMemory()[sy * vga::kScreenWidth + sx];
  // The first placed box that holds the pixel decides; the test is made in source pixels, not in
  // cells.
  for (const PlacedWords& p : placed_)
    if (index == p.color && sx >= p.box.x && sx < p.box.x + p.box.w && sy >= p.box.y &&
        sy < p.box.y + p.box.h) {
      index = p.paper;
      break;
    }
  return palette_[index];
}

void CellEncoder::PlaceWords(const std::vector<Words>& words) {
  const Geometry& g = geometry_;
  // words_at_ holds indexes into placed_, so both are emptied together.
  placed_.clear();
  std::fill(words_at_.begin(), words_at_.end(), -1);
  if (g.picture_columns == 0 || g.picture_half_rows == 0) return;
  const uint8_t* video = vga::VideoMemory();
  for (const Words& w : words) {
    if (w.place != WordsPlace::kPicture || w.box.w <= 0 || w.box.h <= 0) continue;
    PlacedWords p;
    p.box = w.box;
    p.color = w.color;
    // The count of cells is taken after this, as a substitution can lengthen the text: in ASCII
    // one U+2116 becomes the two characters "No".
    p.characters = Showable(DecodeUtf8(w.utf8), style_.charset);
    int n = static_cast<int>(p.characters.size());
    if (n == 0) continue;
    // The colour most around them: their box's commonest other colour.
    std::array<int, 256> count{};
    for (int y = w.box.y; y < w.box.y + w.box.h && y < vga::kScreenHeight; ++y)
      for (int x = w.box.x; x < w.box.x + w.box.w && x < vga::kScreenWidth; ++x)
        ++count[video[y * vga::kScreenWidth + x]];
    // Left in, the words' own colour could win and make them invisible on their paper.
    count[w.color] = 0;
    p.paper = static_cast<uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
    // Nothing but the words' own colour was found in the box, so any different index will do as
    // paper.
    if (count[p.paper] == 0) p.paper = w.color == 0 ? 255 : 0;
    // The row through their middle; centred on their box, within the
    // terminal's width.
    int middle_half_row =
        g.top_half_row + (2 * w.box.y + w.box.h) * g.picture_half_rows / (2 * vga::kScreenHeight);
    p.row = std::clamp(middle_half_row / 2, 0, g.rows - 1);
    // The left edge is rounded down and the right edge up, so the span takes in each column that
    // the box touches.
    int from = g.left + w.box.x * g.picture_columns / vga::kScreenWidth;
    int to = g.left +
             ((w.box.x + w.box.w) * g.picture_columns + vga::kScreenWidth - 1) / vga::kScreenWidth;
    // Words wider than their box start to the left of it. With from 10, to 15 and n 8,
    // FloorDiv(-3, 2) is -2 and they start at column 8; plain division would give -1. The clamp
    // then keeps them on the row, at column 0 if they are too long for it.
    p.column = std::clamp(from + FloorDiv(to - from - n, 2), 0, std::max(g.columns - n, 0));
    if (n > g.columns) {
      // The maximum is kept over all frames; no later frame lowers it.
      longest_cut_ = std::max(longest_cut_, n);
      p.characters.resize(static_cast<std::size_t>(g.columns));
    }
    // This is the index that push_back will give these words. Where two words share a cell, the
    // later one takes it.
    int index = static_cast<int>(placed_.size());
    for (std::size_t k = 0; k < p.characters.size(); ++k)
      words_at_[static_cast<std::size_t>(p.row * g.columns + p.column) + k] = index;
    placed_.push_back(std::move(p));
  }
}

void CellEncoder::AppendColor(bool foreground, Color c, std::string& out) const {
  switch (style_.mode) {
    case ColorMode::kTrueColor:
      out += foreground ? "38;2;" : "48;2;";
      AppendInt(static_cast<int>(c >> 16), out);
      out += ';';
      AppendInt(static_cast<int>((c >> 8) & 0xFF), out);
      out += ';';
      AppendInt(static_cast<int>(c & 0xFF), out);
      return;
    case ColorMode::k256:
      out += foreground ? "38;5;" : "48;5;";
      AppendInt(static_cast<int>(c), out);
      return;
    case ColorMode::k16:
      // Colours 0-7 and 8-15 have separate SGR ranges: colour 12 is 94 as a foreground and 104 as
      // a background.
      AppendInt(
          static_cast<int>(c < 8 ? (foreground ? 30 : 40) + c : (foreground ? 90 : 100) + c - 8),
          out);
      return;
  }
}

void CellEncoder::MoveTo(int column, int row, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  // Moving right on the same row is sent as a relative step, with the count left out when it is 1:
  // from column 5 to 9 is "4C". Other moves use the absolute position, which counts from 1.
  if (row == cursor_row_ && cursor_column_ >= 0 && column > cursor_column_) {
    out += seq::kControlSequenceIntroducer;
    if (column - cursor_column_ > 1) AppendInt(column - cursor_column_, out);
    out += 'C';
  } else {
    out += seq::kControlSequenceIntroducer;
    AppendInt(row + 1, out);
    out += ';';
    AppendInt(column + 1, out);
    out += 'H';
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

void CellEncoder::SetColors(Color fg, Color bg, std::string& out) {
  if (fg == fg_ && bg == bg_) return;
  out += seq::kControlSequenceIntroducer;
  // Both changes share one sequence. After Invalidate the kept colours are kUnknown, which equals
  // no real colour, so a colour asked for is sent.
  if (fg != fg_) AppendColor(true, fg, out);
  if (fg != fg_ && bg != bg_) out += ';';
  if (bg != bg_) AppendColor(false, bg, out);
  out += 'm';
  fg_ = fg;
  bg_ = bg;
}

void CellEncoder::Put(const Cell& cell, std::string& out) {
  if (cell.character == 0) {
    PutPicture(cell, out);
  } else {
    bool dark_only = style_.mode == ColorMode::k16 && !style_.bright_backgrounds;
    // A bright background the terminal lacks becomes its dark counterpart, 12 becoming 4.
    SetColors(cell.top, dark_only && cell.bottom >= 8 ? cell.bottom - 8 : cell.bottom, out);
    AppendCharacter(cell.character, style_.charset, out);
  }
  // After the last column the cursor waits to wrap: where it then stands
  // differs between terminals, so the next cell is reached by position.
  if (++cursor_column_ >= geometry_.columns) cursor_column_ = cursor_row_ = -1;
}

void CellEncoder::PutPicture(const Cell& cell, std::string& out) {
  // Each cell can be drawn as an upper half block, a lower one with the
  // colours swapped, or (one colour) a space or a full block: take the
  // form that needs the fewest colour changes, among those whose
  // background the terminal has.
  bool dark_only = style_.mode == ColorMode::k16 && !style_.bright_backgrounds;
  auto background_ok = [&](Color c) { return !dark_only || c < 8; };
  bool blocks = HasBlocks(style_.charset);
  // Starting from the current colours means that a colour the chosen glyph does not show is left
  // alone and costs nothing.
  Color fg = fg_, bg = bg_;
  char32_t glyph = kSpace;
  if (cell.top == cell.bottom || !blocks) {
    Color c = cell.top;
    // A space needs the right background, a full block the right foreground. The block is taken
    // when the foreground is already c and the background is not, or when c cannot be a
    // background; without blocks the space is the one form left.
    if (!blocks || (background_ok(c) && (bg_ == c || fg_ != c))) {
      bg = background_ok(c) ? c : c - 8;
    } else {
      fg = c;
      glyph = kFullBlock;
    }
  } else {
    // With foreground 4 and background 1, a cell of 1 over 4 costs two changes as an upper block
    // and none as a lower one. A tie goes to the upper block.
    int upper_changes = (fg_ != cell.top) + (bg_ != cell.bottom);
    int lower_changes = (fg_ != cell.bottom) + (bg_ != cell.top);
    bool lower =
        background_ok(cell.top) && (!background_ok(cell.bottom) || lower_changes < upper_changes);
    fg = lower ? cell.bottom : cell.top;
    bg = lower ? cell.top : cell.bottom;
    // This happens only when both colours are bright: 12 over 10 is drawn as foreground 12 on
    // background 2.
    if (!background_ok(bg)) bg -= 8;
    glyph = lower ? kLowerHalfBlock : kUpperHalfBlock;
  }
  SetColors(fg, bg, out);
  AppendCharacter(glyph, style_.charset, out);
}

void CellEncoder::Encode(const std::vector<Words>& words, std::string& out) {
  UpdatePalette();
  PlaceWords(words);
  const Geometry& g = geometry_;
  bool blocks = HasBlocks(style_.charset);
  std::size_t frame_start = out.size();
  out += seq::kBeginSynchronizedUpdate;
  // Attributes such as bold or reverse may be left over from other output, and SetColors would not
  // clear them.
  if (fg_ == kUnknown && bg_ == kUnknown) out += seq::kResetAttributes;
  bool changed = false;
  for (int row = 0; row < g.rows; ++row)
    for (int column = 0; column < g.columns; ++column) {
      std::size_t at = static_cast<std::size_t>(row * g.columns + column);
      Cell cell;
      if (int w = words_at_[at]; w >= 0) {
        const PlacedWords& p = placed_[static_cast<std::size_t>(w)];
        cell = {palette_[p.color], palette_[p.paper],
                p.characters[static_cast<std::size_t>(column - p.column)]};
      } else {
        cell.top = PixelColor(column, 2 * row);
        cell.bottom = blocks ? PixelColor(column, 2 * row + 1) : cell.top;
      }
      Cell& shown = shadow_[at];
      if (cell == shown) continue;
      MoveTo(column, row, out);
      Put(cell, out);
      // The shadow keeps the colours asked for, not the darker ones Put may have sent; otherwise
      // such a cell would differ again on every frame.
      shown = cell;
      changed = true;
    }
  if (!changed) {
    // Takes back the opening sequences, leaving what the caller already had in out.
    out.resize(frame_start);
    return;
  }
  out += seq::kEndSynchronizedUpdate;
}

}  // namespace platform::terminal
