// The BIOS keyboard buffer, the key reads of the runtime and the show's
// checkpoint.
#include "platform/keyboard.h"

#include "platform/runtime.h"
#include "show/show.h"
#include "tests/unit/test_machine.h"

namespace {

using namespace platform;
using keyboard::Key;
using tikholes_test::MachineTest;

class KeyboardTest : public MachineTest {};

TEST_F(KeyboardTest, BufferHoldsFifteenKeysAndDropsLaterOnes) {
  for (uint8_t c = 'a'; c < 'a' + 15; ++c) EXPECT_TRUE(keyboard::Push(Key{c, 0}));
  EXPECT_FALSE(keyboard::Push(Key{'z', 0}));
  EXPECT_EQ(keyboard::BufferedKeys(), 15);
  for (uint8_t c = 'a'; c < 'a' + 15; ++c) EXPECT_EQ(ReadKeyChar(), c);
  EXPECT_FALSE(KeyWaiting());
}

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
    Key key;
  };
  const Case cases[] = {
      {"esc", {27, 0x01}},      {"enter", {13, 0x1C}}, {"space", {32, 0x39}}, {"tab", {9, 0x0F}},
      {"backspace", {8, 0x0E}}, {"up", {0, 0x48}},     {"pgdn", {0, 0x51}},   {"del", {0, 0x53}},
      {"f10", {0, 0x44}},       {"f11", {0, 0x85}},    {"f12", {0, 0x86}},    {"alt-q", {0, 0x10}},
      {"alt-m", {0, 0x32}},     {"alt-1", {0, 0x78}},  {"alt-0", {0, 0x81}},  {"alt-]", {0, 0x1B}},
      {"x", {'x', 0}},          {"=", {'=', 0}},
  };
  for (const Case& c : cases) {
    auto k = keyboard::KeyByName(c.name);
    ASSERT_TRUE(k) << c.name;
    EXPECT_EQ(*k, c.key) << c.name;
  }
  for (const char* bad : {"", "escape", "alt-", "alt-!", "f13", "ctrl-x", "xy"})
    EXPECT_FALSE(keyboard::KeyByName(bad)) << bad;
}

TEST_F(KeyboardTest, KeyScriptsParseOrSayWhatIsWrong) {
  struct Case {
    const char* list;
    bool ok;
    std::size_t keys;
  };
  const Case cases[] = {
      {"100=x", true, 1},
      {"0=esc,10=alt-],10=,", false, 0},
      {"1=a,2=b,2=ctrl-break", true, 3},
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

TEST_F(KeyboardTest, KeyWaitWithNothingScriptedGetsEnterThreeSecondsLater) {
  clock::SleepUntilUs(500);
  EXPECT_EQ(ReadKeyChar(), 13);
  EXPECT_EQ(clock::NowUs(), 3'000'500);
}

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

using KeyboardDeathTest = KeyboardTest;

TEST_F(KeyboardDeathTest, EscAtACheckpointEndsInTheSignOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  keyboard::Push(keyboard::kEsc);
  EXPECT_EXIT(show::CheckEsc(), ::testing::ExitedWithCode(0), "");
}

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
  EXPECT_EQ(keyboard::BufferedKeys(), 2);
  EXPECT_EXIT(ReadKeyChar(), ::testing::ExitedWithCode(255), "");
}

TEST_F(KeyboardTest, CtrlBreakWithAFullBufferStillBreaks) {
  for (int i = 0; i < 15; ++i) keyboard::Push(Key{'k', 0});
  keyboard::PushBreak();
  EXPECT_TRUE(keyboard::BreakFlag());
  EXPECT_EQ(keyboard::BufferedKeys(), 15);
}

}  // namespace
