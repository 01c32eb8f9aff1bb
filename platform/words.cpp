// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/words.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/presenter.h"
#include "platform/vga.h"

namespace platform::words {

namespace {

// Words as the machine drew them, with the pixels or cells that show them.
struct Tracked {
  Words words;
  // Picture: the visible offsets of the character cells' pixels, the ink
  // (glyph bit set) and the paper (the rest), and where the first cell
  // starts. Text screen: the cell indices, in order.
  std::vector<uint16_t> ink;
  std::vector<uint16_t> paper;
  uint16_t start = 0;
  // The order of drawing, for which of two overlapping texts is newer.
  uint64_t drawn = 0;
};

// A program that draws on and on without letting time pass keeps only its
// latest drawings for the next frame.
constexpr std::size_t kMaxDrawnBetweenFrames = 1024;

std::vector<Tracked> g_shown;  // there at the last frame, oldest first
std::vector<Tracked> g_drawn;  // drawn since the last frame, in order
std::vector<Words> g_on_screen;
uint32_t g_next_id = 1;
uint64_t g_next_drawn = 1;
// Per visible pixel, while a frame is looked at: the newest of the texts
// drawn since the last frame that show, whose cells cover it (0 for none).
std::array<uint64_t, vga::kVisibleBytes> g_cover{};

bool IsBlank(uint8_t code) {
  return code == ' ' || code == 0 || code == 255;
}

bool Alike(const uint8_t* a, const uint8_t* b) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int{a[c]} - int{b[c]}) > kAlikeLevels) return false;
  return true;
}

// Whether the words' own pixels or cells still show them (the cover by
// newer texts is looked at separately).
bool StillShows(const Tracked& t) {
  if (t.words.place == WordsPlace::kTextScreen) {
    if (vga::BiosQueryMode() != vga::kModeText) return false;
    const vga::TextScreen& screen = vga::TextScreenState();
    for (std::size_t i = 0; i < t.ink.size(); ++i)
      if (screen.cells[t.ink[i]].code != t.words.text.chars[i]) return false;
    return true;
  }
  if (vga::BiosQueryMode() != vga::kModeGraphics) return false;
  const uint8_t* memory = vga::VideoMemory();
  const uint8_t* dac = vga::Dac().data();
  const uint8_t* ink = dac + std::size_t{t.words.color} * 3;
  const std::size_t allowed = (t.ink.size() - 1) / kDamagedShareDenominator;
  std::size_t damaged = 0;
  for (uint16_t offset : t.ink)
    if (!Alike(dac + std::size_t{memory[offset]} * 3, ink) && ++damaged > allowed) return false;
  for (uint16_t offset : t.paper)
    if (Alike(dac + std::size_t{memory[offset]} * 3, ink) && ++damaged > allowed) return false;
  return true;
}

// The same words drawn again: same characters, place, colour, start and
// pixels.
bool SameDrawing(const Tracked& a, const Tracked& b) {
  return a.words.place == b.words.place && a.words.text == b.words.text &&
         a.words.color == b.words.color && a.start == b.start && a.ink == b.ink &&
         a.paper == b.paper;
}

template <typename Each>
void ForEachCellPixel(const Tracked& t, Each each) {
  for (uint16_t offset : t.ink) each(offset);
  for (uint16_t offset : t.paper) each(offset);
}

// Whether a text drawn after drawing number newer_than covers t's cells.
bool CoveredBy(const Tracked& t, uint64_t newer_than) {
  if (t.words.place != WordsPlace::kPicture) return false;
  bool covered = false;
  ForEachCellPixel(t, [&](uint16_t offset) { covered |= g_cover[offset] > newer_than; });
  return covered;
}

void Remember(Tracked t) {
  // The very same drawing made twice between two frames is one.
  std::erase_if(g_drawn, [&t](const Tracked& d) { return SameDrawing(d, t); });
  t.drawn = g_next_drawn++;
  g_drawn.push_back(std::move(t));
  if (g_drawn.size() > kMaxDrawnBetweenFrames) g_drawn.erase(g_drawn.begin());
}

WordsBox BoxOf(const Tracked& t) {
  int x0 = vga::kScreenWidth, y0 = vga::kScreenHeight, x1 = -1, y1 = -1;
  ForEachCellPixel(t, [&](uint16_t offset) {
    int x = offset % vga::kScreenWidth, y = offset / vga::kScreenWidth;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  });
  return {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1 - x0 + 1),
          static_cast<int16_t>(y1 - y0 + 1)};
}

}  // namespace

const std::vector<Words>& OnScreen() {
  return g_on_screen;
}

void TextDrawn(const DrawnText& drawn) {
  if (vga::BiosQueryMode() != vga::kModeGraphics) return;
  Tracked t;
  t.words.place = WordsPlace::kPicture;
  t.words.text = drawn.text;
  t.words.color = drawn.fore;
  t.start = drawn.start;
  for (int i = 0; i < drawn.text.length; ++i) {
    const uint8_t(&rows)[8] = drawn.glyphs[drawn.text.chars[static_cast<std::size_t>(i)]];
    const auto cell = static_cast<uint16_t>(drawn.start + i * drawn.advance);
    for (int r = 0; r < drawn.cell_height; ++r)
      for (int k = 0; k < drawn.cell_width; ++k) {
        const auto offset = static_cast<uint16_t>(cell + r * vga::kScreenWidth + k);
        if (offset >= vga::kVisibleBytes) continue;
        const bool set = (rows[r] & (0x80 >> k)) != 0;
        (set ? t.ink : t.paper).push_back(offset);
      }
  }
  if (t.ink.empty()) return;
  t.words.box = BoxOf(t);
  Remember(std::move(t));
}

