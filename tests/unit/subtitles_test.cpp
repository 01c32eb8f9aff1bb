// SPDX-License-Identifier: GPL-3.0-or-later
// The subtitles: the show's words in English (its table, names
// transliterated or given in crew.txt) or in Russian, as cues that follow the
// word events of a whole run, and as WebVTT.
#include "platform/subtitles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/presenter.h"
#include "show/english.h"
#include "tests/support/captured_show.h"
#include "tests/support/crew_turn.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using platform::operator""_cp866;
using platform::Text;
using platform::Words;
using platform::subtitles::Cue;
using platform::subtitles::Follower;
using platform::subtitles::Language;

// Some letters turn into several, whose case depends on the neighbours: ЩИ gives SHCHI and ОШ.
// gives OSH., but Щука gives Shchuka and a lone Ш. gives Sh. The soft sign is dropped, and Latin
// letters and digits stay as they are.
TEST(Transliterate, WritesRussianLettersInLatinOnesAsNamesAre) {
  const struct {
    const char* russian;
    const char* latin;
  } cases[] = {
      {"Тобрек", "Tobrek"},
      {"Хельмур", "Khelmur"},
      {"Булвекс", "Bulveks"},
      {"Жанна", "Zhanna"},
      {"ЖАЛЬ", "ZHAL"},
      {"ЩИ и Щука", "SHCHI i Shchuka"},
      {"Юля, Ёжик, Яша", "Yulya, Yozhik, Yasha"},
      {"Пётр Ильич", "Pyotr Ilich"},
      {"ОШ.", "OSH."},
      {"Ш. Холмс", "Sh. Kholms"},
      {"Цой 2004v.", "Tsoy 2004v."},
      {"Олесь Гончар, Їжак, Євген, Ўладзь", "Oles Gonchar, Yizhak, Yevgen, Uladz"},
      {"Anna-Lisa", "Anna-Lisa"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::subtitles::Transliterate(c.russian), c.latin) << c.russian;
}

// The UTF-8 is derived from the CP866 text, so the two agree. The box has the same size whatever
// the text, so only its place differs between calls.
Words Drawn(uint32_t id, const Text& text, int16_t y, int16_t x = 0) {
  Words w;
  w.id = id;
  w.text = text;
  w.utf8 = platform::ScreenTextToUtf8(text);
  w.box = {x, y, 60, 7};
  return w;
}

// With the show's own table in use, as the show hands it over.
class SubtitlesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::subtitles::UseTranslations(show::EnglishTexts()); }
  // The table is set through a free function and would outlive the fixture, so an empty one is put
  // back for the tests that follow.
  void TearDown() override { platform::subtitles::UseTranslations({}); }
};

TEST_F(SubtitlesTest, AreTheWordsOnTheScreenTopToBottomInTheLanguage) {
  // The words at y 75 come first in the list, yet the expected text starts with those at y 60: the
  // order comes from the boxes, not from the list or the ids.
  const std::vector<Words> words = {
      Drawn(1, "ОСТАЛОСЬ"_cp866, 75),
      Drawn(2, "ПОШЕЛ ОБРАТНЫЙ ОТСЧЕТ..."_cp866, 60),
  };
  EXPECT_EQ(platform::subtitles::SubtitleOf(words, Language::kEnglish),
            "THE COUNTDOWN HAS BEGUN...\nREMAINING");
  EXPECT_EQ(platform::subtitles::SubtitleOf(words, Language::kRussian),
            "ПОШЕЛ ОБРАТНЫЙ ОТСЧЕТ...\nОСТАЛОСЬ");
  EXPECT_EQ(platform::subtitles::SubtitleOf(words, Language::kOff), "");
  // Spaces as a reader wants them; a number in its place; any other text
  // transliterated.
  const Words title = Drawn(3, " про    то,    как    мы     ездили     в     Тихолес!"_cp866, 0);
  EXPECT_EQ(platform::subtitles::LineOf(title, Language::kRussian),
            "про то, как мы ездили в Тихолес!");
  EXPECT_EQ(platform::subtitles::LineOf(title, Language::kEnglish), "of how we went to Tikholes!");
  // The number is carried into the middle of the English sentence. Without one, as in the next
  // check, the line is transliterated instead and its trailing space dropped.
  EXPECT_EQ(platform::subtitles::LineOf(Drawn(4, "Итак нас было 12"_cp866, 0), Language::kEnglish),
            "So there were 12 of us");
  EXPECT_EQ(platform::subtitles::LineOf(Drawn(5, "Итак нас было "_cp866, 0), Language::kEnglish),
            "Itak nas bylo");
  EXPECT_EQ(platform::subtitles::LineOf(Drawn(6, "Хельмур"_cp866, 0), Language::kEnglish),
            "Khelmur");
}

