// SPDX-License-Identifier: GPL-3.0-or-later
// The VGA device: DAC ports, the mode 13h palette, retrace timing.
#include <array>

#include "tests/support/test_machine.h"

namespace {

using namespace platform::vga;
using tikholes_test::MachineTest;

class DeviceTest : public MachineTest {};

// The standard VGA BIOS palette, entry by entry, from the rules it is made by:
// - 0-15, the sixteen text colours: each of red, green and blue is 42 when
//   its bit (4, 2, 1) is set, plus 21 for the intensity bit (8); brown (6)
//   has its green halved to 21;
// - 16-31, a grey ramp;
// - 32-247, nine blocks of 24 hues: three intensities (63, 28, 16 at most),
//   each at high, moderate and low saturation; a block's hues walk round the
//   colour wheel from blue, one channel moving one of the block's five
//   levels a step: red up, blue down, green up, red down, blue up, green down;
// - 248-255, black.
std::array<int, 3> BiosPaletteEntry(int i) {
  if (i < 16) {
    const int bright = i & 8 ? 21 : 0;
    std::array<int, 3> rgb = {(i & 4 ? 42 : 0) + bright, (i & 2 ? 42 : 0) + bright,
                              (i & 1 ? 42 : 0) + bright};
    if (i == 6) rgb[1] = 21;
    return rgb;
  }
  if (i < 32) {
    constexpr int kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    const int g = kGreys[i - 16];
    return {g, g, g};
  }
  if (i >= 248) return {0, 0, 0};
  const int block = (i - 32) / 24, hue = (i - 32) % 24;
  constexpr int kLevels[3][3][5] = {
      {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}},
      {{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}},
      {{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}},
  };
  const int* level = kLevels[block / 3][block % 3];
  // Level numbers (0-4) of red, green and blue: blue alone at the start.
  std::array<int, 3> step = {0, 0, 4};
  // Which channel moves in each sixth of the wheel, and which way.
  constexpr int kChannel[6] = {0, 2, 1, 0, 2, 1};
  constexpr int kWay[6] = {+1, -1, +1, -1, +1, -1};
  for (int h = 0; h < hue; ++h) step[kChannel[h / 4]] += kWay[h / 4];
  return {level[step[0]], level[step[1]], level[step[2]]};
}

TEST_F(DeviceTest, DacKeepsSixBitsOfEveryWrite) {
  PortOut(kPortDacWriteIndex, 9);
  PortOut(kPortDacData, 74);
  PortOut(kPortDacData, 255);
  PortOut(kPortDacData, 64);
  PortOut(kPortDacReadIndex, 9);
  EXPECT_EQ(PortIn(kPortDacData), 10);
  EXPECT_EQ(PortIn(kPortDacData), 63);
  EXPECT_EQ(PortIn(kPortDacData), 0);
}

