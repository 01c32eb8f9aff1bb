// SPDX-License-Identifier: GPL-3.0-or-later
// The words on the screen, from the machine's own drawing: when a text is
// shown, moved and gone, at which frame, with which box, for the rules of
// platform/words.h one at a time.
#include "platform/words.h"

#include <functional>
#include <string>
#include <vector>

#include "show/showfont.h"
#include "tests/support/case_name.h"
#include "tests/support/machine_screen.h"
#include "tests/support/test_machine.h"

namespace {

using namespace vga13;
using platform::operator""_cp866;
using platform::WaitMs;

// Each word event as "T shown ID picture X Y W H COLOR TEXT", "T moved ID X
// Y W H COLOR" or "T gone ID".
class WordsLog final : public platform::Presenter {
 public:
  // Keeps the pointer and doesn't own the log, so the log has to exist for as long as events can
  // arrive.
  explicit WordsLog(std::vector<std::string>* log) : log_(log) {}
  // The text goes last since it can hold spaces of its own. shown_us must be the time of the very
  // frame that reports the words.
  void WordsShown(const platform::Words& w, int64_t frame_us) override {
    Add(frame_us, "shown " + std::to_string(w.id) + " " + Where(w) + " " + Box(w) + " " + w.utf8);
    EXPECT_EQ(w.shown_us, frame_us);
  }
  // A change of colour in place is reported here as well, so the colour goes with the box. The id
  // ties the event to the earlier "shown".
  void WordsMoved(const platform::Words& w, int64_t frame_us) override {
    Add(frame_us, "moved " + std::to_string(w.id) + " " + Box(w));
  }
  void WordsGone(const platform::Words& w, int64_t frame_us) override {
    Add(frame_us, "gone " + std::to_string(w.id));
  }
  bool LineWritten(const platform::Text&, uint8_t) override { return true; }

