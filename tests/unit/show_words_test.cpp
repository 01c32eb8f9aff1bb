// SPDX-License-Identifier: GPL-3.0-or-later
// The show's words as the presenters learn them, checked against the screen
// itself: the show runs on the virtual clock, and at every frame the words
// the events say are there (and words::OnScreen) must be exactly the show's
// texts that the frame's pixels show legibly where the show draws them. So
// each text is reported in the frame it first shows in and gone in the frame
// it disappears in, whatever the run does: Esc, keys held in the buffer,
// Ctrl+Break, the Pause key, a crew.txt of one's own.
#include <bit>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/presenter.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "platform/words.h"
#include "show/crew.h"
#include "show/show.h"
#include "show/showfont.h"
#include "tests/support/captured_show.h"
#include "tests/support/case_name.h"
#include "tests/support/crew_turn.h"
#include "tests/support/test_machine.h"

namespace {

namespace fs = std::filesystem;
namespace vga = platform::vga;
using platform::operator""_cp866;
using platform::Text;

// Where the show draws a text (any row from y_from to y_to), in which colour.
struct Placement {
  Text text;
  int x;
  int y_from;
  int y_to;
  uint8_t color;
};

constexpr Text kSignOff = "   Кстати, эту небольшую программу написал Орвель, 2004v."_cp866;
constexpr Text kBreak = "^C"_cp866;

const Text kTitles[] = {
    "Сказ про то, как мы ездили в Тихолес!"_cp866,
    "Сказ  про  то,  как  мы  ездили  в  Тихолес!"_cp866,
    "Сказ   про   то,   как   мы   ездили   в   Тихолес!"_cp866,
    " про    то,    как    мы     ездили     в     Тихолес!"_cp866,
    "  то,      как     мы       ездили       в"_cp866,
};

// Every place the show writes a fixed text, with the crew's captions given.
std::vector<Placement> ShowPlacements(const std::vector<Text>& captions) {
  std::vector<Placement> p;
  const int title_x[] = {40, 20, 0, 0, 0};
  for (int i = 0; i < 5; ++i) p.push_back({kTitles[i], title_x[i], 0, 199, 14});
  p.push_back({" В путешествии участвовали:"_cp866, 80, 100, 100, 14});
  for (std::size_t i = 0; i < captions.size(); ++i)
    p.push_back({captions[i], 110, 190, 190, show::CrewColors[i]});
  p.push_back({"ВСТРЕЧАЙТЕ..."_cp866, 120, 100, 100, 46});
  p.push_back({"Итак нас было 8"_cp866, 100, 100, 100, 43});
  p.push_back({"ПОШЕЛ ОБРАТНЫЙ ОТСЧЕТ..."_cp866, 85, 60, 60, 101});
  p.push_back({"ОСТАЛОСЬ"_cp866, 125, 75, 75, 89});
  p.push_back({"СПАСАЙСЯ, КТО МОЖЕТ!!!"_cp866, 95, 30, 30, 156});
  p.push_back({"НО НИКТО НИКУДА НЕ ПОЕХАЛ!!!"_cp866, 65, 100, 100, 209});
  p.push_back({"А ЖАЛЬ..."_cp866, 105, 100, 100, 69});
  return p;
}

std::string Describe(bool picture, int x, int y, int w, int h, int color, const Text& text) {
  return std::string(picture ? "picture " : "text ") + std::to_string(x) + " " + std::to_string(y) +
         " " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(color) + " " +
         platform::ScreenTextToUtf8(text);
}

std::string Describe(const platform::Words& w) {
  return Describe(w.place == platform::WordsPlace::kPicture, w.box.x, w.box.y, w.box.w, w.box.h,
                  w.color, w.text);
}

// How many pixels the glyphs of text set.
int InkOf(const Text& text) {
  int ink = 0;
  for (int i = 0; i < text.length; ++i)
    for (int r = 0; r < 7; ++r)
      ink += std::popcount(static_cast<unsigned>(
          show::ShowFont.glyphs[text.chars[static_cast<std::size_t>(i)]][r] & 0xFC));
  return ink;
}

// The texts the screen shows legibly, by looking at its pixels and cells
// only: a text at a placement is legible when fewer than a quarter of its
// ink pixels are damaged (an ink pixel that does not look like the text's
// colour, a paper pixel that does; alike: within 3 levels on each channel).
class ScreenReader {
 public:
  explicit ScreenReader(std::vector<Placement> placements) : placements_(std::move(placements)) {}

