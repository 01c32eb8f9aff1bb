// SPDX-License-Identifier: GPL-3.0-or-later
// The two scenes: the crew's framed pictures, the fire's palette ramp and
// its wrapping rows, and the falling pixels.
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/runtime.h"
#include "show/show.h"
#include "show/showfont.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/test_machine.h"

namespace {

using namespace vga13;
using tikholes_test::MachineTest;

struct Moment {
  uint16_t ms;
  std::vector<uint8_t> video;
  std::array<uint8_t, 768> dac;
};

// Keeps video memory and the palette as each pause begins.
class MomentKeeper final : public platform::Presenter {
 public:
  std::vector<Moment> moments;
  void WaitBegins(uint16_t ms) override {
    moments.push_back({ms,
                       {platform::vga::VideoMemory(), platform::vga::VideoMemory() + 65536},
                       platform::vga::Dac()});
  }
  std::vector<const Moment*> Waits(uint16_t ms) const {
    std::vector<const Moment*> out;
    for (const Moment& m : moments)
      if (m.ms == ms) out.push_back(&m);
    return out;
  }
};

// A picture file of one colour, W x H, with palette entry i = (i/4, i/4, i/4).
void WriteFlatPcx(const std::filesystem::path& path, int w, int h, uint8_t color) {
  tikholes_test::Bytes palette(768);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i / 3);
  tikholes_test::Bytes pixels(static_cast<std::size_t>(w) * h, color);
  tikholes_test::WriteFile(path, tikholes_test::StandardPcx(pixels, w, h, w, palette).Contents());
}

class SceneTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    auto keeper = std::make_unique<MomentKeeper>();
    keeper_ = keeper.get();
    platform::InstallPresenter(std::move(keeper));
    SetMode13();
    SetFont(show::ShowFont);
    GetPalette(saved_);
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }
  static uint8_t At(const Moment& m, int x, int y) { return m.video[(y * 320 + x) & 0xFFFF]; }
  static std::array<uint8_t, 3> Entry(const Moment& m, int i) {
    return {m.dac[i * 3], m.dac[i * 3 + 1], m.dac[i * 3 + 2]};
  }

  tikholes_test::ScratchDir scratch_;
  const std::filesystem::path& dir_ = scratch_.path();
  std::filesystem::path old_dir_;
  MomentKeeper* keeper_ = nullptr;
  Palette saved_{};
};

TEST_F(SceneTest, PictureIsFramedBlackWithALightEdgeBelowAndRight) {
  WriteFlatPcx(dir_ / "tobrek.pcx", 146, 182, 77);
  show::CrewScene(saved_);
  const Moment& turn = *keeper_->Waits(8000).at(0);
  for (int x = 80; x <= 225; ++x) {
    EXPECT_EQ(At(turn, x, 0), 0) << x;
    EXPECT_EQ(At(turn, x, 182), 0) << x;
  }
  for (int y = 0; y <= 182; ++y) {
    EXPECT_EQ(At(turn, 80, y), 0) << y;
    EXPECT_EQ(At(turn, 225, y), 0) << y;
  }
  for (int x = 80; x <= 226; ++x) EXPECT_EQ(At(turn, x, 183), 140) << x;
  for (int y = 0; y <= 183; ++y) EXPECT_EQ(At(turn, 226, y), 140) << y;
  // The picture, drawn at (80, 1), shows inside the frame.
  EXPECT_EQ(At(turn, 81, 1), 77);
  EXPECT_EQ(At(turn, 224, 181), 77);
  // Around it, the traveller's background; its palette is the picture's.
  EXPECT_EQ(At(turn, 79, 0), 12);
  EXPECT_EQ(At(turn, 227, 100), 12);
  EXPECT_EQ(At(turn, 100, 184), 12);
  EXPECT_EQ(Entry(turn, 200), (std::array<uint8_t, 3>{50, 50, 50}));
}

TEST_F(SceneTest, TurnWithAMissingPictureStillFramesCaptionsAndWaits) {
  WriteFlatPcx(dir_ / "melvist.pcx", 146, 182, 77);  // only the second traveller
  show::CrewScene(saved_);
  auto turns = keeper_->Waits(8000);
  ASSERT_EQ(turns.size(), 9u);  // eight turns and the closing count
  const Moment& first = *turns[0];
  EXPECT_EQ(first.dac, saved_);     // the buffer starts as the saved palette
  EXPECT_EQ(At(first, 81, 1), 12);  // no picture: the background shows through
  EXPECT_EQ(At(first, 80, 0), 0);
  EXPECT_EQ(At(first, 226, 183), 140);
  bool caption = false;
  for (int y = 190; y < 197; ++y)
    for (int x = 110; x < 146; ++x) caption |= At(first, x, y) == 18;
  EXPECT_TRUE(caption);
  // The third turn fails too: its palette is what the second loaded.
  EXPECT_EQ(turns[2]->dac, turns[1]->dac);
  EXPECT_EQ(At(*turns[1], 81, 1), 77);
  EXPECT_EQ(platform::HeapInUse(), 0);
}

