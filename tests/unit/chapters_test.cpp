// SPDX-License-Identifier: GPL-3.0-or-later
// Moments as a user writes them, the chapters as the machine's events bring
// them, and a run from a moment changing clocks where it should.
#include "platform/chapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"
#include "tests/support/test_machine.h"

namespace {

using platform::Chapter;
using platform::ChapterCue;
using platform::ChapterRule;
using platform::Moment;

class ChaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using Event = ChapterCue::Event;
    platform::SetChapterRules({
        {"title", {}, {Event::kModeSet, 0x13, 1}},
        {"crew.2", {"melvist"}, {Event::kWait, 8000, 2}},
        {"sign-off", {}, {Event::kModeSet, 3, 1}},
    });
  }
  void TearDown() override { platform::SetChapterRules({}); }
};

TEST_F(ChaptersTest, MomentsAreTimesOrChapterNames) {
  struct Case {
    const char* text;
    int64_t at_us;  // -1: refused
    const char* chapter = "";
  };
  const Case cases[] = {
      {"95", 95'000'000},
      {"95.5", 95'500'000},
      {"1:35.250", 95'250'000},
      {"0:05", 5'000'000},
      {"112.124285", 112'124'285},
      {"0", 0},
      {"melvist", 0, "melvist"},
      {"sign-off", 0, "sign-off"},
      {"", -1},
      {"1:75", -1},
      {"1:5", -1},
      {"1.", -1},
      {"1.1234567", -1},
      {"-3", -1},
      {"95s", -1},
      {"fire", -1},
      {"1:2:3", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Moment m;
    std::string error;
    bool ok = platform::ParseMoment(c.text, m, error);
    EXPECT_EQ(ok, c.at_us >= 0) << error;
    if (!ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(m.chapter, c.chapter);
    EXPECT_EQ(m.at_us, c.at_us);
  }
}

TEST_F(ChaptersTest, EachChapterComesWithTheNthEventOfItsCue) {
  platform::ChapterWatch watch;
  watch.WaitBegins(8000, 1'000);
  watch.ModeSet(0x13, 2'000);
  watch.WaitBegins(4000, 3'000);
  watch.WaitBegins(8000, 4'000);  // the second 8 s pause
  watch.WaitBegins(8000, 5'000);
  watch.ModeSet(0x13, 6'000);  // the second switch to graphics: no chapter
  watch.ModeSet(3, 7'000);
  EXPECT_EQ(watch.Found(),
            (std::vector<Chapter>{
                {"title", {}, 2'000}, {"crew.2", {"melvist"}, 4'000}, {"sign-off", {}, 7'000}}));
}

TEST_F(ChaptersTest, TheListForProgramsReadsBackAsItWas) {
  const std::vector<Chapter> chapters = {{"title", {}, 0},
                                         {"crew.2", {"melvist", "x"}, 27'200'000}};
  std::vector<Chapter> read;
  int64_t end_us = 0;
  ASSERT_TRUE(
      platform::ReadChapterLines(platform::ChapterLines(chapters, 181'424'285), read, end_us));
  EXPECT_EQ(read, chapters);
  EXPECT_EQ(end_us, 181'424'285);
  // Cut short (a look ahead that died): not whole.
  EXPECT_FALSE(platform::ReadChapterLines("0 title\n27200000 crew.2\n", read, end_us));
  EXPECT_FALSE(platform::ReadChapterLines("0 title\n18 end\n19 crew.2\n", read, end_us));
  EXPECT_EQ(platform::ChapterList(chapters, 181'424'285),
            "0:00.000  title\n0:27.200  crew.2  (melvist, x)\n3:01.424  (the end)\n");
}

class StartAtTest : public tikholes_test::MachineTest {};

TEST_F(StartAtTest, TheClockTurnsRealInTheWaitThatPassesTheMoment) {
  // The moment 1 ms before the second pause ends: that much of it is real.
  platform::clock::StartAt(1'999'000, platform::clock::Kind::kReal);
  EXPECT_TRUE(platform::clock::BeforeStart());
  platform::WaitMs(1000);  // 0 to 1 s: virtual
  EXPECT_EQ(platform::clock::Current(), platform::clock::Kind::kVirtual);
  EXPECT_EQ(platform::clock::NowUs(), 1'000'000);
  platform::WaitMs(1000);  // 1 to 2 s: real from 1.999 s on
  EXPECT_FALSE(platform::clock::BeforeStart());
  EXPECT_EQ(platform::clock::Current(), platform::clock::Kind::kReal);
  EXPECT_GE(platform::clock::NowUs(), 2'000'000);
}

TEST_F(StartAtTest, AKeyWaitOnTheWayWaitsForTheMomentUnansweredThenAsAVirtualRun) {
  // A virtual run from 10 s: the key wait that begins at 1 s is not
  // answered at 4 s, as a plain virtual run's is, but 3 s after the moment.
  platform::clock::StartAt(10'000'000, platform::clock::Kind::kVirtual);
  platform::WaitMs(1000);
  EXPECT_EQ(platform::ReadKeyChar(), 13);
  EXPECT_EQ(platform::clock::NowUs(), 13'000'000);
}

TEST_F(StartAtTest, ScriptedKeysBeforeTheMomentAreReadOnTheWay) {
  std::vector<platform::keyboard::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(platform::keyboard::ParseKeyScript("2000=x", keys, error)) << error;
  platform::keyboard::SetScript(keys);
  platform::clock::StartAt(10'000'000, platform::clock::Kind::kVirtual);
  platform::WaitMs(1000);
  EXPECT_EQ(platform::ReadKeyChar(), 'x');
  EXPECT_EQ(platform::clock::NowUs(), 2'000'000);
  EXPECT_TRUE(platform::clock::BeforeStart());
}

}  // namespace
