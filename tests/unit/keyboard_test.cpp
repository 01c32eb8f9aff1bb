// SPDX-License-Identifier: GPL-3.0-or-later
// The BIOS keyboard buffer, the key reads of the runtime and the show's
// checkpoint.
#include "platform/keyboard.h"

#include "platform/runtime.h"
#include "show/show.h"
#include "tests/support/test_machine.h"

namespace {

using namespace platform;
using keyboard::Key;
using tikholes_test::MachineTest;

// Feeds keys in by Push, PushBreak, PressPause or a timed script, then looks at what the readers
// return, what stays buffered and what time it is. The buffer, the break flag, the pause and the
// clock are state shared by the whole machine, so a test's order of pushes, waits and reads is
// part of what it checks. Exact times hold on the virtual clock; the one test on the real clock
// uses lower bounds. Endings of the program are checked in death tests.
class KeyboardTest : public MachineTest {};

// The sixteenth key is the one lost: reading back a to o in order shows that the refused push
// overwrote nothing.
TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndDropsLaterOnes) {
  for (uint8_t c = 'a'; c < 'a' + 15; ++c) EXPECT_TRUE(keyboard::Push(Key{c, 0}));
  EXPECT_FALSE(keyboard::Push(Key{'z', 0}));
  EXPECT_EQ(keyboard::BufferedKeys(), 15);
  for (uint8_t c = 'a'; c < 'a' + 15; ++c) EXPECT_EQ(ReadKeyChar(), c);
  EXPECT_FALSE(KeyWaiting());
}

// A key with character 0 takes two reads, while q, which has a character, takes one and its scan
// code 0x10 is not returned.
TEST_F(KeyboardTest, ExtendedKeyGivesZeroThenItsScanCode) {
  keyboard::Push(*keyboard::KeyByName("f1"));
  keyboard::Push(Key{'q', 0x10});
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_TRUE(KeyWaiting());  // the second half is still pending
  EXPECT_EQ(ReadKeyChar(), 0x3B);
  EXPECT_EQ(ReadKeyChar(), 'q');
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardTest, KeyNamesMapToBiosPairs) {
  struct Case {
    const char* name;
    // Character first, then scan code. Keys named by their own character expect scan code 0,
    // extended keys character 0.
    Key key;
  };
  const Case cases[] = {
      {"esc", {27, 0x01}},
      {"enter", {13, 0x1C}},
      {"space", {32, 0x39}},
      {"tab", {9, 0x0F}},
      {"backspace", {8, 0x0E}},
      {"up", {0, 0x48}},
      {"pgdn", {0, 0x51}},
      {"del", {0, 0x53}},
      {"f10", {0, 0x44}},
      {"f11", {0, 0x85}},
      {"f12", {0, 0x86}},
      {"alt-q", {0, 0x10}},
      {"alt-m", {0, 0x32}},
      {"alt-1", {0, 0x78}},
      {"alt-0", {0, 0x81}},
      {"alt-]", {0, 0x1B}},
      {"x", {'x', 0}},
      {"=", {'=', 0}},
      // Names in any case; a single character as it stands.
      {"ESC", {27, 0x01}},
      {"F12", {0, 0x86}},
      {"Alt-X", {0, 0x2D}},
      {"ALT-]", {0, 0x1B}},
      {"PgDn", {0, 0x51}},
      {"Enter", {13, 0x1C}},
      {"X", {'X', 0}},
  };
  for (const Case& c : cases) {
    auto k = keyboard::KeyByName(c.name);
    // Must stop the test here, since the next line dereferences the result.
    ASSERT_TRUE(k) << c.name;
    EXPECT_EQ(*k, c.key) << c.name;
  }
  for (const char* bad : {"", "escape", "ESCAPE", "alt-", "Alt-!", "f13", "F13", "ctrl-x", "xy",
                          "escescescescescesc"})
    EXPECT_FALSE(keyboard::KeyByName(bad)) << bad;
}

// Entries are milliseconds=key, split at commas, so the comma itself can't be scripted as a key.
// Times may repeat (2=b,2=ctrl-break) but not go back (10=esc,5=x). An empty list is valid and
// holds no keys.
TEST_F(KeyboardTest, KeyScriptsParseOrSayWhatIsWrong) {
  struct Case {
    const char* list;
    bool ok;
    // Compared only when ok is true; for a refused list the test asks for an error text instead.
    std::size_t keys;
  };
  const Case cases[] = {
      {"100=x", true, 1},
      {"0=esc,10=alt-],10=,", false, 0},
      {"1=a,2=b,2=ctrl-break", true, 3},
      {"1=Ctrl-Break,2=PAUSE,3=Esc,4=F1,5=Alt-Q", true, 5},
      {"1=pause,2=x", true, 2},
      {"", true, 0},
      {"100", false, 0},
      {"=x", false, 0},
      {"x=esc", false, 0},
      {"-5=esc", false, 0},
      {"10=esc,5=x", false, 0},
      {"10=escape", false, 0},
      {"10=esc,", false, 0},
      {"10=,", false, 0},
  };
  for (const Case& c : cases) {
    std::vector<keyboard::ScriptedKey> keys;
    std::string error;
    EXPECT_EQ(keyboard::ParseKeyScript(c.list, keys, error), c.ok) << c.list;
    if (c.ok)
      EXPECT_EQ(keys.size(), c.keys) << c.list;
    else
      EXPECT_FALSE(error.empty()) << c.list;
  }
}

