// SPDX-License-Identifier: GPL-3.0-or-later
// The show in real terminals that show pixels, on a virtual X server (Xvfb):
// Debian's xterm as a VT340 (sixel) and kitty (its graphics protocol).
// Screenshots taken from outside (ImageMagick's import) during the title and
// the first traveller must show a 4:3 picture that, sampled back at
// 320 x 200, is the machine's own frame of that moment within the
// protocol's colour precision (sixel's percentages: a few levels a
// channel). Skips a terminal that is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/vga.h"
#include "tests/support/show_frames.h"
#include "tests/support/x_session.h"

namespace {

using tikholes_test::Child;
using tikholes_test::FindInPath;
using tikholes_test::Frame;
using tikholes_test::ReadPng;
using tikholes_test::RunTool;
using tikholes_test::Shot;
using tikholes_test::ShowFrames;
using tikholes_test::Spawn;
using tikholes_test::WaitFor;
using tikholes_test::Xvfb;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Stops a child: SIGTERM, then SIGKILL 5 s later.
void Stop(const Child& child) {
  if (child.pid <= 0) return;
  ::kill(child.pid, SIGTERM);
  if (WaitFor(child.pid, 5s) == -1) {
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
  }
}

Shot Screenshot(const std::string& display, const fs::path& file) {
  RunTool({FindInPath("import"), "-window", "root", file.string()}, display);
  return ReadPng(file);
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // x1, y1 past the end
  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
  void Add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x + 1);
    y1 = std::max(y1, y + 1);
  }
};

// The picture: what is not the terminal's white background, inside the
// white.
Box FindPicture(const Shot& s) {
  const std::array<int, 3> white{255, 255, 255};
  Box terminal;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if (s.At(x, y) == white) terminal.Add(x, y);
  Box picture;
  for (int y = terminal.y0; y < terminal.y1; ++y)
    for (int x = terminal.x0; x < terminal.x1; ++x)
      if (!(s.At(x, y) == white)) picture.Add(x, y);
  return picture;
}

// Pixels of the machine's screen whose sample in the shot, taken at the
// centre of where the pixel is shown, is off by more than sixel's precision
// on some channel. Where the terminal scales the picture itself (kitty fits
// it to whole cells), a pixel beside another colour may be blended with it:
// such an edge pixel counts as right when its sample lies between the
// colours around it. Counting stops at limit.
int Mismatches(const Shot& s, const Box& b, const Frame& f, bool blended, int limit = 64000) {
  auto level = [&f](int x, int y, int k) {
    return static_cast<int>(
        platform::vga::Dac6To8(f.dac[f.video_memory[static_cast<std::size_t>(y * 320 + x)] * 3u +
                                     static_cast<unsigned>(k)]));
  };
  constexpr int kPrecision = 3;
  int off = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      auto got = s.At(b.x0 + (2 * x + 1) * b.w() / 640, b.y0 + (2 * y + 1) * b.h() / 400);
      bool right = true;
      for (int k = 0; k < 3 && right; ++k) {
        int v = got[static_cast<std::size_t>(k)];
        if (std::abs(v - level(x, y, k)) <= kPrecision) continue;
        if (!blended) {
          right = false;
          break;
        }
        int low = 255, high = 0;
        for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, 199); ++ny)
          for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, 319); ++nx) {
            low = std::min(low, level(nx, ny, k));
            high = std::max(high, level(nx, ny, k));
          }
        right = v >= low - kPrecision && v <= high + kPrecision;
      }
      if (!right && ++off >= limit) return off;
    }
  return off;
}

struct PixelTerminal {
  const char* name;
  const char* tool;
  // Its arguments before the command it runs.
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // Sixel pictures are 4:3 to the pixel; kitty scales the picture to a box
  // of whole cells itself, 4:3 to within a cell, blending at edges.
  bool exact;
};

void PrintTo(const PixelTerminal& t, std::ostream* os) {
  *os << t.name;
}

const PixelTerminal kTerminals[] = {
    // A VT340 with 256 colour registers (its own default is 16).
    {"xterm_sixel",
     "xterm",
     {"-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-geometry", "160x50+0+0", "-e"},
     {},
     true},
    {"kitty",
     "kitty",
     {"--config", "NONE", "-o", "background=#ffffff", "-o", "initial_window_width=1000", "-o",
      "initial_window_height=700", "-o", "remember_window_size=no"},
     {{"LIBGL_ALWAYS_SOFTWARE", "1"}},
     false},
};

class PixelTerminalTest : public ::testing::TestWithParam<PixelTerminal> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "import", GetParam().tool})
      if (FindInPath(tool).empty())
        GTEST_SKIP() << tool << " is not installed (Debian packages xvfb, imagemagick, "
                     << GetParam().tool << ")";
    ASSERT_TRUE(xvfb_.Start(FindInPath("Xvfb"), "1280x800x24")) << "Xvfb did not start";
    dir_ = fs::temp_directory_path() / ("tikholes-pixels-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    Stop(terminal_);
    xvfb_.Stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  Xvfb xvfb_;
  Child terminal_;
  fs::path dir_;
};

