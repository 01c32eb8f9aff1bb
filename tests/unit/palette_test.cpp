// SPDX-License-Identifier: GPL-3.0-or-later
// Palette control: whole-palette transfers, single entries, the one-entry
// module, and the 64-step fade.
#include <array>

#include "tests/support/test_machine.h"
#include "vga13/dacport.h"

namespace {

using namespace vga13;
using tikholes_test::MachineTest;

class PaletteTest : public MachineTest {};

TEST_F(PaletteTest, SetThenGetPaletteGivesTheSameBytes) {
  Palette p;
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 7) % 64);
  SetPalette(p);
  Palette back{};
  GetPalette(back);
  EXPECT_EQ(back, p);
}

TEST_F(PaletteTest, SingleEntriesKeepSixBits) {
  struct Case {
    uint8_t written, shown;
  };
  // The fire writes rounded levels' low bytes: 62, 64, 67 and 583 & 255.
  for (Case c : {Case{62, 62}, Case{64, 0}, Case{67, 3}, Case{583 & 255, 7}, Case{74, 10}}) {
    dacport::SetRgb(23, c.written, c.written, 0);
    uint8_t r, g, b;
    GetColor(23, r, g, b);
    EXPECT_EQ(r, c.shown) << int(c.written);
    EXPECT_EQ(g, c.shown);
    EXPECT_EQ(b, 0);
    SetColor(24, c.written, 1, 2);
    GetColor(24, r, g, b);
    EXPECT_EQ(r, c.shown);
    EXPECT_EQ(b, 2);
  }
}

// Records entry 5 as each retrace wait begins, that is after each step.
class EntryWatcher final : public platform::Presenter {
 public:
  std::vector<std::array<uint8_t, 3>> seen;
  void RetraceWaitBegins() override {
    uint8_t r, g, b;
    GetColor(5, r, g, b);
    seen.push_back({r, g, b});
  }
};

TEST_F(PaletteTest, FadeRaisesEveryChannelToArriveTogetherAtStep63) {
  auto watcher = std::make_unique<EntryWatcher>();
  EntryWatcher* w = watcher.get();
  platform::InstallPresenter(std::move(watcher));
  SetPalette(Palette{});
  Palette target{};
  target[15] = 63;
  target[16] = 32;
  target[17] = 1;
  FadeIn(target);
  ASSERT_EQ(w->seen.size(), 64u);
  // seen[i] is the entry before step i.
  auto after_step = [&](int i) {
    uint8_t r, g, b;
    if (i == 63) {
      GetColor(5, r, g, b);
      return std::array<uint8_t, 3>{r, g, b};
    }
    return w->seen[static_cast<std::size_t>(i + 1)];
  };
  EXPECT_EQ(after_step(0), (std::array<uint8_t, 3>{0, 0, 0}));  // nothing at step 0
  EXPECT_EQ(after_step(1), (std::array<uint8_t, 3>{1, 0, 0}));  // red rises from step 1
  EXPECT_EQ(after_step(31), (std::array<uint8_t, 3>{31, 0, 0}));
  EXPECT_EQ(after_step(32), (std::array<uint8_t, 3>{32, 1, 0}));  // green from step 32
  EXPECT_EQ(after_step(62), (std::array<uint8_t, 3>{62, 31, 0}));
  EXPECT_EQ(after_step(63), (std::array<uint8_t, 3>{63, 32, 1}));  // blue only at step 63
}

TEST_F(PaletteTest, FadeNeverLowersAChannelAndAlwaysTakes64Retraces) {
  Palette current{};
  current[0] = 40;
  current[1] = 10;
  SetPalette(current);
  Palette target = current;
  target[0] = 10;  // below: stays at 40
  FadeIn(target);
  Palette after{};
  GetPalette(after);
  EXPECT_EQ(after, current);
  int retraces = 0;
  for (const auto& e : events_) retraces += e.find(" retrace") != std::string::npos;
  EXPECT_EQ(retraces, 64);
  // From t = 0, itself a retrace start, the 64th retrace after it.
  EXPECT_EQ(platform::clock::NowUs(), platform::vga::RetraceStartUs(64));
}

}  // namespace