// A cue follows the text a reader sees, not the ids. The first opens at 1000 and lasts through the
// move and the change of id at 3000, until another text replaces it at 4000; that one lasts
// through 5000 and 6000 until End.
TEST(Follower, MakesOneCueForWhatStaysTheSameAcrossFrames) {
  Follower f(Language::kRussian);
  const Words a = Drawn(1, "Сказ про то"_cp866, 1);
  Words a_lower = a;
  a_lower.box.y = 2;
  const Words b = Drawn(2, "Сказ  про  то"_cp866, 3);  // the same line to a reader
  const Words c = Drawn(3, "А ЖАЛЬ..."_cp866, 100);
  f.Shown(a, 1000);
  EXPECT_EQ(f.Now(), "Сказ про то");
  f.Moved(a_lower, 2000);  // a move is no new cue
  f.Gone(a_lower, 3000);   // gone and the same line shown in one frame: no new cue
  f.Shown(b, 3000);
  f.Gone(b, 4000);
  f.Shown(c, 4000);
  f.Gone(c, 5000);
  f.Shown(c, 5000);  // nothing in between, even for an instant
  f.Shown(a, 6000);  // a second line
  f.Gone(a, 6000);   // gone in the frame it came: never shown
  // End closes the cue still showing, at 7000. TakeEnded then hands over the ended cues and
  // empties the list, so a second call returns nothing.
  f.End(7000);
  const std::vector<Cue> want = {{1000, 4000, "Сказ про то"}, {4000, 7000, "А ЖАЛЬ..."}};
  EXPECT_EQ(f.TakeEnded(), want);
  EXPECT_TRUE(f.TakeEnded().empty());
  EXPECT_EQ(f.Now(), "");
}

TEST(WebVtt, HasTheCuesWithTheirTimesAndTheirTextEscaped) {
  // Times are in microseconds and rounded to the nearest millisecond: 3'600'000'499 gives .000,
  // while 3'723'456'500 ends in half a millisecond and gives .457. The line break in the text
  // stays inside its cue.
  const std::vector<Cue> cues = {{0, 80'000, "Сказ про то"},
                                 {3'600'000'499, 3'723'456'500, "A <b> & C\n> D"}};
  EXPECT_EQ(platform::subtitles::WebVtt(cues),
            "WEBVTT\n"
            "\n"
            "00:00:00.000 --> 00:00:00.080\n"
            "Сказ про то\n"
            "\n"
            "01:00:00.000 --> 01:02:03.457\n"
            "A &lt;b&gt; &amp; C\n"
            "&gt; D\n");
}

// In the show's process: follows the whole run's words to its cues, and
// writes them, one a line ("START END TEXT", the lines of TEXT joined by
// " / ").
class CueWriter final : public platform::Presenter {
 public:
  CueWriter(tikholes_test::CaptureWrite write, Language language)
      : write_(std::move(write)), follower_(language) {}
  void WordsShown(const Words& w, int64_t t) override { follower_.Shown(w, t); }
  void WordsMoved(const Words& w, int64_t t) override { follower_.Moved(w, t); }
  void WordsGone(const Words& w, int64_t t) override { follower_.Gone(w, t); }
  bool LineWritten(const Text&, uint8_t) override { return true; }
  // Cues are written only here, as the program ends. End has to come before TakeEnded, or the cue
  // still on the screen would not be among the ended ones.
  void Exiting(int) override {
    follower_.End(platform::clock::NowUs());
    for (const Cue& c : follower_.TakeEnded()) {
      std::string text = c.text;
      // The reader splits the output at line breaks, so none may stay in the text. The loop ends
      // because the replacement holds no line break itself.
      for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, " / ");
      const std::string line =
          std::to_string(c.start_us) + " " + std::to_string(c.end_us) + " " + text + "\n";
      write_(line.data(), line.size());
    }
  }

 private:
  tikholes_test::CaptureWrite write_;
  Follower follower_;
};

struct CueLine {
  int64_t start_us = 0;
  int64_t end_us = 0;
  std::string text;
};

// Runs the show in a child process with a CueWriter as its presenter, then parses the bytes it
// wrote. A bad exit code is reported but doesn't stop the parsing, so a failed run may give a
// short list.
std::vector<CueLine> CuesOfRun(const std::string& folder, Language language) {
  const tikholes_test::ChildShow run =
      tikholes_test::PlayShowInChild(folder, {}, [language](const tikholes_test::CaptureWrite& w) {
        return std::make_unique<CueWriter>(w, language);
      });
  EXPECT_EQ(run.exit_code, 0);
  std::vector<CueLine> cues;
  std::istringstream in(run.bytes);
  for (std::string line; std::getline(in, line);) {
    CueLine c;
    std::istringstream fields(line);
    fields >> c.start_us >> c.end_us;
    // Skips the space after the second number, then takes the rest of the line, since the text has
    // spaces of its own.
    std::getline(fields >> std::ws, c.text);
    cues.push_back(c);
  }
  return cues;
}