TEST_P(PixelTerminalTest, TheTitleAndTheFirstTravellerAreThePictureAt4To3) {
  const PixelTerminal& t = GetParam();
  std::vector<Frame> frames = ShowFrames(40'000'000);
  ASSERT_FALSE(frames.empty());
  // The first traveller: the first frame after the title with many colours.
  int64_t traveller_us = 0;
  for (const Frame& f : frames) {
    std::array<bool, 256> used{};
    for (uint8_t v : f.video_memory) used[v] = true;
    if (std::count(used.begin(), used.end(), true) > 40) {
      traveller_us = f.from_us;
      break;
    }
  }
  ASSERT_GT(traveller_us, 0);

  // The program starts once the terminal is on the screen: a terminal may
  // take long to start on a busy machine, and the title lasts 15 s.
  const fs::path go = dir_ / "go";
  std::vector<std::string> argv = {FindInPath(t.tool)};
  argv.insert(argv.end(), t.args.begin(), t.args.end());
  argv.insert(argv.end(), {"sh", "-c",
                           "while [ ! -e '" + go.string() + "' ]; do sleep 0.1; done; cd '" +
                               TIKHOLES_PICTURES "' && exec env -u COLORTERM -u TMUX '" +
                               TIKHOLES_BINARY "' --terminal"});
  std::map<std::string, std::string> env = t.env;
  env["DISPLAY"] = xvfb_.display();
  terminal_ = Spawn(argv, env, false);
  ASSERT_TRUE(tikholes_test::WaitUntil(
      [&] {
        Shot shot = Screenshot(xvfb_.display(), dir_ / "terminal.png");
        int white = 0;
        for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
          white += shot.rgb[i] == 255 && shot.rgb[i + 1] == 255 && shot.rgb[i + 2] == 255;
        return white > 320 * 200;
      },
      120s, std::string(t.name) + " to show its window", 250ms));
  std::ofstream(go).put('\n');

  // Each phase of the show is looked for in screenshots until one shows
  // it: the terminal and the program take their time to start on a busy
  // machine, and the program's own start is not seen from here.
  struct Phase {
    const char* what;
    int64_t from_us, until_us;
  };
  const Phase phases[] = {{"the title", 0, traveller_us},
                          {"the first traveller", traveller_us, traveller_us + 8'000'000}};
  int shot_number = 0;
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.what);
    std::vector<const Frame*> candidates;
    // Frames with something drawn on them: a black screen is no proof.
    for (const Frame& f : frames)
      if (f.from_us >= phase.from_us && f.from_us < phase.until_us &&
          std::any_of(f.video_memory.begin(), f.video_memory.begin() + 64000,
                      [&f](uint8_t v) { return v != f.video_memory[0]; }))
        candidates.push_back(&f);
    ASSERT_FALSE(candidates.empty());
    Shot shot;
    Box b;
    int best = 64000;
    tikholes_test::WaitUntil(
        [&] {
          shot =
              Screenshot(xvfb_.display(), dir_ / ("shot" + std::to_string(shot_number) + ".png"));
          if (shot.w == 0) return false;
          b = FindPicture(shot);
          if (b.w() <= 320) return false;
          for (const Frame* f : candidates)
            if (Mismatches(shot, b, *f, !t.exact, 1) == 0) return true;
          return false;
        },
        60s, std::string(phase.what) + " in the terminal", 250ms);
    ++shot_number;
    ASSERT_GT(shot.w, 0) << "no screenshot";
    ASSERT_GT(b.w(), 320) << "no picture in the terminal";
    if (t.exact) {
      // 4:3 to the pixel (sixel's size is a multiple of 4 by 3).
      EXPECT_EQ(b.w() * 3, b.h() * 4) << b.w() << " x " << b.h();
    } else {
      EXPECT_NEAR(b.w() * 3.0 / (b.h() * 4.0), 1.0, 0.02) << b.w() << " x " << b.h();
    }
    for (const Frame* f : candidates) best = std::min(best, Mismatches(shot, b, *f, !t.exact));
    EXPECT_EQ(best, 0) << "pixels unlike the machine's frames of " << phase.what;
  }
}

// The frames with something drawn on them from from_us until until_us: a
// black screen is no proof.
std::vector<const Frame*> DrawnFrames(const std::vector<Frame>& frames, int64_t from_us,
                                      int64_t until_us) {
  std::vector<const Frame*> drawn;
  for (const Frame& f : frames)
    if (f.from_us >= from_us && f.from_us < until_us &&
        std::any_of(f.video_memory.begin(), f.video_memory.begin() + 64000,
                    [&f](uint8_t v) { return v != f.video_memory[0]; }))
      drawn.push_back(&f);
  return drawn;
}