void LineWritten(const Text& line, int first_cell, uint8_t attribute) {
  const int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
  if (foreground == background) return;
  if (std::all_of(line.chars.begin(), line.chars.begin() + line.length, IsBlank)) return;
  Tracked t;
  t.words.place = WordsPlace::kTextScreen;
  t.words.text = line;
  t.words.color = static_cast<uint8_t>(foreground);
  constexpr int kCells = vga::kTextColumns * vga::kTextRows;
  for (int i = 0; i < line.length; ++i) {
    const int cell = first_cell + i;
    if (cell < 0 || cell >= kCells) return;  // scrolled off: not all of it is on the screen
    t.ink.push_back(static_cast<uint16_t>(cell));
  }
  const int first_row = first_cell / vga::kTextColumns;
  const int last_row = (first_cell + line.length - 1) / vga::kTextColumns;
  t.words.box =
      first_row == last_row
          ? WordsBox{static_cast<int16_t>(first_cell % vga::kTextColumns),
                     static_cast<int16_t>(first_row), static_cast<int16_t>(line.length), 1}
          : WordsBox{0, static_cast<int16_t>(first_row), vga::kTextColumns,
                     static_cast<int16_t>(last_row - first_row + 1)};
  t.start = static_cast<uint16_t>(first_cell);
  Remember(std::move(t));
}

void FrameBegins(int64_t now_us) {
  if (g_shown.empty() && g_drawn.empty()) return;

  // The drawings since the last frame that show, less repeats of words
  // already there.
  std::vector<Tracked> fresh;
  for (Tracked& d : g_drawn)
    if (StillShows(d) && std::none_of(g_shown.begin(), g_shown.end(),
                                      [&d](const Tracked& s) { return SameDrawing(s, d); }))
      fresh.push_back(std::move(d));
  g_drawn.clear();

  // A newer text over an older one's cells takes its place.
  for (const Tracked& f : fresh)
    if (f.words.place == WordsPlace::kPicture)
      ForEachCellPixel(
          f, [&f](uint16_t offset) { g_cover[offset] = std::max(g_cover[offset], f.drawn); });
  std::vector<bool> fresh_covered;
  for (const Tracked& f : fresh) fresh_covered.push_back(CoveredBy(f, f.drawn));
  std::vector<Tracked> kept, gone;
  for (Tracked& s : g_shown)
    (StillShows(s) && !CoveredBy(s, 0) ? kept : gone).push_back(std::move(s));
  for (const Tracked& f : fresh)
    if (f.words.place == WordsPlace::kPicture)
      ForEachCellPixel(f, [](uint16_t offset) { g_cover[offset] = 0; });

  // What appeared is new words, or gone words drawn anew: moved.
  std::vector<Tracked> moved, shown;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (fresh_covered[i]) continue;
    Tracked& f = fresh[i];
    auto same = std::find_if(gone.begin(), gone.end(), [&f](const Tracked& g) {
      return g.words.place == f.words.place && g.words.text == f.words.text;
    });
    if (same == gone.end()) {
      shown.push_back(std::move(f));
      continue;
    }
    f.words.id = same->words.id;
    f.words.utf8 = same->words.utf8;
    f.words.shown_us = same->words.shown_us;
    const bool changed = f.words.box != same->words.box || f.words.color != same->words.color;
    gone.erase(same);
    (changed ? moved : kept).push_back(std::move(f));
  }

  Presenter& presenter = CurrentPresenter();
  for (const Tracked& g : gone) presenter.WordsGone(g.words, now_us);
  for (const Tracked& m : moved) presenter.WordsMoved(m.words, now_us);
  for (Tracked& s : shown) {
    s.words.id = g_next_id++;
    s.words.utf8 = ScreenTextToUtf8(s.words.text);
    s.words.shown_us = now_us;
    presenter.WordsShown(s.words, now_us);
  }

  const bool changed = !gone.empty() || !moved.empty() || !shown.empty();
  for (Tracked& m : moved) kept.push_back(std::move(m));
  for (Tracked& s : shown) kept.push_back(std::move(s));
  std::sort(kept.begin(), kept.end(),
            [](const Tracked& a, const Tracked& b) { return a.words.id < b.words.id; });
  g_shown = std::move(kept);
  if (!changed) return;
  g_on_screen.clear();
  for (const Tracked& s : g_shown) g_on_screen.push_back(s.words);
}

void Reset() {
  g_shown.clear();
  g_drawn.clear();
  g_on_screen.clear();
  g_next_id = 1;
  g_next_drawn = 1;
  g_cover.fill(0);
}

}  // namespace platform::words