  std::vector<std::string> Legible() {
    const uint8_t* memory = vga::VideoMemory();
    const uint8_t mode = vga::BiosQueryMode();
    const bool same = mode == last_mode_ &&
                      std::memcmp(memory, last_memory_.data(), last_memory_.size()) == 0 &&
                      vga::Dac() == last_dac_ && vga::TextScreenState().cells == last_cells_;
    if (same && !first_) return last_;
    first_ = false;
    last_mode_ = mode;
    std::memcpy(last_memory_.data(), memory, last_memory_.size());
    last_dac_ = vga::Dac();
    last_cells_ = vga::TextScreenState().cells;
    last_.clear();
    if (mode == vga::kModeGraphics) {
      for (const Placement& p : placements_) ReadPicture(p);
    } else {
      for (const Text& line : {kSignOff, kBreak})
        for (int row = 0; row < vga::kTextRows; ++row) ReadLine(line, row);
    }
    std::sort(last_.begin(), last_.end());
    return last_;
  }

 private:
  void ReadPicture(const Placement& p) {
    const uint8_t* dac = vga::Dac().data();
    std::array<bool, 256> alike{};
    for (int i = 0; i < 256; ++i) {
      bool a = true;
      for (int c = 0; c < 3; ++c) a &= std::abs(dac[i * 3 + c] - dac[p.color * 3 + c]) <= 3;
      alike[static_cast<std::size_t>(i)] = a;
    }
    if (p.y_from == p.y_to) return ReadPictureAt(p, p.y_from, alike);
    // A text that may stand in any row: where its rows hold too few pixels
    // of its colour, it is not there, without looking closer.
    const uint8_t* memory = vga::VideoMemory();
    std::array<int, vga::kScreenHeight> alike_in_row{};
    for (int y = 0; y < vga::kScreenHeight; ++y)
      for (int x = 0; x < vga::kScreenWidth; ++x)
        alike_in_row[static_cast<std::size_t>(y)] += alike[memory[y * vga::kScreenWidth + x]];
    const int ink = InkOf(p.text);
    for (int y = p.y_from; y <= p.y_to; ++y) {
      if (y + 8 <= vga::kScreenHeight) {
        int near = 0;
        for (int r = 0; r < 8; ++r) near += alike_in_row[static_cast<std::size_t>(y + r)];
        if (near * 4 <= 3 * ink) continue;
      }
      ReadPictureAt(p, y, alike);
    }
  }

  void ReadPictureAt(const Placement& p, int y, const std::array<bool, 256>& alike) {
    const uint8_t* memory = vga::VideoMemory();
    int ink = 0, damaged = 0;
    int x0 = 320, y0 = 200, x1 = -1, y1 = -1;
    for (int i = 0; i < p.text.length; ++i)
      for (int r = 0; r < 7; ++r)
        for (int k = 0; k < 6; ++k) {
          const int offset = (y * 320 + p.x + i * 6 + r * 320 + k) & 0xFFFF;
          if (offset >= vga::kVisibleBytes) continue;
          x0 = std::min(x0, offset % 320);
          x1 = std::max(x1, offset % 320);
          y0 = std::min(y0, offset / 320);
          y1 = std::max(y1, offset / 320);
          const bool set =
              show::ShowFont.glyphs[p.text.chars[static_cast<std::size_t>(i)]][r] & (0x80 >> k);
          const bool looks = alike[memory[offset]];
          ink += set;
          damaged += set != looks;
        }
    if (ink > 0 && damaged * 4 < ink)
      last_.push_back(Describe(true, x0, y0, x1 - x0 + 1, y1 - y0 + 1, p.color, p.text));
  }

