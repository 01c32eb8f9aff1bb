// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/cell_encoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/present/common/fit.h"
#include "platform/present/terminal/sequences.h"

namespace platform::terminal {

namespace {

constexpr const char* kUpperHalfBlock = "\u2580";
constexpr const char* kLowerHalfBlock = "\u2584";
constexpr const char* kFullBlock = "\u2588";

// The six levels of each channel of the xterm colour cube (16-231), and the
// 24 steps of its grey ramp (232-255): 8, 18, ... 238.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
constexpr int kCubeFirst = 16;
constexpr int kGreyFirst = 232;
constexpr int kGreySteps = 24;
constexpr int kGreyBase = 8;
constexpr int kGreyStride = 10;

void AppendInt(int v, std::string& out) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

Geometry FitPicture(int columns, int rows) {
  Geometry g;
  g.columns = std::clamp(columns, 0, kMaxColumns);
  g.rows = std::clamp(rows, 0, kMaxRows);
  // A column and a half row are square.
  scaling::Rect fit = scaling::FitFourByThree(g.columns, 2 * g.rows);
  g.left = fit.x;
  g.top_half_row = fit.y;
  g.picture_columns = fit.w;
  g.picture_half_rows = fit.h;
  return g;
}

Xterm256::Xterm256() {
  for (int i = 0; i < 216; ++i)
    lab_[static_cast<std::size_t>(kCubeFirst + i)] =
        ToLab({static_cast<uint8_t>(kCubeLevels[static_cast<std::size_t>(i / 36)]),
               static_cast<uint8_t>(kCubeLevels[static_cast<std::size_t>(i / 6 % 6)]),
               static_cast<uint8_t>(kCubeLevels[static_cast<std::size_t>(i % 6)])});
  for (int i = 0; i < kGreySteps; ++i) {
    auto v = static_cast<uint8_t>(kGreyBase + kGreyStride * i);
    lab_[static_cast<std::size_t>(kGreyFirst + i)] = ToLab({v, v, v});
  }
}

void Xterm256::SetBaseColors(const std::array<std::array<uint8_t, 3>, 16>& colors, uint16_t known) {
  base_known_ = known;
  for (std::size_t i = 0; i < 16; ++i) lab_[i] = ToLab(colors[i]);
}

Xterm256::Lab Xterm256::ToLab(const std::array<uint8_t, 3>& rgb) {
  auto linear = [](uint8_t v) {
    double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  double r = linear(rgb[0]), g = linear(rgb[1]), b = linear(rgb[2]);
  double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  Lab lab;
  lab.l = static_cast<float>(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s);
  lab.a = static_cast<float>(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s);
  lab.b = static_cast<float>(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
  lab.chroma = std::hypot(lab.a, lab.b);
  return lab;
}

uint8_t Xterm256::Nearest(const std::array<uint8_t, 3>& rgb) const {
  constexpr float kChromaLossWeight = 2.0f;
  constexpr float kHueWeight = 2.0f;
  Lab want = ToLab(rgb);
  auto distance = [&](const Lab& c) {
    float dl = want.l - c.l, da = want.a - c.a, db = want.b - c.b;
    float dc = want.chroma - c.chroma;
    float hue2 = std::max(0.0f, da * da + db * db - dc * dc);
    float chroma_weight = c.chroma < want.chroma ? kChromaLossWeight : 1.0f;
    return dl * dl + chroma_weight * dc * dc + kHueWeight * hue2;
  };
  int best = kCubeFirst;
  float best_distance = distance(lab_[kCubeFirst]);
  // 16-255 first, so that on a tie the fixed colours win over the theme's.
  for (int k = 1; k < 256; ++k) {
    int i = (kCubeFirst + k) % 256;
    if (i < kCubeFirst && !(base_known_ >> i & 1)) continue;
    float d = distance(lab_[static_cast<std::size_t>(i)]);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

uint8_t NearestXterm256(const std::array<uint8_t, 3>& rgb) {
  static const Xterm256 fixed;
  return fixed.Nearest(rgb);
}

void CellEncoder::SetBaseColors(const std::array<std::array<uint8_t, 3>, 16>& colors,
                                uint16_t known) {
  xterm_.SetBaseColors(colors, known);
  palette_known_ = false;
}

void CellEncoder::SetGeometry(const Geometry& g) {
  geometry_ = g;
  source_x_.resize(static_cast<std::size_t>(g.picture_columns));
  for (int x = 0; x < g.picture_columns; ++x)
    source_x_[static_cast<std::size_t>(x)] =
        (2 * x + 1) * vga::kScreenWidth / (2 * g.picture_columns);
  source_y_.resize(static_cast<std::size_t>(g.picture_half_rows));
  for (int y = 0; y < g.picture_half_rows; ++y)
    source_y_[static_cast<std::size_t>(y)] =
        (2 * y + 1) * vga::kScreenHeight / (2 * g.picture_half_rows);
  shadow_.assign(static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows), Cell{});
  Invalidate();
}

void CellEncoder::Invalidate() {
  std::fill(shadow_.begin(), shadow_.end(), Cell{});
  cursor_column_ = cursor_row_ = -1;
  fg_ = bg_ = kUnknown;
}

void CellEncoder::UpdatePalette() {
  const auto& dac = vga::Dac();
  if (palette_known_ && dac == palette_dac_) return;
  palette_dac_ = dac;
  palette_known_ = true;
  for (int i = 0; i < 256; ++i) {
    std::array<uint8_t, 3> c = vga::DacRgb8(static_cast<uint8_t>(i));
    palette_[static_cast<std::size_t>(i)] = mode_ == ColorMode::kTrueColor
                                                ? (Color{c[0]} << 16) | (Color{c[1]} << 8) | c[2]
                                                : xterm_.Nearest(c);
  }
  black_ = mode_ == ColorMode::kTrueColor ? 0 : xterm_.Nearest({0, 0, 0});
}

void CellEncoder::AppendColor(bool foreground, Color c, std::string& out) const {
  out += foreground ? "38;" : "48;";
  if (mode_ == ColorMode::kTrueColor) {
    out += "2;";
    AppendInt(static_cast<int>(c >> 16), out);
    out += ';';
    AppendInt(static_cast<int>((c >> 8) & 0xFF), out);
    out += ';';
    AppendInt(static_cast<int>(c & 0xFF), out);
  } else {
    out += "5;";
    AppendInt(static_cast<int>(c), out);
  }
}

void CellEncoder::MoveTo(int column, int row, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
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

void CellEncoder::Put(const Cell& cell, std::string& out) {
  // Each cell can be drawn as an upper half block, a lower one with the
  // colours swapped, or (one colour) a space or a full block: take the
  // form that needs the fewest colour changes.
  Color fg, bg;
  const char* glyph;
  if (cell.top == cell.bottom) {
    if (bg_ == cell.top || fg_ != cell.top) {
      fg = fg_;
      bg = cell.top;
      glyph = " ";
    } else {
      fg = cell.top;
      bg = bg_;
      glyph = kFullBlock;
    }
  } else {
    int upper_changes = (fg_ != cell.top) + (bg_ != cell.bottom);
    int lower_changes = (fg_ != cell.bottom) + (bg_ != cell.top);
    bool lower = lower_changes < upper_changes;
    fg = lower ? cell.bottom : cell.top;
    bg = lower ? cell.top : cell.bottom;
    glyph = lower ? kLowerHalfBlock : kUpperHalfBlock;
  }
  if (fg != fg_ || bg != bg_) {
    out += seq::kControlSequenceIntroducer;
    if (fg != fg_) AppendColor(true, fg, out);
    if (fg != fg_ && bg != bg_) out += ';';
    if (bg != bg_) AppendColor(false, bg, out);
    out += 'm';
    fg_ = fg;
    bg_ = bg;
  }
  out += glyph;
  // After the last column the cursor waits to wrap: where it then stands
  // differs between terminals, so the next cell is reached by position.
  if (++cursor_column_ >= geometry_.columns) cursor_column_ = cursor_row_ = -1;
}

void CellEncoder::Encode(std::string& out) {
  UpdatePalette();
  const uint8_t* video = vga::VideoMemory();
  const Geometry& g = geometry_;
  std::size_t frame_start = out.size();
  out += seq::kBeginSynchronizedUpdate;
  if (fg_ == kUnknown && bg_ == kUnknown) out += seq::kResetAttributes;
  auto pixel = [&](int column, int half_row) -> Color {
    int x = column - g.left;
    int y = half_row - g.top_half_row;
    if (x < 0 || x >= g.picture_columns || y < 0 || y >= g.picture_half_rows) return black_;
    int offset = source_y_[static_cast<std::size_t>(y)] * vga::kScreenWidth +
                 source_x_[static_cast<std::size_t>(x)];
    return palette_[video[offset]];
  };
  bool changed = false;
  for (int row = 0; row < g.rows; ++row)
    for (int column = 0; column < g.columns; ++column) {
      Cell cell{pixel(column, 2 * row), pixel(column, 2 * row + 1)};
      Cell& shown = shadow_[static_cast<std::size_t>(row * g.columns + column)];
      if (cell == shown) continue;
      MoveTo(column, row, out);
      Put(cell, out);
      shown = cell;
      changed = true;
    }
  if (!changed) {
    out.resize(frame_start);
    return;
  }
  out += seq::kEndSynchronizedUpdate;
}

}  // namespace platform::terminal