 private:
  static std::string Where(const platform::Words& w) {
    return w.place == platform::WordsPlace::kPicture ? "picture" : "text";
  }
  // Pixels for the picture, character cells for the text screen: "Привет" in the 6 x 7 font is 36
  // 7, a console line of nine characters is 9 1.
  static std::string Box(const platform::Words& w) {
    return std::to_string(w.box.x) + " " + std::to_string(w.box.y) + " " + std::to_string(w.box.w) +
           " " + std::to_string(w.box.h) + " " + std::to_string(w.color);
  }
  // The clock must still stand at the frame's own time when the event arrives, so a report made
  // late fails here even if the time it carries is right.
  void Add(int64_t t, const std::string& what) {
    EXPECT_EQ(t, platform::clock::NowUs()) << what;
    log_->push_back(std::to_string(t) + " " + what);
  }
  std::vector<std::string>* log_;
};

// The window offsets of the pixels text sets when drawn at (x, y).
std::vector<int> InkOf(const platform::Text& text, int x, int y) {
  // Bit 0x80 is the leftmost column. Offsets come letter by letter, so the first ones lie in the
  // first letters. Nothing is clipped: the text has to fit on the screen.
  std::vector<int> ink;
  for (int i = 0; i < text.length; ++i)
    for (int r = 0; r < 7; ++r)
      for (int k = 0; k < 6; ++k)
        if (show::ShowFont.glyphs[text.chars[static_cast<std::size_t>(i)]][r] & (0x80 >> k))
          ink.push_back((y + r) * 320 + x + i * 6 + k);
  return ink;
}

// Called by the cases and not by SetUp, since some start on the text screen and one has to refuse
// the mode first.
void Graphics() {
  SetMode13();
  SetFont(show::ShowFont);
}

// Sets entry index to another's colour, moved by delta on every channel.
void CopyColor(uint8_t index, uint8_t from, int delta) {
  // The sums aren't clamped, so the source colour plus delta has to stay within a channel's range.
  // With the same delta on all three channels, the two colours differ by exactly that many levels
  // on each.
  uint8_t r, g, b;
  GetColor(from, r, g, b);
  SetColor(index, static_cast<uint8_t>(r + delta), static_cast<uint8_t>(g + delta),
           static_cast<uint8_t>(b + delta));
}

constexpr platform::Text kHello = "Привет"_cp866;

// Every character a solid 6 x 4 block.
constexpr Font MakeFourRowBlocks() {
  Font f{6, 4, {}};
  for (auto& glyph : f.glyphs)
    for (int r = 0; r < 4; ++r) glyph[r] = 0xFC;
  return f;
}
constexpr Font kFourRowBlocks = MakeFourRowBlocks();

struct WordsCase {
  const char* what;
  std::function<void()> run;
  // Compared whole and in order, so an unexpected event fails just as a missing one does; an empty
  // list means no words were reported.
  std::vector<std::string> events;
};

void PrintTo(const WordsCase& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

// Serves both the table of cases and the plain TEST_F at the end, which has no parameter and so
// must not call GetParam.
class WordsTest : public tikholes_test::MachineTest,
                  public ::testing::WithParamInterface<WordsCase> {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    platform::InstallPresenter(std::make_unique<WordsLog>(&log_));
  }
  std::vector<std::string> log_;
};

// The log is compared right after the script, so a script has to end with a wait: changes are
// reported at a frame, and a wait makes one.
TEST_P(WordsTest, AreReportedAtTheFramesTheyShowIn) {
  GetParam().run();
  EXPECT_EQ(log_, GetParam().events);
}

// Pixels overwritten: up to just under a quarter of the ink leaves the
// words there, a quarter takes them away.
void Damage(int pixels) {
  Graphics();
  DrawText(10, 20, 14, 14, kHello);
  WaitMs(10);
  std::vector<int> ink = InkOf(kHello, 10, 20);
  // Zero is the background here, so each write removes one ink pixel. The count must not exceed
  // ink.size().
  for (int i = 0; i < pixels; ++i) VideoSeg[ink[static_cast<std::size_t>(i)]] = 0;
  WaitMs(10);
}
int QuarterOfInk() {
  // Rounded up, so that the count is at least a quarter and one less is under it: 90 pixels of ink
  // would give 93 / 4 = 23, where 4 * 23 = 92 reaches 90 and 4 * 22 = 88 does not.
  return static_cast<int>(InkOf(kHello, 10, 20).size() + 3) / 4;
}

// Time starts at 0, and a wait makes its frame before the clock moves on: a text drawn at 0 and
// followed by WaitMs(10) shows at 0, and what changes after that wait is seen at 10000 us by the
// next one.
INSTANTIATE_TEST_SUITE_P(
    Rules, WordsTest,
    ::testing::Values(
        WordsCase{"a text shows from the frame after its drawing",
                  [] {
                    Graphics();
                    WaitMs(10);
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(100);
                  },
                  {"10000 shown 1 picture 10 20 36 7 14 Привет"}},
        WordsCase{"a text drawn over before any time passed was never shown",
                  [] {
                    Graphics();
                    DrawText(10, 20, 14, 14, kHello);
                    ClearScreen(0);
                    WaitMs(10);
                  },
                  {}},
        WordsCase{"a cleared text is gone at the next frame",
                  [] {
                    Graphics();
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                    ClearScreen(3);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 10 20 36 7 14 Привет", "10000 gone 1"}},
        WordsCase{"stray pixels on less than a quarter of the ink leave it",
                  [] { Damage(QuarterOfInk() - 1); },
                  {"0 shown 1 picture 10 20 36 7 14 Привет"}},
        WordsCase{"a quarter of the ink overwritten takes it away",
                  [] { Damage(QuarterOfInk()); },
                  {"0 shown 1 picture 10 20 36 7 14 Привет", "10000 gone 1"}},
        WordsCase{"its colour faded to within 3 levels of the background's is gone",
                  [] {
                    Graphics();
                    ClearScreen(1);
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                    // The palette alone changes; the pixels keep their indexes 14 and 1.
                    CopyColor(14, 1, 3);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 10 20 36 7 14 Привет", "10000 gone 1"}},
        WordsCase{"4 levels from the background it still shows",
                  [] {
                    Graphics();
                    ClearScreen(1);
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                    CopyColor(14, 1, 4);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 10 20 36 7 14 Привет"}},
        WordsCase{"a palette all black leaves no words",
                  [] {
                    Graphics();
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                    SetPalette(Palette{});
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 10 20 36 7 14 Привет", "10000 gone 1"}},
        WordsCase{"a mode set ends them",
                  [] {
                    Graphics();
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                    SetTextMode();
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 10 20 36 7 14 Привет", "10000 gone 1"}},
        WordsCase{"the same text erased and drawn a row lower moved",
                  [] {
                    Graphics();
                    for (int y = 20; y <= 22; ++y) {
                      // Erases rows y - 1 to y + 8, which covers the text one row higher. Erasing
                      // and drawing fall between two frames, so the next frame sees a single move
                      // and the id stays 1.
                      Rectangle(0, static_cast<int16_t>(y - 1), 320, 10, 0, true);
                      DrawText(10, static_cast<int16_t>(y), 14, 14, kHello);
                      WaitMs(80);
                    }
                  },
                  {"0 shown 1 picture 10 20 36 7 14 Привет", "80000 moved 1 10 21 36 7 14",
                   "160000 moved 1 10 22 36 7 14"}},
        WordsCase{"drawn again in its place and colour, nothing changes",
                  [] {
                    Graphics();
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                    ClearScreen(0);
                    DrawText(10, 20, 14, 14, kHello);
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 10 20 36 7 14 Привет"}},
        WordsCase{"drawn again in its place in another colour, it moved to that colour",
                  [] {
                    Graphics();
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                    DrawText(10, 20, 12, 12, kHello);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 10 20 36 7 14 Привет", "10000 moved 1 10 20 36 7 12"}},
        WordsCase{"a newer text over part of an older one takes its place",
                  [] {
                    Graphics();
                    DrawText(0, 0, 14, 14, "Сказ про то, как мы ездили"_cp866);
                    WaitMs(10);
                    // Two of 26 characters are covered, far less than a quarter, so it is the
                    // newer text that ends the older one and not the damage rule. The colour
                    // reported is the second of the two, 12.
                    DrawText(0, 0, 0, 12, "Ах"_cp866);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 0 0 156 7 14 Сказ про то, как мы ездили", "10000 gone 1",
                   "10000 shown 2 picture 0 0 12 7 12 Ах"}},
        WordsCase{"two texts drawn side by side are two words, shown in drawing order",
                  [] {
                    Graphics();
                    DrawText(0, 0, 14, 14, "раз"_cp866);
                    DrawText(0, 10, 14, 14, "два"_cp866);
                    WaitMs(10);
                    Rectangle(0, 0, 20, 8, 0, true);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 0 0 18 7 14 раз", "0 shown 2 picture 0 10 18 7 14 два",
                   "10000 gone 1"}},
        WordsCase{"text in the window's hidden tail, or of spaces only, is no words",
                  [] {
                    Graphics();
                    // Row 200 starts at offset 64000, and four rows of 320 end at 65280, past the
                    // visible rows but inside the 65536-byte window. The seven rows of ShowFont
                    // would run past its end.
                    SetFont(kFourRowBlocks);
                    DrawText(0, 200, 14, 14, kHello);
                    SetFont(show::ShowFont);
                    DrawText(0, 0, 14, 14, "    "_cp866);
                    WaitMs(10);
                  },
                  {}},
        WordsCase{"the rows of a text that run past the hidden tail show at the top",
                  [] {
                    Graphics();
                    // Offsets wrap at 65536: row 204 starts at 65280 and is still hidden, row 205
                    // at 65600 - 65536 = 64. So the last two of the seven rows show, at x 64 and y
                    // 0.
                    DrawText(0, 200, 14, 14, kHello);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 64 0 36 2 14 Привет"}},
        WordsCase{"a text running on past the right edge spans the width and a row more",
                  [] {
                    Graphics();
                    // 300 + 36 = 336, so the last 16 columns run on into the row below, at x 0 to
                    // 15. One box around both parts is 320 wide and 7 + 1 rows high.
                    DrawText(300, 10, 14, 14, kHello);
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 0 10 320 8 14 Привет"}},
        WordsCase{"a text drawn while graphics mode was refused shows nothing",
                  [] {
                    platform::vga::RefuseGraphicsMode(true);
                    Graphics();
                    DrawText(10, 20, 14, 14, kHello);
                    WaitMs(10);
                  },
                  {}},
        WordsCase{"low codes are the PC's symbols in UTF-8",
                  [] {
                    Graphics();
                    // Byte 0x0A is drawn as a character, not taken as a line break: four
                    // characters, 24 pixels.
                    DrawText(10, 20, 14, 14, platform::TextFromBytes("\x01\x03\x0a\x7f"));
                    WaitMs(10);
                  },
                  {"0 shown 1 picture 10 20 24 7 14 ☺♥◙⌂"}},
        WordsCase{"a retrace wait is a frame",
                  [] {
                    Graphics();
                    WaitMs(1);
                    DrawText(10, 20, 14, 14, kHello);
                    WaitRetrace();
                  },
                  {"1000 shown 1 picture 10 20 36 7 14 Привет"}},
        WordsCase{"a key wait is a frame",
                  [] {
                    Graphics();
                    WaitMs(1);
                    DrawText(10, 20, 14, 14, kHello);
                    // The key wait takes 3 s of the machine's time here: its frame is at the
                    // start, 1000 us, and the clear after it is seen at 3001000.
                    platform::ReadKeyChar();
                    ClearScreen(0);
                    WaitMs(1);
                  },
                  {"1000 shown 1 picture 10 20 36 7 14 Привет", "3001000 gone 1"}},
        WordsCase{"a console line is words on the text screen until the mode changes",
                  [] {
                    WaitMs(1);
                    platform::SetTextColor(11);
                    // Leading spaces count: 3 + 6 = 9 cells, and they stay in the text. The next
                    // line, of spaces alone, gives no words.
                    platform::WriteConsoleLine("   Кстати"_cp866);
                    platform::WriteConsoleLine("   "_cp866);
                    WaitMs(10);
                    Graphics();
                    WaitMs(10);
                  },
                  {"1000 shown 1 text 0 0 9 1 11    Кстати", "11000 gone 1"}},
        WordsCase{"a console line scrolled up is gone",
                  [] {
                    platform::WriteConsoleLine("top"_cp866);
                    WaitMs(10);
                    // The text screen has 25 rows: after "top", 24 lines fill rows 1 to 24, and
                    // the end of the last one scrolls row 0 away. Lines of one space add no words
                    // of their own.
                    for (int i = 0; i < 24; ++i) platform::WriteConsoleLine(" "_cp866);
                    WaitMs(10);
                  },
                  {"0 shown 1 text 0 0 3 1 7 top", "10000 gone 1"}}),
    tikholes_test::NameFromWhat{});

TEST_F(WordsTest, OnScreenHoldsTheWordsOfTheLastFrameOldestFirst) {
  Graphics();
  DrawText(0, 0, 14, 14, "раз"_cp866);
  DrawText(0, 10, 14, 14, "два"_cp866);
  EXPECT_TRUE(platform::words::OnScreen().empty()) << "no frame has shown them yet";
  WaitMs(10);
  ASSERT_EQ(platform::words::OnScreen().size(), 2u);
  EXPECT_EQ(platform::words::OnScreen()[0].utf8, "раз");
  EXPECT_EQ(platform::words::OnScreen()[1].utf8, "два");
  EXPECT_EQ(platform::words::OnScreen()[1].text, "два"_cp866);
  // Rows 0 to 19 hold both texts. The second is drawn again before the next frame, one row lower,
  // so it keeps its id 2 and its first shown_us, while the first is gone.
  Rectangle(0, 0, 20, 20, 0, true);
  DrawText(0, 11, 14, 14, "два"_cp866);
  WaitMs(10);
  ASSERT_EQ(platform::words::OnScreen().size(), 1u);
  EXPECT_EQ(platform::words::OnScreen()[0].id, 2u);
  EXPECT_EQ(platform::words::OnScreen()[0].box, (platform::WordsBox{0, 11, 18, 7}));
  EXPECT_EQ(platform::words::OnScreen()[0].shown_us, 0);
}

}  // namespace