  void ReadLine(const Text& line, int row) {
    const auto& cells = vga::TextScreenState().cells;
    for (int i = 0; i < line.length; ++i)
      if (cells[static_cast<std::size_t>(row * vga::kTextColumns + i)].code !=
          line.chars[static_cast<std::size_t>(i)])
        return;
    const int color = cells[static_cast<std::size_t>(row * vga::kTextColumns)].attribute & 0x0F;
    last_.push_back(Describe(false, 0, row, line.length, 1, color, line));
  }

  std::vector<Placement> placements_;
  bool first_ = true;
  uint8_t last_mode_ = 0;
  std::vector<uint8_t> last_memory_ = std::vector<uint8_t>(vga::kVisibleBytes);
  std::array<uint8_t, vga::kDacBytes> last_dac_{};
  decltype(vga::TextScreen::cells) last_cells_{};
  std::vector<std::string> last_;
};

// In the show's process: writes each word event, and at each frame what
// the events say is there, what words::OnScreen says and what the screen
// shows, one line each.
class WordsWatcher final : public platform::Presenter {
 public:
  WordsWatcher(tikholes_test::CaptureWrite write, std::vector<Placement> placements)
      : write_(std::move(write)), reader_(std::move(placements)) {}

  void WordsShown(const platform::Words& w, int64_t frame_us) override {
    told_[w.id] = Describe(w);
    Write("shown " + std::to_string(frame_us) + " " + std::to_string(w.id) + " " + w.utf8);
  }
  void WordsMoved(const platform::Words& w, int64_t frame_us) override {
    told_[w.id] = Describe(w);
    Write("moved " + std::to_string(frame_us) + " " + std::to_string(w.id));
  }
  void WordsGone(const platform::Words& w, int64_t frame_us) override {
    told_.erase(w.id);
    Write("gone " + std::to_string(frame_us) + " " + std::to_string(w.id));
  }
  void Elapsed(int64_t from_us, int64_t) override { Frame(from_us); }
  void Exiting(int code) override {
    Frame(platform::clock::NowUs());
    Write("exit " + std::to_string(code));
  }
  bool LineWritten(const Text&, uint8_t) override { return true; }

 private:
  void Frame(int64_t t_us) {
    std::vector<std::string> told, queried;
    for (const auto& [id, d] : told_) told.push_back(d);
    for (const platform::Words& w : platform::words::OnScreen()) queried.push_back(Describe(w));
    std::sort(told.begin(), told.end());
    std::sort(queried.begin(), queried.end());
    Write("frame " + std::to_string(t_us));
    Write("told " + Join(told));
    Write("queried " + Join(queried));
    Write("screen " + Join(reader_.Legible()));
  }
  static std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += (s.empty() ? "" : " | ") + e;
    return s;
  }
  void Write(std::string line) {
    line += '\n';
    write_(line.data(), line.size());
  }

  tikholes_test::CaptureWrite write_;
  ScreenReader reader_;
  std::map<uint32_t, std::string> told_;
};

struct WatchedRun {
  std::vector<std::string> lines;
  int exit_code = -1;
};