std::vector<std::string> TextsOf(const std::vector<CueLine>& cues) {
  std::vector<std::string> texts;
  for (const CueLine& c : cues) texts.push_back(c.text);
  return texts;
}

// The show's subtitles from its first frame to its end: the title one cue
// while its words only spread, the crew's names transliterated, the closing
// lines for their twelve seconds each, the sign-off until the program ends.
TEST(ShowSubtitles, AreTheWholeShowInEnglish) {
  const std::vector<CueLine> cues = CuesOfRun("", Language::kEnglish);
  const std::vector<std::string> want = {
      "The tale of how we went to Tikholes!",
      "of how we went to Tikholes!",
      "how we went to",
      "Taking part in the journey:",
      "Tobrek",
      "Melvist",
      "Gorvint",
      "Khelmur",
      "Orvel",
      "Bulveks",
      "Kviro",
      "Zemfal",
      "MEET THEM...",
      "So there were 8 of us",
      "THE COUNTDOWN HAS BEGUN... / REMAINING",
      "RUN FOR YOUR LIVES!!! / THE COUNTDOWN HAS BEGUN... / REMAINING",
      "RUN FOR YOUR LIVES!!! / THE COUNTDOWN HAS BEGUN...",
      "RUN FOR YOUR LIVES!!!",
      "BUT NOBODY WENT ANYWHERE!!!",
      "A PITY, THOUGH...",
      "By the way, this little program was written by Orvel, 2004v.",
  };
  // Has to stop the test on a mismatch: the checks below index up to cues[19] and would read past
  // the end of a shorter list.
  ASSERT_EQ(TextsOf(cues), want);
  EXPECT_EQ(cues.front().start_us, 0) << "the title from the first frame";
  // Runs from the start of the first cue to the end of the third, as the title's wording changes
  // twice on the way.
  EXPECT_EQ(cues[2].end_us - cues[0].start_us, 15'200'000) << "the title drop";
  EXPECT_EQ(cues[12].end_us - cues[12].start_us, 10'000) << "the greeting's 10 ms";
  EXPECT_EQ(cues[13].end_us - cues[13].start_us, 8'000'000);
  EXPECT_EQ(cues[18].end_us - cues[18].start_us, 12'000'000) << "nobody went";
  EXPECT_EQ(cues[19].end_us - cues[19].start_us, 12'000'000) << "a pity";
  for (std::size_t i = 1; i < cues.size(); ++i)
    EXPECT_GE(cues[i].start_us, cues[i - 1].end_us) << cues[i].text;
}

TEST(ShowSubtitles, GiveCrewTxtsNamesInEnglishOrTransliteratedAndInRussianAsDrawn) {
  tikholes_test::ScratchDir dir;
  tikholes_test::CopyBuiltPictures(dir.path());
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the child starts. The entries cover three cases: both names given, only a
  // Russian one, only an English one.
  std::ofstream(dir.path() / "crew.txt") << "tobrek = Вася\n"
                                            "tobrek.en = Basil\n"
                                            "melvist = Пётр Ильич\n"
                                            "helmur.en = Helmut\n";
  const std::vector<std::string> english = TextsOf(CuesOfRun(dir.path(), Language::kEnglish));
  // Entries 4 to 11 are the eight names, after three title cues and the heading, so the list must
  // reach past them before they are sliced out.
  ASSERT_GT(english.size(), 12u);
  // An English name from crew.txt is used where there is one. It is Petr, not Pyotr, because the
  // words on the screen already have е for ё, as the Russian list below shows.
  EXPECT_EQ(std::vector<std::string>(english.begin() + 4, english.begin() + 12),
            (std::vector<std::string>{"Basil", "Petr Ilich", "Gorvint", "Helmut", "Orvel",
                                      "Bulveks", "Kviro", "Zemfal"}));
  const std::vector<std::string> russian = TextsOf(CuesOfRun(dir.path(), Language::kRussian));
  ASSERT_GT(russian.size(), 12u);
  EXPECT_EQ(russian.front(), "Сказ про то, как мы ездили в Тихолес!");
  // An English name alone leaves the Russian line as it was: helmur.en is set, yet Хельмур stays.
  EXPECT_EQ(std::vector<std::string>(russian.begin() + 4, russian.begin() + 12),
            (std::vector<std::string>{"Вася", "Петр Ильич", "Горвинт", "Хельмур", "Орвель",
                                      "Булвекс", "Квиро", "Земфаль"}));
  EXPECT_EQ(russian.back(), "Кстати, эту небольшую программу написал Орвель, 2004v.");
}

}  // namespace
