// SPDX-License-Identifier: GPL-3.0-or-later
// The falling title: one row lower every step, the erase bands, T4's
// run-on, and the last line erased.
#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "show/show.h"
#include "show/showfont.h"
#include "tests/support/test_machine.h"

namespace {

using tikholes_test::MachineTest;

constexpr uint8_t kTitleColor = 14;
constexpr uint8_t kMarker = 99;

using Frame = std::vector<uint8_t>;

// Keeps the window as each pause begins, and lets a test paint on it then.
class FrameKeeper final : public platform::Presenter {
 public:
  std::vector<Frame> frames;
  std::function<void(int step)> at_step;
  void WaitBegins(uint16_t) override {
    frames.emplace_back(platform::vga::VideoMemory(), platform::vga::VideoMemory() + 65536);
    if (at_step) at_step(static_cast<int>(frames.size()));
  }
};

class TitleTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    auto keeper = std::make_unique<FrameKeeper>();
    keeper_ = keeper.get();
    platform::InstallPresenter(std::move(keeper));
    vga13::SetMode13();
    vga13::SetFont(show::ShowFont);
  }
  static uint8_t At(const Frame& f, int x, int y) { return f[(y * 320 + x) & 0xFFFF]; }
  // The first and last visible rows holding title pixels.
  static std::pair<int, int> TitleRows(const Frame& f) {
    int top = -1, bottom = -1;
    for (int i = 0; i < 64000; ++i)
      if (f[i] == kTitleColor) {
        if (top < 0) top = i / 320;
        bottom = i / 320;
      }
    return {top, bottom};
  }
  FrameKeeper* keeper_ = nullptr;
};

TEST_F(TitleTest, LineMovesDownOneRowEveryStep) {
  show::TitleDrop();
  ASSERT_EQ(keeper_->frames.size(), 190u);
  for (int step = 1; step <= 190; ++step) {
    auto [top, bottom] = TitleRows(keeper_->frames[step - 1]);
    EXPECT_EQ(top, step) << "step " << step;
    // One line only, the one before erased; the fourth's run-on tail reaches
    // one row further down.
    int lowest = step + (step > 110 && step <= 150 ? 7 : 6);
    EXPECT_LE(bottom, lowest) << "step " << step;
  }
  EXPECT_EQ(TitleRows(keeper_->frames[189]).second, 196);  // the lowest line stays on screen
}

TEST_F(TitleTest, FirstPhaseErasesToTheRightEdgeAndLaterPhasesSpareColumn319) {
  keeper_->at_step = [](int step) {
    uint8_t* w = platform::vga::VideoMemory();
    if (step == 1) w[5 * 320 + 319] = kMarker;  // inside step 2's band
    if (step == 31)                             // the first step of phase 2
      for (int y = 0; y < 200; ++y) w[y * 320 + 319] = kMarker;
  };
  show::TitleDrop();
  EXPECT_EQ(At(keeper_->frames[1], 319, 5), 0);
  const uint8_t* w = platform::vga::VideoMemory();
  for (int y = 0; y < 200; ++y) EXPECT_EQ(w[y * 320 + 319], kMarker) << "row " << y;
}

TEST_F(TitleTest, FourthLinesLastColumnsShowAtTheLeftOneRowLower) {
  show::TitleDrop();
  for (int step = 111; step <= 150; ++step) {
    const Frame& f = keeper_->frames[step - 1];
    SCOPED_TRACE(step);
    // The closing "!" sits in columns 2-3 of the cell at x 318: x 320-321,
    // which is x 0-1 of the row below.
    EXPECT_EQ(At(f, 0, step), 0);
    EXPECT_EQ(At(f, 0, step + 1), kTitleColor);
    EXPECT_EQ(At(f, 1, step + 1), kTitleColor);
    EXPECT_EQ(At(f, 2, step + 1), 0);
    EXPECT_EQ(At(f, 319, step), 0);
    if (step < 150) {
      EXPECT_EQ(At(keeper_->frames[step], 0, step + 1), 0);  // erased next step
    }
  }
}

TEST_F(TitleTest, LastLineIsErasedAtTheEnd) {
  show::TitleDrop();
  const uint8_t* w = platform::vga::VideoMemory();
  EXPECT_EQ(TitleRows(keeper_->frames[189]).first, 190);
  for (int i = 0; i < 64000; ++i) ASSERT_NE(w[i], kTitleColor) << i % 320 << "," << i / 320;
  for (int y = 190; y < 200; ++y)
    for (int x = 0; x < 280; ++x) ASSERT_EQ(w[y * 320 + x], 0);
}

}  // namespace