// The show in a child process, in folder, with keys, from the moment
// start_at_us on (0: its start).
WatchedRun WatchShow(const fs::path& folder, const std::string& keys,
                     const std::vector<Text>& captions, int64_t start_at_us) {
  std::vector<platform::keyboard::ScriptedKey> script;
  std::string error;
  EXPECT_TRUE(platform::keyboard::ParseKeyScript(keys, script, error)) << error;
  const std::vector<Placement> placements = ShowPlacements(captions);
  const tikholes_test::ChildShow child = tikholes_test::PlayShowInChild(
      folder, std::move(script),
      [&placements](const tikholes_test::CaptureWrite& write) {
        return std::make_unique<WordsWatcher>(write, placements);
      },
      start_at_us);
  WatchedRun run;
  run.exit_code = child.exit_code;
  std::istringstream in(child.bytes);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

std::vector<Text> BuiltInCaptions() {
  return {show::kBuiltInCrewText.begin() + show::kTravellers, show::kBuiltInCrewText.end()};
}

struct ShowCase {
  const char* what;
  std::string keys;
  std::string crew_file;  // empty: none
  std::vector<Text> captions;
  // The texts shown, in the order of their ids (the title falling is one
  // words for each of its five lines), and how the program ends.
  std::vector<Text> shown;
  int exit_code;
  // Played from this moment (--start-at), 0 from the start.
  int64_t start_at_us = 0;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
  tikholes_test::PrintWhat(c, os);
}

// The script's texts in the order they show, up to (not including) the
// first of stop; then the sign-off.
std::vector<Text> ShownUntil(const std::vector<Text>& captions, const Text* stop,
                             bool sign_off = true) {
  std::vector<Text> all(std::begin(kTitles), std::end(kTitles));
  all.push_back(" В путешествии участвовали:"_cp866);
  for (const Text& c : captions)
    if (all.back() != c) all.push_back(c);
  for (const Text& t :
       {"ВСТРЕЧАЙТЕ..."_cp866, "Итак нас было 8"_cp866, "ПОШЕЛ ОБРАТНЫЙ ОТСЧЕТ..."_cp866,
        "ОСТАЛОСЬ"_cp866, "СПАСАЙСЯ, КТО МОЖЕТ!!!"_cp866, "НО НИКТО НИКУДА НЕ ПОЕХАЛ!!!"_cp866,
        "А ЖАЛЬ..."_cp866})
    all.push_back(t);
  if (stop != nullptr) all.erase(std::find(all.begin(), all.end(), *stop), all.end());
  if (sign_off) all.push_back(kSignOff);
  return all;
}

// (The show's font has no Ё: crew.txt's "Пётр" is drawn "Петр".)
// (A plain array: clang 14 crashes on a global vector of these.)
const Text kOwnCaptionsArray[] = {"Вася"_cp866,    "Вася"_cp866,      "Горвинт"_cp866,
                                  "Хельмур"_cp866, "Орвель"_cp866,    "Булвекс"_cp866,
                                  "Квиро"_cp866,   "Петр Ильич"_cp866};
const std::vector<Text> kOwnCaptions(std::begin(kOwnCaptionsArray), std::end(kOwnCaptionsArray));

std::vector<ShowCase> Cases() {
  const std::vector<Text> built_in = BuiltInCaptions();
  const Text t2 = kTitles[1], t3 = kTitles[2], turn3 = built_in[2], meet = "Итак нас было 8"_cp866,
             spread = "НО НИКТО НИКУДА НЕ ПОЕХАЛ!!!"_cp866, pity = "А ЖАЛЬ..."_cp866;
  return {
      {"the whole show", "", "", built_in, ShownUntil(built_in, nullptr), 0},
      {"Esc in the title's first phase", "1000=esc", "", built_in, ShownUntil(built_in, &t2), 0},
      {"Esc at a traveller's picture", "30000=esc", "", built_in, ShownUntil(built_in, &turn3), 0},
      {"Esc as the crew is met", "84000=esc", "", built_in, ShownUntil(built_in, &meet), 0},
      {"Esc in the fire", "130000=esc", "", built_in, ShownUntil(built_in, &spread), 0},
      {"Esc as the pixels fall", "150000=esc", "", built_in, ShownUntil(built_in, &spread), 0},
      {"Esc while nobody went", "160000=esc", "", built_in, ShownUntil(built_in, &pity), 0},
      {"a key left in the buffer ends the sign-off at once", "1000=x,1001=esc,1002=y", "", built_in,
       ShownUntil(built_in, &t3), 0},
      {"Ctrl+Break leaves the picture as it was", "3000=ctrl-break", "", built_in,
       ShownUntil(built_in, &t3, false), platform::kExitBreak},
      {"the Pause key holds the words with the show", "5000=pause,9000=x", "", built_in,
       ShownUntil(built_in, nullptr), 0},
      {"a crew of one's own", "", "tobrek = Вася\nmelvist = Вася\nzemfal = Пётр Ильич\n",
       kOwnCaptions, ShownUntil(kOwnCaptions, nullptr), 0},
      // A run from a moment reaches it with a frame of its own, in the
      // middle of a pause: the words there stay as they are.
      {"from a moment within a digit's pause", "", "", built_in, ShownUntil(built_in, nullptr), 0,
       95'000'000},
      {"from a moment in the fire, then Esc", "130000=esc", "", built_in,
       ShownUntil(built_in, &spread), 0, 125'000'000},
  };
}

class ShowWordsTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowWordsTest, AreTheWordsTheScreenShowsAtEveryFrame) {
  const ShowCase& c = GetParam();
  tikholes_test::ScratchDir dir;
  fs::path folder = TIKHOLES_PICTURES;
  if (!c.crew_file.empty()) {
    tikholes_test::CopyBuiltPictures(dir.path());
    std::ofstream(dir.path() / "crew.txt") << c.crew_file;
    folder = dir.path();
  }
  const WatchedRun run = WatchShow(folder, c.keys, c.captions, c.start_at_us);
  EXPECT_EQ(run.exit_code, c.exit_code);
  if (c.start_at_us != 0) {
    EXPECT_NE(
        std::find(run.lines.begin(), run.lines.end(), "frame " + std::to_string(c.start_at_us)),
        run.lines.end())
        << "no frame at the moment the run starts from";
  }

