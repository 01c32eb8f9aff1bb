// SPDX-License-Identifier: GPL-3.0-or-later
// The VGA device the graphics library drives: the 64 KB video memory at
// segment A000h, the DAC behind ports 3C7h/3C8h/3C9h, the status port 3DAh
// and the two video BIOS services (set mode, query mode). Also the 80 x 25
// text screen that mode 3 shows.
#pragma once

#include <array>
#include <cstdint>

namespace platform::vga {

inline constexpr int kVideoMemoryBytes = 65536;
inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kVisibleBytes = kScreenWidth * kScreenHeight;  // 64,000
inline constexpr int kDacBytes = 768;

inline constexpr uint16_t kPortDacReadIndex = 0x3C7;
inline constexpr uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr uint16_t kPortDacData = 0x3C9;
inline constexpr uint16_t kPortInputStatus = 0x3DA;
inline constexpr uint8_t kStatusRetraceBit = 0x08;

inline constexpr uint8_t kModeGraphics = 0x13;
inline constexpr uint8_t kModeText = 0x03;

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// One character cell of the text screen: code page 866 code and attribute
// (background in the high nibble, foreground in the low one).
struct TextCell {
  uint8_t code = ' ';
  uint8_t attribute = 0x07;
  friend bool operator==(const TextCell&, const TextCell&) = default;
};

struct TextScreen {
  std::array<TextCell, kTextColumns * kTextRows> cells{};
  int cursor_x = 0;
  int cursor_y = 0;
};

// Back to the state at power-on: everything zero, text mode 3.
void Reset();

// The 65,536 bytes of video memory (VideoSeg points here).
uint8_t* VideoMemory();

// The 256 DAC entries, red, green, blue, each 0-63.
const std::array<uint8_t, kDacBytes>& Dac();

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// Video BIOS service 00h: set mode 13h (clears offsets 0-63,999, loads the
// default palette) or mode 3 (clears the text screen).
void BiosSetMode(uint8_t mode);
// Video BIOS service 0Fh.
uint8_t BiosQueryMode();
// Makes the next mode 13h switches fail, as on an adapter without the mode.
void RefuseGraphicsMode(bool refuse);

// The colour a 6-bit DAC channel shows, on the 0-255 scale of a host.
constexpr uint8_t Dac6To8(uint8_t v) {
  return static_cast<uint8_t>((v & 0x3F) * 255 / 63);
}
// Palette entry index as 8-bit red, green, blue: the one place an index
// becomes a host colour.
std::array<uint8_t, 3> DacRgb8(uint8_t index);
// The sixteen colours of text mode 3 (the BIOS palette's first sixteen
// entries, which is how the attribute controller maps them), whatever the
// DAC holds.
std::array<uint8_t, 3> TextColorRgb8(uint8_t color);

// Text screen of mode 3, written by the console.
TextScreen& TextScreenState();

// Retrace timing: retrace k starts at floor(k * 100,000 / 7) us and lasts 64 us.
inline constexpr int64_t kRetraceLengthUs = 64;
int64_t RetraceStartUs(int64_t k);
// The number of the last retrace that started at or before t_us (0 for t_us
// before the first).
int64_t RetraceIndexAt(int64_t t_us);
bool RetraceActiveAt(int64_t t_us);
// The first time after t_us (strictly later) at which the retrace bit changes.
int64_t NextRetraceEdgeAfter(int64_t t_us);
// The library is about to wait for a retrace (the trace records it).
void RetraceWaitBegins();
// Sleeps until the retrace bit next changes. The next read of the status port
// reports the bit as it is at that edge, so a late wake-up on a busy host
// never misses the 64 us pulse.
void SleepUntilStatusChange();

}  // namespace platform::vga