TEST_F(DeviceTest, WriteIndexAdvancesAfterEveryThirdByteAndWraps) {
  PortOut(kPortDacWriteIndex, 254);
  for (uint8_t v = 1; v <= 9; ++v) PortOut(kPortDacData, v);
  const auto& dac = Dac();
  EXPECT_EQ((std::array<uint8_t, 6>{dac[254 * 3], dac[254 * 3 + 1], dac[254 * 3 + 2], dac[255 * 3],
                                    dac[255 * 3 + 1], dac[255 * 3 + 2]}),
            (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ((std::array<uint8_t, 3>{dac[0], dac[1], dac[2]}), (std::array<uint8_t, 3>{7, 8, 9}));
}

TEST_F(DeviceTest, ReadIndexAdvancesAfterEveryThirdByte) {
  PortOut(kPortDacWriteIndex, 40);
  for (uint8_t v = 10; v < 16; ++v) PortOut(kPortDacData, v);
  PortOut(kPortDacReadIndex, 40);
  for (uint8_t v = 10; v < 16; ++v) EXPECT_EQ(PortIn(kPortDacData), v);
  // Setting the read index again starts at red.
  PortOut(kPortDacReadIndex, 41);
  EXPECT_EQ(PortIn(kPortDacData), 13);
}

TEST_F(DeviceTest, Mode13hClearsTheScreenAndLoadsTheBiosPalette) {
  VideoMemory()[100] = 5;
  VideoMemory()[64500] = 6;
  BiosSetMode(kModeGraphics);
  EXPECT_EQ(VideoMemory()[100], 0);
  EXPECT_EQ(VideoMemory()[64500], 6);  // the hidden tail is not part of the screen
  const auto& dac = Dac();
  for (int i = 0; i < 256; ++i) {
    const auto at = static_cast<std::size_t>(i * 3);
    EXPECT_EQ((std::array<int, 3>{dac[at], dac[at + 1], dac[at + 2]}), BiosPaletteEntry(i))
        << "entry " << i;
  }
}

TEST_F(DeviceTest, HostColorsSpreadTheSixBitLevelsOverEightBits) {
  // 0 stays black, 63 is full intensity, and the BIOS levels land where
  // a VGA's 8-bit view of them is: 21 -> 85, 42 -> 170.
  const uint8_t levels[][2] = {{0, 0},    {1, 4},    {21, 85}, {32, 129},
                               {42, 170}, {62, 250}, {63, 255}};
  PortOut(kPortDacWriteIndex, 0);
  for (const auto& l : levels)
    for (int c = 0; c < 3; ++c) PortOut(kPortDacData, l[0]);
  for (uint8_t i = 0; i < std::size(levels); ++i) {
    uint8_t v = levels[i][1];
    EXPECT_EQ(DacRgb8(i), (std::array<uint8_t, 3>{v, v, v})) << int{levels[i][0]};
  }
  // Text mode's colours are the BIOS's sixteen, whatever the DAC holds.
  EXPECT_EQ(TextColorRgb8(11), (std::array<uint8_t, 3>{85, 255, 255}));
  EXPECT_EQ(TextColorRgb8(6), (std::array<uint8_t, 3>{170, 85, 0}));
  EXPECT_EQ(TextColorRgb8(7), (std::array<uint8_t, 3>{170, 170, 170}));
}

TEST_F(DeviceTest, RetraceStartsSeventyTimesASecondForSixtyFourMicroseconds) {
  struct Case {
    int64_t t_us;
    bool active;
    int64_t next_edge_us;
  };
  const Case cases[] = {
      {0, true, 64},
      {63, true, 64},
      {64, false, 14285},
      {14284, false, 14285},
      {14285, true, 14349},
      {14348, true, 14349},
      {14349, false, 28571},
      {999'999, false, 1'000'000},
      {1'000'000, true, 1'000'064},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t_us);
    EXPECT_EQ(RetraceActiveAt(c.t_us), c.active);
    EXPECT_EQ(NextRetraceEdgeAfter(c.t_us), c.next_edge_us);
  }
  EXPECT_EQ(RetraceStartUs(70), 1'000'000);
  EXPECT_EQ(RetraceStartUs(7), 100'000);
}

TEST_F(DeviceTest, StatusPortShowsTheRetraceBit) {
  EXPECT_EQ(PortIn(kPortInputStatus) & kStatusRetraceBit, kStatusRetraceBit);  // t = 0
  platform::clock::SleepUntilUs(100);
  EXPECT_EQ(PortIn(kPortInputStatus) & kStatusRetraceBit, 0);
  SleepUntilStatusChange();
  EXPECT_EQ(platform::clock::NowUs(), 14285);
  EXPECT_EQ(PortIn(kPortInputStatus) & kStatusRetraceBit, kStatusRetraceBit);
}

TEST_F(DeviceTest, WaitRetraceReturnsAtTheNextRetraceStartStrictlyLater) {
  struct Case {
    int64_t from_us, returns_us;
  };
  // At a retrace start, during a retrace, between two, just before one.
  const Case cases[] = {{14285, 28571}, {14300, 28571}, {20000, 28571}, {28570, 28571}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from_us);
    platform::clock::Start(platform::clock::Kind::kVirtual);
    platform::clock::SleepUntilUs(c.from_us);
    vga13::WaitRetrace();
    EXPECT_EQ(platform::clock::NowUs(), c.returns_us);
  }
}

}  // namespace