  std::vector<std::string> shown;
  std::vector<std::string> event_times;  // of the events since the last frame
  int frames = 0, mismatches = 0;
  std::string frame_time, told, queried;
  for (const std::string& line : run.lines) {
    const std::string kind = line.substr(0, line.find(' '));
    const std::string rest = line.size() > kind.size() ? line.substr(kind.size() + 1) : "";
    if (kind == "shown" || kind == "moved" || kind == "gone") {
      event_times.push_back(rest.substr(0, rest.find(' ')));
      if (kind == "shown") shown.push_back(rest.substr(rest.find(' ', rest.find(' ') + 1) + 1));
    } else if (kind == "frame") {
      frame_time = rest;
      ++frames;
      for (const std::string& t : event_times)
        EXPECT_EQ(t, frame_time) << "an event told for another frame than the next";
      event_times.clear();
    } else if (kind == "told") {
      told = rest;
    } else if (kind == "queried") {
      queried = rest;
    } else if (kind == "screen") {
      if ((told != rest || queried != rest) && ++mismatches <= 5)
        ADD_FAILURE() << "at " << frame_time << " us\n  the screen shows: " << rest
                      << "\n  the events say:   " << told << "\n  OnScreen says:    " << queried;
    }
  }
  EXPECT_EQ(mismatches, 0) << "frames whose words are not what the screen shows, of " << frames;
  EXPECT_GT(frames, 10);
  EXPECT_TRUE(event_times.empty()) << "events after the last frame";

  std::vector<std::string> want;
  for (const Text& t : c.shown) want.push_back(platform::ScreenTextToUtf8(t));
  EXPECT_EQ(shown, want);
}

INSTANTIATE_TEST_SUITE_P(Runs, ShowWordsTest, ::testing::ValuesIn(Cases()),
                         tikholes_test::NameFromWhat{});

}  // namespace
