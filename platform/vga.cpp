// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vga.h"

#include <algorithm>
#include <optional>

#include "platform/clock.h"
#include "platform/presenter.h"
#include "platform/words.h"

namespace platform::vga {

namespace {

// Reading and writing keep separate cursors, so using one never moves the other. A component runs
// 0 to 2 and an index wraps from 255 to 0 in its uint8_t, so index * 3 + component stays within
// 0-767.
struct DacState {
  std::array<uint8_t, kDacBytes> entries{};
  uint8_t write_index = 0;
  int write_component = 0;
  uint8_t read_index = 0;
  int read_component = 0;
};

std::array<uint8_t, kVideoMemoryBytes> g_video_memory{};
DacState g_dac;
uint8_t g_mode = kModeText;
bool g_refuse_graphics = false;
TextScreen g_text;
// Set by SleepUntilStatusChange: the edge the next status read is taken at.
std::optional<int64_t> g_status_edge_us;

std::array<uint8_t, kDacBytes> MakeDefaultPalette() {
  std::array<uint8_t, kDacBytes> p{};
  auto set = [&p](int index, int r, int g, int b) {
    p[static_cast<std::size_t>(index * 3)] = static_cast<uint8_t>(r);
    p[static_cast<std::size_t>(index * 3 + 1)] = static_cast<uint8_t>(g);
    p[static_cast<std::size_t>(index * 3 + 2)] = static_cast<uint8_t>(b);
  };
  // The sixteen text colours.
  constexpr int kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                               {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                               {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                               {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) set(i, kEga[i][0], kEga[i][1], kEga[i][2]);
  // A grey ramp.
  constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, kGreys[i], kGreys[i], kGreys[i]);
  // Nine blocks of 24 hues: three intensities, each at high, moderate and
  // low saturation.
  constexpr int kLevels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                 {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                 {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Each number picks a level, 0-4, from the current row of kLevels. In block 1, hue 8 is {4, 0,
  // 0}, so entry 32 + 24 + 8 = 64 becomes (63, 31, 31).
  constexpr int kHues[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int block = 0; block < 9; ++block)
    for (int hue = 0; hue < 24; ++hue) {
      const int* l = kLevels[block];
      set(32 + block * 24 + hue, l[kHues[hue][0]], l[kHues[hue][1]], l[kHues[hue][2]]);
    }
  // 248-255 stay black.
  return p;
}

const std::array<uint8_t, kDacBytes> kDefaultPalette = MakeDefaultPalette();

// Assigning in place leaves g_text at its address, so references from TextScreenState stay valid.
void ClearTextScreen() {
  g_text = TextScreen{};
}

}  // namespace

// Sets the mode directly, so the presenter gets no ModeSet. The tracked words go too, as they
// describe a screen that is now blank. The DAC is left all zero until mode 13h loads the default
// palette.
void Reset() {
  g_video_memory.fill(0);
  g_dac = DacState{};
  g_mode = kModeText;
  g_refuse_graphics = false;
  ClearTextScreen();
  g_status_edge_us.reset();
  words::Reset();
}

uint8_t* VideoMemory() {
  return g_video_memory.data();
}

const std::array<uint8_t, kDacBytes>& Dac() {
  return g_dac.entries;
}

std::array<uint8_t, 3> DacRgb8(uint8_t index) {
  const uint8_t* e = &g_dac.entries[static_cast<std::size_t>(index) * 3];
  return {Dac6To8(e[0]), Dac6To8(e[1]), Dac6To8(e[2])};
}

// Only the low four bits count, so a whole attribute byte gives its foreground colour.
std::array<uint8_t, 3> TextColorRgb8(uint8_t color) {
  const uint8_t* e = &kDefaultPalette[static_cast<std::size_t>(color & 0x0F) * 3];
  return {Dac6To8(e[0]), Dac6To8(e[1]), Dac6To8(e[2])};
}

TextScreen& TextScreenState() {
  return g_text;
}

uint8_t PortIn(uint16_t port) {
  switch (port) {
    case kPortDacData: {
      uint8_t v =
          g_dac.entries[static_cast<std::size_t>(g_dac.read_index * 3 + g_dac.read_component)];
      if (++g_dac.read_component == 3) {
        g_dac.read_component = 0;
        ++g_dac.read_index;
      }
      return v;
    }
    case kPortInputStatus: {
      // An edge left by SleepUntilStatusChange stands in for the clock for one read only; later
      // reads follow the clock again.
      int64_t t = g_status_edge_us ? *g_status_edge_us : clock::NowUs();
      g_status_edge_us.reset();
      return RetraceActiveAt(t) ? kStatusRetraceBit : 0;
    }
    default:
      return 0xFF;
  }
}

void PortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case kPortDacReadIndex:
      g_dac.read_index = value;
      g_dac.read_component = 0;
      break;
    case kPortDacWriteIndex:
      g_dac.write_index = value;
      g_dac.write_component = 0;
      break;
    case kPortDacData:
      // The DAC keeps six bits per channel.
      g_dac.entries[static_cast<std::size_t>(g_dac.write_index * 3 + g_dac.write_component)] =
          value & 0x3F;
      // The third write moves on to the next entry, so one index write is enough to send a run of
      // colours, red first.
      if (++g_dac.write_component == 3) {
        g_dac.write_component = 0;
        ++g_dac.write_index;
      }
      break;
    default:
      break;
  }
}

void BiosSetMode(uint8_t mode) {
  // A refused switch leaves mode, memory and palette untouched and tells the presenter nothing;
  // BiosQueryMode still gives the old mode.
  if (mode == kModeGraphics && g_refuse_graphics) {
    return;
  } else if (mode == kModeGraphics) {
    std::fill(g_video_memory.begin(), g_video_memory.begin() + kVisibleBytes, uint8_t{0});
    g_dac.entries = kDefaultPalette;
    g_mode = kModeGraphics;
  } else if (mode == kModeText) {
    // The picture's memory and the DAC keep their contents here.
    ClearTextScreen();
    g_mode = kModeText;
  } else {
    return;  // modes the machine does not have are ignored, as the BIOS does
  }
  // Comes last, so the presenter finds the new mode and the cleared screen already in place.
  CurrentPresenter().ModeSet(mode);
}

uint8_t BiosQueryMode() {
  return g_mode;
}

void RefuseGraphicsMode(bool refuse) {
  g_refuse_graphics = refuse;
}

void RetraceWaitBegins() {
  CurrentPresenter().RetraceWaitBegins();
}

// Multiplying before dividing keeps the rounding from adding up: retrace 7 starts at exactly
// 100,000, where 7 * 14,285 would give 99,995.
int64_t RetraceStartUs(int64_t k) {
  return k * 100000 / 7;
}

// The division can land one too low because starts are rounded down. At t = 14,285 it gives 0, yet
// retrace 1 starts at that very microsecond, so the first loop raises k to 1.
int64_t RetraceIndexAt(int64_t t_us) {
  int64_t k = t_us * 7 / 100000;
  while (RetraceStartUs(k + 1) <= t_us) ++k;
  while (k > 0 && RetraceStartUs(k) > t_us) --k;
  return k;
}

// The start counts as active and the end does not: retrace 1 covers 14,285 to 14,348.
bool RetraceActiveAt(int64_t t_us) {
  if (t_us < 0) return false;
  return t_us - RetraceStartUs(RetraceIndexAt(t_us)) < kRetraceLengthUs;
}

int64_t NextRetraceEdgeAfter(int64_t t_us) {
  if (t_us < 0) return 0;
  int64_t k = RetraceIndexAt(t_us);
  int64_t end = RetraceStartUs(k) + kRetraceLengthUs;
  // Inside a pulse the next edge is its end, otherwise the next start: 14,285 gives 14,349, and
  // 14,349 gives 28,571.
  return t_us < end ? end : RetraceStartUs(k + 1);
}

void SleepUntilStatusChange() {
  // Called at 14,000, this aims for 14,285. Waking at 14,400, the next status read still uses
  // 14,285 and sees the bit set, though the pulse is over by then.
  int64_t edge = NextRetraceEdgeAfter(clock::NowUs());
  // After a hold the edge is long past: the next read looks at the time then.
  if (clock::SleepUntilHostUs(edge))
    g_status_edge_us = edge;
  else
    g_status_edge_us.reset();
}

}  // namespace platform::vga