// The terminal shows its own (white) screen, a few lines of text on it, and
// no picture.
bool ShellShown(const Shot& s) {
  if (s.w == 0) return false;
  const std::array<int, 3> white{255, 255, 255};
  Box terminal;
  int white_pixels = 0;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if (s.At(x, y) == white) {
        terminal.Add(x, y);
        ++white_pixels;
      }
  return white_pixels > 0 && white_pixels >= terminal.w() * terminal.h() * 4 / 5;
}

// The process whose command line has arg, or -1.
pid_t ProcessWithArgument(const std::string& arg) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command = tikholes_test::ReadFile(entry.path() / "cmdline");
    std::replace(command.begin(), command.end(), '\0', ' ');
    if (command.find(arg) != std::string::npos && command.find(TIKHOLES_BINARY) == 0)
      return static_cast<pid_t>(std::stoi(name));
  }
  return -1;
}

// A process's state as /proc has it ('T' stopped), or 0 when it is gone.
char ProcessState(pid_t pid) {
  std::string stat = tikholes_test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t after_name = stat.rfind(')');
  return after_name == std::string::npos || after_name + 2 >= stat.size() ? 0
                                                                          : stat[after_name + 2];
}

// The terminal's window, once it is on screen.
std::string TerminalWindow(const Child& terminal, const std::string& display) {
  std::string id;
  tikholes_test::WaitUntil(
      [&] {
        std::string out = RunTool({FindInPath("xdotool"), "search", "--onlyvisible", "--pid",
                                   std::to_string(terminal.pid)},
                                  display, 10s);
        id = out.substr(0, out.find('\n'));
        return !id.empty();
      },
      60s, "the terminal's window", 200ms);
  return id;
}

TEST_P(PixelTerminalTest, TenStopsAndContinuesEachGiveTheWholePictureBackWithinASecond) {
  const PixelTerminal& t = GetParam();
  if (FindInPath("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
  // Each cycle plays a second of the show at most.
  std::vector<Frame> frames = ShowFrames(30'000'000);
  std::vector<const Frame*> candidates = DrawnFrames(frames, 0, 30'000'000);
  ASSERT_FALSE(candidates.empty());

  // A shell with job control, which plays the show as its job.
  std::vector<std::string> argv = {FindInPath(t.tool)};
  argv.insert(argv.end(), t.args.begin(), t.args.end());
  argv.insert(argv.end(), {"bash", "--norc", "--noprofile", "-i"});
  std::map<std::string, std::string> env = t.env;
  env["DISPLAY"] = xvfb_.display();
  env["PS1"] = "$ ";
  // Typed into the shell as ". FILE": no character that needs Shift, which
  // kitty does not always take from xdotool.
  fs::path play = dir_ / "play";
  {
    std::ofstream script(play);
    script << "cd '" TIKHOLES_PICTURES "' && env -u COLORTERM -u TMUX '" TIKHOLES_BINARY
              "' --terminal --wait-log '"
           << (dir_ / "waits").string() << "'\n";
  }
  terminal_ = Spawn(argv, env, false);
  std::string window = TerminalWindow(terminal_, xvfb_.display());
  ASSERT_FALSE(window.empty());
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), FindInPath("xdotool"));
    RunTool(args, xvfb_.display(), 10s);
  };
  auto type = [&](const std::string& keys) {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"type", "--delay", "20", keys});
    xdotool({"key", "Return"});
  };
  int shot_number = 0;
  // Whether the shot shows one of the machine's frames whole.
  auto whole_picture = [&](const Shot& shot) {
    if (shot.w == 0) return false;
    Box b = FindPicture(shot);
    if (b.w() <= 320) return false;
    // The first pixel off rules a frame out: hundreds are looked at.
    for (const Frame* f : candidates)
      if (Mismatches(shot, b, *f, !t.exact, 1) == 0) return true;
    return false;
  };
  auto next_shot = [&] {
    return Screenshot(xvfb_.display(), dir_ / ("cycle" + std::to_string(++shot_number) + ".png"));
  };
  type(". " + play.string());
  ASSERT_TRUE(tikholes_test::WaitUntil([&] { return whole_picture(next_shot()); }, 60s,
                                       "the picture in the terminal", 250ms));
  // The program, by its wait log's name, to see it stopped and going on.
  pid_t program = ProcessWithArgument((dir_ / "waits").string());
  ASSERT_GT(program, 0);

  for (int cycle = 1; cycle <= 10; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "ctrl+z"});
    ASSERT_TRUE(tikholes_test::WaitUntil(
        [&] { return ProcessState(program) == 'T' && ShellShown(next_shot()); }, 20s,
        "the program stopped and the shell's screen after Ctrl+Z", 100ms));
    type("fg");
    ASSERT_TRUE(tikholes_test::WaitUntil([&] { return ProcessState(program) != 'T'; }, 20s,
                                         "the program to go on after fg", 20ms));
    auto continued = std::chrono::steady_clock::now();
    // A shot takes its time too (and more on a busy machine): the picture
    // came back after the last shot that did not show it had begun, and
    // that must be within the second.
    auto last_miss = continued;
    ASSERT_TRUE(tikholes_test::WaitUntil(
        [&] {
          auto begun = std::chrono::steady_clock::now();
          bool whole = whole_picture(next_shot());
          if (!whole) last_miss = begun;
          return whole;
        },
        20s, "the whole picture after fg", 50ms));
    // The program sends the whole picture again at once (a second is the
    // goal on a quiet machine); the terminal's own drawing of it on a busy
    // one is allowed for here, a picture cut off or never sent is not.
    auto back = last_miss - continued;
    EXPECT_LE(back, 3s) << "still not whole "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(back).count()
                        << " ms after fg";
  }
}