TEST_F(SceneTest, CrewSceneEndsWithTheSavedPaletteAndAClearScreen) {
  show::CrewScene(saved_);
  Palette now{};
  GetPalette(now);
  EXPECT_EQ(now, saved_);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(platform::vga::VideoMemory()[i], 0);
  EXPECT_EQ(keeper_->Waits(10).size(), 1u);
}

TEST_F(SceneTest, FireWritesOneEntryPerFrameOnTheRedAndGreenRamp) {
  show::CountdownScene(saved_);
  auto frames = keeper_->Waits(160);
  ASSERT_EQ(frames.size(), 200u);
  struct Case {
    int frame;
    int red, green;  // as the DAC keeps them
  };
  const Case cases[] = {
      {1, 0, 0},
      {22, 62, 0},
      {23, 64 & 63, 0},
      {24, 67 & 63, 0},
      {51, 147 & 63, 0},
      {121, 352 & 63, 0},
      {122, 355 & 63, 0},
      {123, 357 & 63, 1},
      {151, 440 & 255 & 63, 9},
      {171, 498 & 255 & 63, 15},
      {200, 583 & 255 & 63, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    const Moment& m = *frames[c.frame - 1];
    EXPECT_EQ(Entry(m, c.frame), (std::array<uint8_t, 3>{static_cast<uint8_t>(c.red),
                                                         static_cast<uint8_t>(c.green), 0}));
    if (c.frame < 200) {  // not yet written the frame before
      EXPECT_EQ(Entry(*frames[c.frame - 2 < 0 ? 0 : c.frame - 2], c.frame + 1),
                Entry(*frames[0], c.frame + 1));
    }
  }
}

bool HasColor(const Moment& m, int from, int to, uint8_t c) {
  for (int i = from; i < to; ++i)
    if (m.video[i] == c) return true;
  return false;
}

TEST_F(SceneTest, FireRowsPastTheBottomLandInTheTailAndWrapToTheTop) {
  show::CountdownScene(saved_);
  auto frames = keeper_->Waits(160);
  const Moment& first = *frames[0];               // rows 180-219
  EXPECT_TRUE(HasColor(first, 64000, 65536, 1));  // rows 200-203
  EXPECT_TRUE(HasColor(first, 0, 16 * 320, 1));   // rows 204-219 from x 256
  EXPECT_FALSE(HasColor(first, 16 * 320, 180 * 320, 1));
  const Moment& last = *frames[199];                   // rows -19 to 20
  EXPECT_TRUE(HasColor(last, 64000, 65536, 200));      // rows -1 to -4
  EXPECT_TRUE(HasColor(last, 184 * 320, 64000, 200));  // rows -5 to -19 wrap to the bottom
}

TEST_F(SceneTest, CountdownEndsWithTheLastDigitsPaletteSavedAndRestored) {
  WriteFlatPcx(dir_ / "036.pcx", 15, 20, 230);
  show::CountdownScene(saved_);
  Palette expected{};
  for (int i = 0; i < 768; ++i) expected[i] = static_cast<uint8_t>((i / 3) >> 2);
  EXPECT_EQ(saved_, expected);
  Palette now{};
  GetPalette(now);
  EXPECT_EQ(now, expected);  // the fire's entries are undone
  auto digits = keeper_->Waits(2000);
  ASSERT_EQ(digits.size(), 10u);
  EXPECT_EQ(At(*digits[9], 140, 90), 230);
  EXPECT_EQ(At(*digits[9], 154, 109), 230);
  EXPECT_EQ(At(*digits[9], 155, 109), 140);  // the frame round the digit
  EXPECT_EQ(At(*digits[9], 156, 109), 7);
  // The ten progress blocks, one column apart, inside the bar.
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(At(*digits[9], 100 + k * 10, 120), 163) << k;
    EXPECT_EQ(At(*digits[9], 108 + k * 10, 129), 163) << k;
    EXPECT_EQ(At(*digits[9], 109 + k * 10, 125), 7) << k;
  }
  EXPECT_EQ(At(*digits[0], 110, 120), 7);  // one block after the first digit
  EXPECT_EQ(platform::HeapInUse(), 0);
}

TEST_F(SceneTest, FallingPixelSlidesToItsRestingRowOrStays) {
  struct Case {
    const char* what;
    int16_t y, r;
    int rest_row;
  };
  const Case cases[] = {
      {"slides down", 100, 50, 144},
      {"from the top row", 0, 0, 194},
      {"drop of one row", 134, 59, 135},
      {"drop count exactly 0 stays", 135, 59, 135},
      {"negative drop count stays", 150, 59, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearScreen(0);
    PutPixel(33, c.y, 9);
    show::DropPixel(33, c.y, 9, c.r);
    for (int y = 0; y < 200; ++y) ASSERT_EQ(Pixel(33, y), y == c.rest_row ? 9 : 0) << y;
    for (int i = 0; i < 65536; ++i) {
      if (i % 320 != 33) {
        ASSERT_EQ(platform::vga::VideoMemory()[i], 0) << i;
      }
    }
  }
}

}  // namespace
