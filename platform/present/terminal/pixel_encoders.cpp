// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/terminal/pixel_encoders.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/present/common/fit.h"
#include "platform/present/terminal/cell_encoder.h"
#include "platform/present/terminal/sequences.h"

namespace platform::terminal {

namespace {

constexpr int kBandHeight = 6;
// Base64 bytes per kitty chunk (the protocol's limit is 4096).
constexpr std::size_t kKittyChunk = 4096;

void AppendInt(int v, std::string& out) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void MoveTo(int column, int row, std::string& out) {
  out += seq::kControlSequenceIntroducer;
  AppendInt(row + 1, out);
  out += ';';
  AppendInt(column + 1, out);
  out += 'H';
}

// A sixel character repeated n times.
void AppendRun(char c, int n, std::string& out) {
  if (n > 3) {
    out += '!';
    AppendInt(n, out);
    out += c;
  } else {
    out.append(static_cast<std::size_t>(n), c);
  }
}

void AppendBase64(const uint8_t* data, std::size_t n, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[v >> 12 & 63];
    out += kDigits[v >> 6 & 63];
    out += kDigits[v & 63];
  }
  if (i < n) {
    uint32_t v = uint32_t{data[i]} << 16 | (i + 1 < n ? uint32_t{data[i + 1]} << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < n ? kDigits[v >> 6 & 63] : '=';
    out += '=';
  }
}

// The picture's cells, centred on a terminal of columns x usable_rows.
void Centre(PixelGeometry& g, int usable_rows) {
  g.left = std::max(0, (g.columns - g.box_columns) / 2);
  g.top = std::max(0, (usable_rows - g.box_rows) / 2);
}

// The terminal's sizes as reported, within the caps.
PixelGeometry Capped(int columns, int rows, int cell_width, int cell_height) {
  return PixelGeometry{std::clamp(columns, 0, kMaxColumns), std::clamp(rows, 0, kMaxRows),
                       std::clamp(cell_width, 1, kMaxCellPixels),
                       std::clamp(cell_height, 1, kMaxCellPixels)};
}

}  // namespace

PixelGeometry FitSixel(int columns, int rows, int cell_width, int cell_height) {
  PixelGeometry g = Capped(columns, rows, cell_width, cell_height);
  int usable_rows = std::max(g.rows - 1, 0);
  // In blocks of 4 x 3 pixels, so that the picture is 4:3 to the pixel.
  constexpr int kBlockWidth = 4, kBlockHeight = 3;
  scaling::Rect blocks = scaling::FitFourByThree(
      std::min(g.columns * g.cell_width, kMaxPictureWidth) / kBlockWidth,
      std::min(usable_rows * g.cell_height, kMaxPictureHeight) / kBlockHeight, kBlockWidth,
      kBlockHeight);
  g.width = blocks.w * kBlockWidth;
  g.height = blocks.h * kBlockHeight;
  g.box_columns = (g.width + g.cell_width - 1) / g.cell_width;
  g.box_rows = (g.height + g.cell_height - 1) / g.cell_height;
  Centre(g, usable_rows);
  return g;
}

PixelGeometry FitKitty(int columns, int rows, int cell_width, int cell_height) {
  PixelGeometry g = Capped(columns, rows, cell_width, cell_height);
  scaling::Rect fit = scaling::FitFourByThree(g.columns, g.rows, g.cell_width, g.cell_height);
  g.left = fit.x;
  g.top = fit.y;
  g.box_columns = fit.w;
  g.box_rows = fit.h;
  g.width = g.box_columns * g.cell_width;
  g.height = g.box_rows * g.cell_height;
  return g;
}

void SixelEncoder::SetGeometry(const PixelGeometry& g) {
  geometry_ = g;
  source_y_.resize(static_cast<std::size_t>(g.height));
  for (int y = 0; y < g.height; ++y)
    source_y_[static_cast<std::size_t>(y)] = y * vga::kScreenHeight / g.height;
  // Pixel column x shows screen column x * 320 / width: column sx covers
  // the pixel columns from ceil(sx * width / 320).
  start_x_.resize(vga::kScreenWidth + 1);
  for (int sx = 0; sx <= vga::kScreenWidth; ++sx)
    start_x_[static_cast<std::size_t>(sx)] =
        (sx * g.width + vga::kScreenWidth - 1) / vga::kScreenWidth;
  Invalidate();
}

void SixelEncoder::Encode(std::string& out) {
  const PixelGeometry& g = geometry_;
  if (g.width == 0) return;
  const uint8_t* video = vga::VideoMemory();
  const auto& dac = vga::Dac();
  // Which screen rows show something else now: changed pixels, or pixels
  // whose DAC entry changed.
  std::array<bool, 256> recoloured{};
  if (shown_valid_)
    for (int i = 0; i < 256; ++i)
      recoloured[static_cast<std::size_t>(i)] =
          std::memcmp(&dac[static_cast<std::size_t>(3 * i)],
                      &shown_dac_[static_cast<std::size_t>(3 * i)], 3) != 0;
  std::array<bool, vga::kScreenHeight> dirty{};
  bool any = false;
  for (int y = 0; y < vga::kScreenHeight; ++y) {
    const uint8_t* row = video + y * vga::kScreenWidth;
    bool d = !shown_valid_ ||
             std::memcmp(row, &shown_video_[static_cast<std::size_t>(y * vga::kScreenWidth)],
                         vga::kScreenWidth) != 0;
    for (int x = 0; !d && x < vga::kScreenWidth; ++x) d = recoloured[row[x]];
    dirty[static_cast<std::size_t>(y)] = d;
    any = any || d;
  }
  if (!any) return;
  std::memcpy(shown_video_.data(), video, shown_video_.size());
  shown_dac_ = dac;
  shown_valid_ = true;

  out += seq::kBeginSynchronizedUpdate;
  // Runs of cell rows with a changed pixel row, each one image.
  int run_start = -1;
  for (int cell_row = 0; cell_row <= g.box_rows; ++cell_row) {
    bool changed = false;
    if (cell_row < g.box_rows)
      for (int y = cell_row * g.cell_height;
           !changed && y < std::min((cell_row + 1) * g.cell_height, g.height); ++y)
        changed = dirty[static_cast<std::size_t>(source_y_[static_cast<std::size_t>(y)])];
    if (changed && run_start < 0) run_start = cell_row;
    if (!changed && run_start >= 0) {
      MoveTo(g.left, g.top + run_start, out);
      EncodeRows(run_start * g.cell_height, std::min(cell_row * g.cell_height, g.height), out);
      run_start = -1;
    }
  }
  out += seq::kEndSynchronizedUpdate;
}

void SixelEncoder::EncodeRows(int y0, int y1, std::string& out) {
  // DCS q with P2 = 1: bits left 0 leave what is there, so a last band cut
  // short draws only its own rows. The raster attributes give the size.
  out += "\x1bP0;1;0q\"1;1;";
  AppendInt(geometry_.width, out);
  out += ';';
  AppendInt(y1 - y0, out);
  AppendColorRegisters(y0, y1, out);
  in_band_.fill(-1);
  for (int band = y0; band < y1; band += kBandHeight) {
    CollectBand(band, std::min(band + kBandHeight, y1));
    AppendBand(out);
    if (band + kBandHeight < y1) out += '-';
  }
  out += seq::kStringTerminator;
}

void SixelEncoder::AppendColorRegisters(int y0, int y1, std::string& out) const {
  const uint8_t* video = vga::VideoMemory();
  const auto& dac = vga::Dac();
  // The colours these rows use, as percentages of full intensity.
  std::array<bool, 256> used{};
  int last_source_row = -1;
  for (int y = y0; y < y1; ++y) {
    int sy = source_y_[static_cast<std::size_t>(y)];
    if (sy == last_source_row) continue;
    last_source_row = sy;
    for (int x = 0; x < vga::kScreenWidth; ++x) used[video[sy * vga::kScreenWidth + x]] = true;
  }
  for (int c = 0; c < 256; ++c) {
    if (!used[static_cast<std::size_t>(c)]) continue;
    out += '#';
    AppendInt(c, out);
    out += ";2";
    for (int k = 0; k < 3; ++k) {
      out += ';';
      AppendInt((dac[static_cast<std::size_t>(3 * c + k)] * 100 + 31) / 63, out);
    }
  }
}

void SixelEncoder::CollectBand(int band, int end) {
  const uint8_t* video = vga::VideoMemory();
  // For each colour of the band: its six bits in each screen column, and
  // the first and last column it is in.
  colours_.clear();
  for (int k = 0; band + k < end; ++k) {
    const uint8_t* row = video + source_y_[static_cast<std::size_t>(band + k)] * vga::kScreenWidth;
    auto bit = static_cast<uint8_t>(1 << k);
    for (int x = 0; x < vga::kScreenWidth; ++x) {
      uint8_t c = row[x];
      auto& bits = bits_[c];
      if (in_band_[c] != band) {
        in_band_[c] = band;
        colours_.push_back(c);
        bits.fill(0);
        first_[c] = x;
        last_[c] = x;
      }
      bits[static_cast<std::size_t>(x)] |= bit;
      first_[c] = std::min(first_[c], x);
      last_[c] = std::max(last_[c], x);
    }
  }
}

void SixelEncoder::AppendBand(std::string& out) {
  // Colours whose spans do not overlap share one pass over the band, left to
  // right; each further pass starts again at the left ($).
  std::sort(colours_.begin(), colours_.end(),
            [&](uint8_t a, uint8_t b) { return first_[a] < first_[b]; });
  std::size_t left = colours_.size();
  std::array<bool, 256> taken{};
  bool first_pass = true;
  while (left > 0) {
    if (!first_pass) out += '$';
    first_pass = false;
    int at = 0;  // the pass's pixel column
    for (uint8_t c : colours_) {
      if (taken[c]) continue;
      int begin = start_x_[static_cast<std::size_t>(first_[c])];
      if (begin < at) continue;
      out += '#';
      AppendInt(c, out);
      AppendRun('?', begin - at, out);
      AppendColourRun(c, out);
      at = start_x_[static_cast<std::size_t>(last_[c] + 1)];
      taken[c] = true;
      --left;
    }
  }
}

void SixelEncoder::AppendColourRun(uint8_t c, std::string& out) const {
  // Colour c's sixels from its first column to its last, each screen column
  // as wide as it is shown, repeats run-length coded.
  const auto& bits = bits_[c];
  char run_char = 0;
  int run_length = 0;
  for (int x = first_[c]; x <= last_[c]; ++x) {
    char ch = static_cast<char>(63 + bits[static_cast<std::size_t>(x)]);
    int width = start_x_[static_cast<std::size_t>(x + 1)] - start_x_[static_cast<std::size_t>(x)];
    if (ch != run_char && run_length > 0) {
      AppendRun(run_char, run_length, out);
      run_length = 0;
    }
    run_char = ch;
    run_length += width;
  }
  AppendRun(run_char, run_length, out);
}

void KittyEncoder::SetGeometry(const PixelGeometry& g) {
  geometry_ = g;
  Invalidate();
}

void KittyEncoder::Encode(std::string& out) {
  const PixelGeometry& g = geometry_;
  if (g.box_columns == 0) return;
  const uint8_t* video = vga::VideoMemory();
  const auto& dac = vga::Dac();
  if (shown_valid_ && dac == shown_dac_ &&
      std::memcmp(video, shown_video_.data(), shown_video_.size()) == 0)
    return;
  std::memcpy(shown_video_.data(), video, shown_video_.size());
  shown_dac_ = dac;
  shown_valid_ = true;

  std::array<std::array<uint8_t, 3>, 256> colours;
  for (int i = 0; i < 256; ++i)
    colours[static_cast<std::size_t>(i)] = vga::DacRgb8(static_cast<uint8_t>(i));
  rgb_.resize(3 * vga::kVisibleBytes);
  for (int i = 0; i < vga::kVisibleBytes; ++i)
    std::memcpy(&rgb_[static_cast<std::size_t>(3 * i)], colours[video[i]].data(), 3);
  uLongf size = compressBound(static_cast<uLong>(rgb_.size()));
  compressed_.resize(size);
  if (compress2(compressed_.data(), &size, rgb_.data(), static_cast<uLong>(rgb_.size()),
                Z_BEST_SPEED) != Z_OK)
    return;

  std::string payload;
  AppendBase64(compressed_.data(), size, payload);
  out += seq::kBeginSynchronizedUpdate;
  MoveTo(g.left, g.top, out);
  for (std::size_t at = 0; at < payload.size(); at += kKittyChunk) {
    bool more = at + kKittyChunk < payload.size();
    if (at == 0) {
      // Image 1, placement 1: each frame replaces the last in place. The
      // cursor stays (C=1); no answers (q=2).
      out += "\x1b_Ga=T,f=24,s=320,v=200,o=z,i=1,p=1,q=2,C=1,c=";
      AppendInt(g.box_columns, out);
      out += ",r=";
      AppendInt(g.box_rows, out);
      out += ",m=";
    } else {
      out += "\x1b_Gm=";
    }
    out += more ? '1' : '0';
    out += ';';
    out.append(payload, at, std::min(kKittyChunk, payload.size() - at));
    out += seq::kStringTerminator;
  }
  out += seq::kEndSynchronizedUpdate;
}

}  // namespace platform::terminal