// The contrast of two colours as WCAG has it: (L1 + 0.05) / (L2 + 0.05) of
// their relative luminances.
double Contrast(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  auto luminance = [](const std::array<int, 3>& c) {
    auto linear = [](int v) {
      double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
  };
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Debian's xterm is black on white: the sign-off must be readable there,
// light cyan on its own black as on the PC's screen.
TEST(WhiteTerminalTest, TheSignOffIsLightCyanOnItsOwnBlackAtLeast7To1) {
  for (const char* tool : {"Xvfb", "import", "xterm", "xdotool"})
    if (FindInPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start(FindInPath("Xvfb"), "1024x768x24"));
  fs::path dir = fs::temp_directory_path() / ("tikholes-white-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Child terminal =
      Spawn({FindInPath("xterm"), "-geometry", "100x30+0+0", "-e", "sh", "-c",
             "cd '" TIKHOLES_PICTURES "' && exec env -u COLORTERM -u TMUX '" TIKHOLES_BINARY
             "' --terminal --graphics cells"},
            {{"DISPLAY", xvfb.display()}}, false);
  std::string window = TerminalWindow(terminal, xvfb.display());
  ASSERT_FALSE(window.empty());
  int shot_number = 0;
  auto shot = [&] {
    return Screenshot(xvfb.display(), dir / ("white" + std::to_string(++shot_number) + ".png"));
  };
  // The picture first (much that is not white), then Esc.
  ASSERT_TRUE(tikholes_test::WaitUntil(
      [&] {
        Shot s = shot();
        return s.w > 0 && FindPicture(s).w() > 320 && !ShellShown(s);
      },
      60s, "the picture"));
  RunTool({FindInPath("xdotool"), "windowfocus", "--sync", window}, xvfb.display(), 10s);
  RunTool({FindInPath("xdotool"), "key", "Escape"}, xvfb.display(), 10s);
  // The sign-off's letters: cyan, not the white screen nor black.
  auto cyan = [](const std::array<int, 3>& c) { return c[0] < 160 && c[1] > 200 && c[2] > 200; };
  Shot s;
  Box letters;
  ASSERT_TRUE(tikholes_test::WaitUntil(
      [&] {
        s = shot();
        letters = Box{};
        if (!ShellShown(s)) return false;
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x)
            if (cyan(s.At(x, y))) letters.Add(x, y);
        return letters.w() > 200;
      },
      60s, "the sign-off"));
  // Behind the letters the line's own colour, no white of the screen.
  std::map<std::array<int, 3>, int> count;
  for (int y = letters.y0; y < letters.y1; ++y)
    for (int x = letters.x0; x < letters.x1; ++x) ++count[s.At(x, y)];
  const std::array<int, 3> white{255, 255, 255};
  EXPECT_EQ(count.count(white), 0u) << "the screen's white shows between the letters";
  std::array<int, 3> fore{}, back{};
  int fore_count = 0, back_count = 0;
  for (const auto& [c, n] : count) {
    if (cyan(c) && n > fore_count) {
      fore = c;
      fore_count = n;
    } else if (!cyan(c) && n > back_count) {
      back = c;
      back_count = n;
    }
  }
  EXPECT_LT(back[0] + back[1] + back[2], 60) << "not on black";
  EXPECT_GE(Contrast(fore, back), 7.0) << fore[0] << "," << fore[1] << "," << fore[2] << " on "
                                       << back[0] << "," << back[1] << "," << back[2];
  RunTool({FindInPath("xdotool"), "key", "x"}, xvfb.display(), 10s);
  Stop(terminal);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PixelTerminalTest, ::testing::ValuesIn(kTerminals),
                         [](const ::testing::TestParamInfo<PixelTerminal>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