// The bound is inclusive: 80 ms is 80,000 us, and one microsecond earlier there is no key.
TEST_F(KeyboardTest, ScriptedKeyIsThereFromItsOwnMillisecond) {
  std::vector<keyboard::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(keyboard::ParseKeyScript("80=x", keys, error));
  keyboard::SetScript(keys);
  clock::SleepUntilUs(79'999);
  EXPECT_FALSE(KeyWaiting());
  clock::SleepUntilUs(80'000);
  EXPECT_TRUE(KeyWaiting());
}

// The three seconds count from the start of the wait, not from time 0: 500 + 3,000,000 us.
TEST_F(KeyboardTest, KeyWaitWithNothingScriptedGetsEnterThreeSecondsLater) {
  clock::SleepUntilUs(500);
  EXPECT_EQ(ReadKeyChar(), 13);
  EXPECT_EQ(clock::NowUs(), 3'000'500);
}

// Each call takes at most one key, so b stays buffered after the first.
TEST_F(KeyboardTest, CheckpointConsumesOneKeyAndIgnoresAllButEsc) {
  show::LastKey = ' ';
  keyboard::Push(Key{'a', 0});
  keyboard::Push(Key{'b', 0});
  show::CheckEsc();
  EXPECT_EQ(show::LastKey, 'a');
  EXPECT_EQ(keyboard::BufferedKeys(), 1);
  show::CheckEsc();
  EXPECT_EQ(show::LastKey, 'b');
  show::CheckEsc();  // nothing waiting: LastKey stays
  EXPECT_EQ(show::LastKey, 'b');
}

// What the machine does about one WaitMs(1000) from 0 ms with these keys.
TEST_F(KeyboardTest, PauseStopsTheMachineUntilTheNextKeyWhichIsNotRead) {
  struct Case {
    const char* script;
    // The wait's 1000 ms plus the time spent paused. For 100=pause,5000=x that is 1000 + (5000 -
    // 100) = 5900 ms. A second pause key during a pause neither ends it nor restarts it: 100 to
    // 300 adds 200 ms.
    int64_t wait_ends_us;
    std::vector<Key> buffered;
    bool breaks;
  };
  const Case cases[] = {
      {"100=pause,5000=x", 5'900'000, {}, false},
      {"100=pause", 4'000'000, {}, false},  // nobody there: Enter 3 s on
      {"100=pause,200=pause,300=x,400=y", 1'200'000, {Key{'y', 0}}, false},
      {"0=a,100=pause,150=b", 1'050'000, {Key{'a', 0}}, false},
      {"100=pause,300=ctrl-break", 1'200'000, {Key{0, 0}}, true},
      {"1000=pause,2500=x", 2'500'000, {}, false},  // from the wait's very end
      {"2000=pause,2500=x", 1'000'000, {}, false},  // after the wait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    // Time and buffer must start afresh for each case, as the scripts count from 0 ms.
    ResetMachine();
    clock::Start(clock::Kind::kVirtual);
    std::vector<keyboard::ScriptedKey> keys;
    std::string error;
    ASSERT_TRUE(keyboard::ParseKeyScript(c.script, keys, error)) << error;
    keyboard::SetScript(keys);
    WaitMs(1000);
    EXPECT_EQ(clock::NowUs(), c.wait_ends_us);
    EXPECT_FALSE(keyboard::Paused());
    EXPECT_FALSE(clock::Held());
    EXPECT_EQ(keyboard::BreakFlag(), c.breaks);
    // Emptied with Pop because ReadKeyChar would end the program in the case where the break flag
    // is set.
    std::vector<Key> buffered;
    while (auto k = keyboard::Pop()) buffered.push_back(*k);
    EXPECT_EQ(buffered, c.buffered);
  }
}

// The check made at 0 ms comes back at 300 ms and finds nothing, because a was used up in ending
// the pause. The read then waits for b.
TEST_F(KeyboardTest, AKeyCheckDuringAPauseReturnsOnlyOnceTheMachineRunsAgain) {
  std::vector<keyboard::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(keyboard::ParseKeyScript("0=pause,300=a,400=b", keys, error));
  keyboard::SetScript(keys);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(clock::NowUs(), 300'000);
  EXPECT_EQ(ReadKeyChar(), 'b');
  EXPECT_EQ(clock::NowUs(), 400'000);
}

// The wait begins at 4 ms, the pause at 5 ms, and x ends it at 1234 ms. A retrace that fell within
// the pause must not count.
TEST_F(KeyboardTest, ARetraceWaitAcrossAPauseEndsAtARetraceStartAfterIt) {
  std::vector<keyboard::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(keyboard::ParseKeyScript("5=pause,1234=x", keys, error));
  keyboard::SetScript(keys);
  clock::SleepUntilUs(4'000);
  vga13::WaitRetrace();
  EXPECT_GT(clock::NowUs(), 1'234'000);
  EXPECT_EQ(clock::NowUs(), vga::RetraceStartUs(vga::RetraceIndexAt(clock::NowUs())));
  // A frame at about 70 Hz lasts some 14.3 ms, so this bound admits only the first retrace after
  // the pause.
  EXPECT_LT(clock::NowUs(), 1'234'000 + 15'000);
}

// If the stray release took a count to -1, two holds and one release would bring it to 0 and Held
// would be false too early.
TEST_F(KeyboardTest, HoldsNestAndAReleaseWithoutAHoldChangesNothing) {
  clock::Release();
  EXPECT_FALSE(clock::Held());
  clock::Hold();
  clock::Hold();
  clock::Release();
  EXPECT_TRUE(clock::Held());
  clock::Release();
  EXPECT_FALSE(clock::Held());
  keyboard::PressPause();
  clock::Hold();  // the terminal suspended during a pause
  keyboard::Push(Key{'x', 0});
  // The key ends the pause and gives back the pause's own hold only; the other one still stops the
  // clock.
  EXPECT_FALSE(keyboard::Paused());
  EXPECT_TRUE(clock::Held());
  clock::Release();
  EXPECT_FALSE(clock::Held());
  EXPECT_EQ(keyboard::BufferedKeys(), 0);
}

// On the real clock: the host's Pause key, pressed during a pause of 20 ms
// and answered by a key after a few looks at the host. The pause ends no
// sooner than 20 ms of the machine's own time (lower bounds only: the
// machine is shared).
class PausingPresenter final : public Presenter {
 public:
  // The first call presses Pause; the third later call that finds the machine paused pushes x. The
  // base class does the actual waiting, so it must be called on every path.
  void Idle(int64_t deadline_us, bool wake_on_key) override {
    if (!pressed_) {
      pressed_ = true;
      keyboard::PressPause();
    } else if (keyboard::Paused() && ++looks_ == 3) {
      keyboard::Push(Key{'x', 0});
    }
    Presenter::Idle(deadline_us, wake_on_key);
  }

 private:
  bool pressed_ = false;
  int looks_ = 0;
};

TEST_F(KeyboardTest, RealTimeHeldIsNotCountedByAPause) {
  clock::Start(clock::Kind::kReal);
  InstallPresenter(std::make_unique<PausingPresenter>());
  int64_t start_us = clock::NowUs();
  WaitMs(20);
  int64_t took_us = clock::NowUs() - start_us;
  EXPECT_FALSE(keyboard::Paused());
  // Three base waits lie between the press and the key. Two of 50 ms are counted, less 1 ms of
  // slack: 99,000 us.
  EXPECT_GE(clock::HeldUs(), 2 * 50'000 - 1'000) << "two whole looks at the host at least";
  EXPECT_GE(took_us, 20'000 + clock::HeldUs());
  EXPECT_EQ(keyboard::BufferedKeys(), 0);
}

using KeyboardDeathTest = KeyboardTest;

// The threadsafe style runs the test again in a child process up to the exit, so the key is pushed
// there as well.
TEST_F(KeyboardDeathTest, EscAtACheckpointEndsInTheSignOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  keyboard::Push(keyboard::kEsc);
  EXPECT_EXIT(show::CheckEsc(), ::testing::ExitedWithCode(0), "");
}

// Alt-] is character 0 with scan code 0x1B, which is 27, the code of Esc. The first checkpoint
// reads the 0 and goes on; the second reads 27 and takes it for Esc.
TEST_F(KeyboardDeathTest, ExtendedKeyWhoseScanCodeIs27EndsTheShow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  keyboard::Push(*keyboard::KeyByName("alt-]"));
  show::CheckEsc();
  EXPECT_EQ(show::LastKey, 0);
  EXPECT_EXIT(show::CheckEsc(), ::testing::ExitedWithCode(0), "");
}

TEST_F(KeyboardDeathTest, CtrlBreakEndsTheProgramWith255AtTheNextRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  keyboard::Push(Key{'a', 0});
  keyboard::PushBreak();
  EXPECT_TRUE(keyboard::BreakFlag());
  // The break adds an entry of its own behind a. The read still ends the program, though a is
  // first in line.
  EXPECT_EQ(keyboard::BufferedKeys(), 2);
  EXPECT_EXIT(ReadKeyChar(), ::testing::ExitedWithCode(255), "");
}

// With no room for the break's entry the count stays at 15, so the flag alone has to carry the
// break.
TEST_F(KeyboardTest, CtrlBreakWithAFullBufferStillBreaks) {
  for (int i = 0; i < 15; ++i) keyboard::Push(Key{'k', 0});
  keyboard::PushBreak();
  EXPECT_TRUE(keyboard::BreakFlag());
  EXPECT_EQ(keyboard::BufferedKeys(), 15);
}

}  // namespace
