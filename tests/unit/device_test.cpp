// The VGA device: DAC ports, the mode 13h palette, retrace timing.
#include <array>

#include "tests/unit/test_machine.h"

namespace {

using namespace platform::vga;
using tikholes_test::MachineTest;

class DeviceTest : public MachineTest {};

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
  Window()[100] = 5;
  Window()[64500] = 6;
  BiosSetMode(kModeGraphics);
  EXPECT_EQ(Window()[100], 0);
  EXPECT_EQ(Window()[64500], 6);  // the hidden tail is not part of the screen
  struct Entry {
    int index, r, g, b;
  };
  // Spot checks across the standard table: text colours, greys, each block.
  const Entry entries[] = {
      {0, 0, 0, 0},     {1, 0, 0, 42},    {6, 42, 21, 0},    {11, 21, 63, 63},  {14, 63, 63, 21},
      {15, 63, 63, 63}, {16, 0, 0, 0},    {23, 24, 24, 24},  {31, 63, 63, 63},  {32, 0, 0, 63},
      {40, 63, 0, 0},   {43, 63, 47, 0},  {46, 31, 63, 0},   {48, 0, 63, 0},    {55, 0, 16, 63},
      {56, 31, 31, 63}, {80, 45, 45, 63}, {104, 0, 0, 28},   {128, 14, 14, 28}, {152, 20, 20, 28},
      {176, 0, 0, 16},  {200, 8, 8, 16},  {224, 11, 11, 16}, {247, 11, 12, 16}, {248, 0, 0, 0},
      {255, 0, 0, 0},
  };
  const auto& dac = Dac();
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(dac[e.index * 3], e.r);
    EXPECT_EQ(dac[e.index * 3 + 1], e.g);
    EXPECT_EQ(dac[e.index * 3 + 2], e.b);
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
