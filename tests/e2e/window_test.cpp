// SPDX-License-Identifier: GPL-3.0-or-later
// The show in a desktop window, on a virtual X server (Xvfb): what the window
// shows is compared with the machine's own screen at that moment, through
// screenshots of the X server taken from outside (ImageMagick's import), and
// keys come from outside too (xdotool). Skips when those tools are missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/present/common/subtitle_band.h"
#include "platform/present/common/text_font.h"
#include "platform/presenter.h"
#include "platform/startup/startup.h"
#include "platform/vga.h"
#include "show/show.h"
#include "tests/support/sanitizers.h"
#include "tests/support/show_frames.h"
#include "tests/support/x_session.h"
#include "vga13/dacport.h"
#include "vga13/vga13.h"

namespace {

using namespace std::chrono_literals;
using platform::operator""_cp866;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// --- Processes ---

using tikholes_test::Child;
using tikholes_test::ExecChild;
using tikholes_test::FindInPath;
using tikholes_test::ReadPng;
using tikholes_test::RunTool;
using tikholes_test::Shot;
using tikholes_test::Spawn;
using tikholes_test::WaitFor;
using tikholes_test::Xvfb;

// --- The machine's own screen ---

using tikholes_test::Frame;
// The frames of the show's first until_us of virtual time.
const auto MachineFrames = tikholes_test::ShowFrames;

// --- Screenshots ---

using Rgb = std::array<int, 3>;

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
};

Geometry WindowGeometry(const std::string& window_id, const std::string& display) {
  std::string out =
      RunTool({FindInPath("xdotool"), "getwindowgeometry", "--shell", window_id}, display);
  Geometry g;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    int v = std::atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = v;
    if (key == "Y") g.y = v;
    if (key == "WIDTH") g.w = v;
    if (key == "HEIGHT") g.h = v;
  }
  return g;
}

// The window's area of the X server's screen, as the X server has it.
Shot TakeShot(const Geometry& g, const std::string& display, const fs::path& file) {
  RunTool({FindInPath("import"), "-window", "root", "-crop",
           std::to_string(g.w) + "x" + std::to_string(g.h) + "+" + std::to_string(g.x) + "+" +
               std::to_string(g.y),
           "+repage", file.string()},
          display);
  return ReadPng(file);
}

// Where a 4:3 picture goes in a w x h window: the largest that fits, centred.
Geometry FourByThreeIn(int w, int h) {
  Geometry d;
  if (w * 3 <= h * 4) {
    d.w = w;
    d.h = (w * 3 * 2 + 4) / 8;
  } else {
    d.h = h;
    d.w = (h * 4 * 2 + 3) / 6;
  }
  d.x = (w - d.w) / 2;
  d.y = (h - d.h) / 2;
  return d;
}

int Level8(uint8_t v6) {
  return v6 * 255 / 63;
}

// Samples the shot at the centre of every pixel of the machine's screen and
// counts those that differ from the frame; notes what the frame has: its
// title pixels (the BIOS yellow, 63 63 21) and how many colours it shows.
struct Comparison {
  int mismatches = 0;
  int yellow = 0;
  int colors = 0;
  int64_t from_us = 0;
};

// Stops at stop_at mismatches (the frame is then no better than one seen).
Comparison CompareWithFrame(const Shot& shot, const Geometry& d, const Frame& f,
                            int stop_at = 1 << 30) {
  Comparison c;
  c.from_us = f.from_us;
  std::array<bool, 256> used{};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t index = f.video_memory[static_cast<std::size_t>(y * 320 + x)];
      used[index] = true;
      const uint8_t* e = &f.dac[index * 3u];
      Rgb expected{Level8(e[0]), Level8(e[1]), Level8(e[2])};
      if (expected == Rgb{255, 255, 85}) ++c.yellow;
      Rgb got = shot.At(d.x + (2 * x + 1) * d.w / 640, d.y + (2 * y + 1) * d.h / 400);
      if (!(got == expected) && ++c.mismatches >= stop_at) return c;
    }
  c.colors = static_cast<int>(std::count(used.begin(), used.end(), true));
  return c;
}

// Pixels of the window outside the picture that are not black.
int LitBarPixels(const Shot& shot, const Geometry& d) {
  int lit = 0;
  for (int y = 0; y < shot.h; ++y)
    for (int x = 0; x < shot.w; ++x) {
      bool inside = x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h;
      if (!inside && !(shot.At(x, y) == Rgb{0, 0, 0})) ++lit;
    }
  return lit;
}

// --- The test ---

// The program in a window on its own X server.
class WindowFixture : public ::testing::Test {
 protected:
  // The renderer SDL is told to use ("": the one the program picks).
  virtual std::string Renderer() const { return ""; }
  // The X server's screen.
  virtual std::string Screen() const { return "1600x1200x24"; }

  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "xprop", "xmessage"})
      if (FindInPath(tool).empty())
        GTEST_SKIP() << tool
                     << " is not installed (Debian packages xvfb, xdotool, imagemagick, x11-utils)";
    ASSERT_TRUE(xvfb_.Start(FindInPath("Xvfb"), Screen())) << "Xvfb did not start";
    shots_ = fs::temp_directory_path() / ("tikholes-window-test-" + std::to_string(::getpid()));
    fs::create_directories(shots_);
  }
  void TearDown() override {
    if (program_.pid > 0 && WaitFor(program_.pid, 0ms) == -1) {
      ::kill(program_.pid, SIGKILL);
      WaitFor(program_.pid, 5s);
    }
    if (program_.out >= 0) ::close(program_.out);
    if (!HasFailure() && !shots_.empty()) fs::remove_all(shots_);
  }

  void StartProgram(const std::vector<std::string>& options = {}) {
    std::map<std::string, std::string> env = {{"DISPLAY", xvfb_.display()}};
    // Under AddressSanitizer: no leak report at exit. The window loads the
    // host's GL, X and D-Bus libraries, whose allocations for the life of the
    // process LeakSanitizer counts as leaks, some from modules unloaded by
    // then, which no suppression can name. Memory errors are still caught.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    if (!Renderer().empty()) env["SDL_RENDER_DRIVER"] = Renderer();
    std::vector<std::string> argv = {TIKHOLES_BINARY, "--window"};
    argv.insert(argv.end(), options.begin(), options.end());
    started_ = Clock::now();
    program_ = Spawn(argv, env, true, TIKHOLES_PICTURES);
    ::fcntl(program_.out, F_SETFL, O_NONBLOCK);
  }

  // xdotool with args on the program's display, given up on after deadline.
  std::string Xdotool(std::chrono::seconds deadline, std::vector<std::string> args) {
    args.insert(args.begin(), FindInPath("xdotool"));
    return RunTool(args, xvfb_.display(), deadline);
  }

  // The program's window, once it is on screen (asked again and again:
  // xdotool's own --sync would wait for ever for a window never mapped).
  std::string FindWindow() {
    std::string id;
    tikholes_test::WaitUntil(
        [&] {
          std::string out = RunTool({FindInPath("xdotool"), "search", "--onlyvisible", "--pid",
                                     std::to_string(program_.pid)},
                                    xvfb_.display(), 10s);
          // The first window id: xdotool's complaints about windows that
          // went while it searched come on the same stream.
          std::istringstream lines(out);
          id.clear();
          for (std::string line; id.empty() && std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
              id = line;
          return !id.empty() || WaitFor(program_.pid, 0ms) != -1;
        },
        60s, "the program's window to be mapped", 200ms);
    // A program that ended without a window says why.
    if (id.empty() && OutputShows("\n", 2s)) ADD_FAILURE() << "the program said: " << out_;
    return id;
  }

  void Key(const std::string& window_id, const std::string& key) {
    Xdotool(10s, {"windowfocus", "--sync", window_id});
    Xdotool(10s, {"key", key});
  }

  // Waits until the program's standard output holds text.
  bool OutputShows(const std::string& text, std::chrono::milliseconds timeout) {
    auto until = Clock::now() + timeout;
    while (Clock::now() < until) {
      char buf[4096];
      ssize_t n = ::read(program_.out, buf, sizeof buf);
      if (n > 0) out_.append(buf, static_cast<std::size_t>(n));
      if (out_.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The frame that the shot shows best at d (the largest 4:3 that fits,
  // centred, unless told), and whether the bars around it are black.
  struct Match {
    Comparison best{1 << 30};
    int lit_bars = 0;
    bool Exact() const { return best.mismatches == 0 && lit_bars == 0; }
  };
  static Match MatchFrames(const Shot& shot, const std::vector<Frame>& frames,
                           const Geometry* at = nullptr) {
    Match m;
    if (shot.w == 0) return m;
    const Geometry d = at != nullptr ? *at : FourByThreeIn(shot.w, shot.h);
    m.lit_bars = LitBarPixels(shot, d);
    for (const Frame& f : frames) {
      Comparison c = CompareWithFrame(shot, d, f, m.best.mismatches);
      if (c.mismatches < m.best.mismatches) m.best = c;
    }
    return m;
  }

  // Checks that the shot shows one of the frames exactly at d with black
  // around it, and one the show could have reached by then; returns how
  // that frame compared.
  Comparison ExpectShowsAFrame(const Shot& shot, const std::vector<Frame>& frames,
                               Clock::time_point taken_by, const Geometry* at = nullptr) {
    const Match m = MatchFrames(shot, frames, at);
    EXPECT_EQ(m.lit_bars, 0) << "the bars around the 4:3 picture are not black";
    EXPECT_EQ(m.best.mismatches, 0) << "no frame of the show matches the window";
    auto since_start_us =
        std::chrono::duration_cast<std::chrono::microseconds>(taken_by - started_).count();
    EXPECT_LE(m.best.from_us, since_start_us) << "the window is ahead of the show's clock";
    return m.best;
  }

  // Takes screenshots until one shows one of the frames exactly (and
  // wanted(comparison), when given), for up to the deadline: a window
  // manager, the X server or the program may be slow to draw on a busy
  // machine. The last shot; the caller checks it.
  Shot ShotShowingAFrame(const std::function<Shot()>& take, const std::vector<Frame>& frames,
                         const std::string& waiting_for, const Geometry* at = nullptr,
                         const std::function<bool(const Comparison&)>& wanted = nullptr,
                         std::chrono::seconds deadline = 30s) {
    Shot shot;
    tikholes_test::WaitUntil(
        [&] {
          shot = take();
          Match m = MatchFrames(shot, frames, at);
          return m.Exact() && (!wanted || wanted(m.best));
        },
        deadline, waiting_for, 200ms);
    return shot;
  }

  Xvfb xvfb_;
  fs::path shots_;
  Child program_;
  Clock::time_point started_;
  std::string out_;
};

class WindowTest : public WindowFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Renderer() const override { return GetParam(); }
};

// How the text screen's sign-off shows in a shot: pixels that differ from
// its glyphs, pixels exactly light cyan, and lit pixels below its line.
struct SignOffPixels {
  int wrong = 0, exact_cyan = 0, lit_below = 0;
  bool Right() const { return wrong == 0 && exact_cyan > 500 && lit_below == 0; }
};
SignOffPixels ReadSignOff(const Shot& shot) {
  SignOffPixels s;
  if (shot.w == 0) return {1};
  const Geometry d = FourByThreeIn(shot.w, shot.h);
  const platform::Text line = "   Кстати, эту небольшую программу написал Орвель, 2004v."_cp866;
  const auto& glyphs = platform::text_font::Glyphs();
  for (int py = 0; py < 400; ++py)
    for (int px = 0; px < 640; ++px) {
      Rgb got = shot.At(d.x + (2 * px + 1) * d.w / 1280, d.y + (2 * py + 1) * d.h / 800);
      if (py >= 32) {  // below the line and the cursor's row
        if (!(got == Rgb{0, 0, 0})) ++s.lit_below;
        continue;
      }
      if (py >= 16) continue;  // the cursor blinks here
      int column = px / 8;
      uint8_t code = column < line.length ? line.chars[static_cast<std::size_t>(column)] : ' ';
      bool set = glyphs[code][static_cast<std::size_t>(py)] & (0x80 >> (px % 8));
      // Scaling may soften edges: the nearer of light cyan and black counts.
      int to_cyan = std::abs(got[0] - 85) + std::abs(got[1] - 255) + std::abs(got[2] - 255);
      int to_black = got[0] + got[1] + got[2];
      if ((to_cyan < to_black) != set) ++s.wrong;
      if (got == Rgb{85, 255, 255}) ++s.exact_cyan;
    }
  return s;
}

bool HasTitle(const Comparison& c) {
  return c.yellow > 0;
}

TEST_P(WindowTest, ShowsTheTitleAtFourByThreeThenTheSignOffAndEndsOnAKey) {
  // The title's frames, up to the end of its last phase; then the crew
  // scene's first, for the steps that a busy machine may make late.
  const std::vector<Frame> title = MachineFrames(15'200'000);
  ASSERT_EQ(title.size(), 190u);
  const std::vector<Frame> frames = MachineFrames(27'200'000);

  StartProgram();
  std::string window_id = FindWindow();
  ASSERT_FALSE(window_id.empty()) << "no window appeared";

  // At the window's own size (1280 x 960: the picture fills it).
  Geometry g = WindowGeometry(window_id, xvfb_.display());
  EXPECT_EQ(g.w * 3, g.h * 4) << g.w << " x " << g.h;
  Shot shot = ShotShowingAFrame([&] { return TakeShot(g, xvfb_.display(), shots_ / "title.png"); },
                                title, "the title in the window", nullptr, HasTitle);
  ASSERT_EQ(shot.w, g.w);
  EXPECT_GT(ExpectShowsAFrame(shot, title, Clock::now()).yellow, 0) << "no title on screen";

  // F12 saves the machine's screen at 4:3 in the current folder, beside
  // the pictures, and says where.
  Key(window_id, "F12");
  ASSERT_TRUE(OutputShows(".png\n", 15s)) << out_;
  const std::string saved_prefix = "tikholes: saved ";
  auto at = out_.find(saved_prefix);
  ASSERT_NE(at, std::string::npos) << out_;
  std::string name = out_.substr(at + saved_prefix.size());
  name = name.substr(0, name.find('\n'));
  const fs::path saved = fs::path(TIKHOLES_PICTURES) / name;
  Shot screenshot = ReadPng(saved);
  fs::remove(saved);
  EXPECT_EQ(screenshot.w, 1280);
  EXPECT_EQ(screenshot.h, 960);
  ExpectShowsAFrame(screenshot, frames, Clock::now());

  // Wider than 4:3: black bars left and right. (At the screen's corner, so
  // that all of it is on the screen.)
  Xdotool(10s, {"windowmove", "--sync", window_id, "0", "0"});
  Xdotool(10s, {"windowsize", "--sync", window_id, "1500", "900"});
  tikholes_test::WaitUntil(
      [&] {
        g = WindowGeometry(window_id, xvfb_.display());
        return g.w == 1500 && g.h == 900;
      },
      20s, "the window to be 1500 x 900");
  ASSERT_EQ(g.w, 1500);
  ASSERT_EQ(g.h, 900);
  shot = ShotShowingAFrame([&] { return TakeShot(g, xvfb_.display(), shots_ / "title-wide.png"); },
                           frames, "a frame of the show in the wide window");
  ExpectShowsAFrame(shot, frames, Clock::now());

  // Esc ends the show at its next pause point: the sign-off in light cyan,
  // in the VGA font, on the text screen at 4:3.
  Key(window_id, "Escape");
  SignOffPixels pixels;
  tikholes_test::WaitUntil(
      [&] {
        shot = TakeShot(g, xvfb_.display(), shots_ / "sign-off.png");
        pixels = ReadSignOff(shot);
        return pixels.Right() && LitBarPixels(shot, FourByThreeIn(shot.w, shot.h)) == 0;
      },
      30s, "the sign-off in the window", 200ms);
  EXPECT_EQ(LitBarPixels(shot, FourByThreeIn(shot.w, shot.h)), 0);
  EXPECT_EQ(pixels.wrong, 0) << "the sign-off's pixels differ from its glyphs";
  EXPECT_GT(pixels.exact_cyan, 500) << "the sign-off is not light cyan";
  EXPECT_EQ(pixels.lit_below, 0);

  // Any key answers the sign-off; the program ends with 0. The sign-off was
  // the window's: nothing of it on standard output.
  Key(window_id, "space");
  EXPECT_EQ(WaitFor(program_.pid, 30s), 0);
  OutputShows("Кстати", 0s);
  EXPECT_EQ(out_.find("Кстати"), std::string::npos) << out_;
}

TEST_P(WindowTest, ShowsATravellerInItsOwnColorsAndEndsAtOnceOnInterrupt) {
  // The travellers are on screen from 19.2 s to 83.2 s of the show, 8 s
  // each: the first, unless a busy machine made the test late for it.
  const std::vector<Frame> frames = MachineFrames(83'200'000);
  StartProgram();
  std::string window_id = FindWindow();
  ASSERT_FALSE(window_id.empty()) << "no window appeared";
  Geometry g = WindowGeometry(window_id, xvfb_.display());
  Shot shot = ShotShowingAFrame(
      [&] { return TakeShot(g, xvfb_.display(), shots_ / "traveller.png"); }, frames,
      "a traveller in the window", nullptr,
      [](const Comparison& c) { return c.from_us >= 19'200'000 && c.colors > 64; }, 90s);
  Comparison c = ExpectShowsAFrame(shot, frames, Clock::now());
  EXPECT_GE(c.from_us, 19'200'000) << "not a traveller's turn";
  EXPECT_GT(c.colors, 64) << "the frame is not a photograph";
  // SIGINT ends it as closing the window does.
  ::kill(program_.pid, SIGINT);
  EXPECT_EQ(WaitFor(program_.pid, 30s), 130);
}

// An X server that stops answering (stopped, grabbed) holds the program in
// its next call to it; an interrupt still ends it.
TEST_P(WindowTest, AnInterruptEndsTheProgramWhileTheXServerDoesNotAnswer) {
  StartProgram();
  ASSERT_FALSE(FindWindow().empty()) << "no window appeared";
  ASSERT_EQ(::kill(xvfb_.pid(), SIGSTOP), 0);
  ::kill(program_.pid, SIGTERM);
  int code = WaitFor(program_.pid, 20s);
  ::kill(xvfb_.pid(), SIGCONT);
  EXPECT_EQ(code, 130);
}

// A low descriptor limit (ulimit -n) is named as what it is.
TEST_F(WindowFixture, TooFewDescriptorsForTheDisplayAreSaid) {
  if (tikholes_test::kUnderSanitizers) GTEST_SKIP() << tikholes_test::kNeedsNoSanitizers;
  const std::string prlimit = FindInPath("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  program_ =
      Spawn({prlimit, "--nofile=5", TIKHOLES_BINARY, "--window"},
            {{"DISPLAY", xvfb_.display()}, {"SDL_VIDEODRIVER", ""}}, true, TIKHOLES_PICTURES);
  EXPECT_EQ(WaitFor(program_.pid, 30s), 1);
  OutputShows("\n", 10s);
  EXPECT_EQ(out_, "tikholes: cannot open a window: Too many open files\n");
}

TEST_P(WindowTest, IntegerScaleShowsEveryRowFourTimesAtFourByThree) {
  const std::vector<Frame> frames = MachineFrames(15'200'000);
  StartProgram({"--scale", "integer"});
  std::string window_id = FindWindow();
  ASSERT_FALSE(window_id.empty()) << "no window appeared";
  Geometry g = WindowGeometry(window_id, xvfb_.display());
  ASSERT_EQ(g.w, 1280);
  ASSERT_EQ(g.h, 960);
  // 4 rows a pixel (800 of the 960), the width 4:3 of that, centred.
  const Geometry d{106, 80, 1067, 800};
  Shot shot =
      ShotShowingAFrame([&] { return TakeShot(g, xvfb_.display(), shots_ / "integer.png"); },
                        frames, "the title at whole rows", &d, HasTitle);
  EXPECT_GT(ExpectShowsAFrame(shot, frames, Clock::now(), &d).yellow, 0) << "no title on screen";
  int uneven_rows = 0;
  for (int y = d.y; y < d.y + d.h; ++y)
    if (!std::equal(&shot.rgb[static_cast<std::size_t>(y) * g.w * 3],
                    &shot.rgb[static_cast<std::size_t>(y + 1) * g.w * 3],
                    &shot.rgb[static_cast<std::size_t>(d.y + (y - d.y) / 4 * 4) * g.w * 3]))
      ++uneven_rows;
  EXPECT_EQ(uneven_rows, 0) << "rows of one pixel differ";
}

TEST_P(WindowTest, PauseStopsTheShowUntilTheNextKeyWhichIsNotRead) {
  StartProgram();
  std::string window_id = FindWindow();
  ASSERT_FALSE(window_id.empty()) << "no window appeared";
  Geometry g = WindowGeometry(window_id, xvfb_.display());
  // The title falls a row every few retraces: a second apart, the window
  // shows two different frames while the show runs. Once paused, two shots
  // a second apart are the same (the key may take a moment to arrive).
  Key(window_id, "Pause");
  Shot paused;
  tikholes_test::WaitUntil(
      [&] {
        Shot before = TakeShot(g, xvfb_.display(), shots_ / "pausing.png");
        std::this_thread::sleep_for(1s);
        paused = TakeShot(g, xvfb_.display(), shots_ / "paused.png");
        return before.w > 0 && paused.rgb == before.rgb;
      },
      30s, "the show to stand still after Pause", 0ms);
  std::this_thread::sleep_for(2s);
  Shot still = TakeShot(g, xvfb_.display(), shots_ / "still-paused.png");
  EXPECT_TRUE(paused.rgb == still.rgb) << "the show went on during the pause";

  // Esc resumes the show and is not read: no sign-off.
  Key(window_id, "Escape");
  EXPECT_TRUE(tikholes_test::WaitUntil(
      [&] { return !(TakeShot(g, xvfb_.display(), shots_ / "resumed.png").rgb == paused.rgb); },
      30s, "the show to go on after the key"))
      << "the show did not go on after the key";
  const auto shows_sign_off = [&] {
    return ReadSignOff(TakeShot(g, xvfb_.display(), shots_ / "sign-off.png")).Right();
  };
  bool read = false;
  for (auto until = Clock::now() + 2s; !read && Clock::now() < until;) read = shows_sign_off();
  EXPECT_FALSE(read) << "the key that ended the pause was read";
  // The next Esc is read as ever.
  Key(window_id, "Escape");
  EXPECT_TRUE(tikholes_test::WaitUntil(shows_sign_off, 30s, "the sign-off after Esc"));
}

TEST_P(WindowTest, LosingTheXServerEndsWithTheCloseCodeAndOneLineOfOurs) {
  StartProgram();
  ASSERT_FALSE(FindWindow().empty()) << "no window appeared";
  std::this_thread::sleep_for(1s);
  const std::string display = xvfb_.display();
  xvfb_.Stop();
  EXPECT_EQ(WaitFor(program_.pid, 30s), 130);
  OutputShows("\n", 10s);
  EXPECT_EQ(out_, "tikholes: the connection to the display " + display + " was lost\n");
}

// What the band under the picture shows of the title, in English, for the
// frame from from_us on.
std::string TitleInEnglishAt(int64_t from_us) {
  if (from_us < 8'800'000) return "The tale of how we went to Tikholes!";
  if (from_us < 12'000'000) return "of how we went to Tikholes!";
  return "how we went to";
}

TEST_P(WindowTest, WithSubtitlesABandUnderThePictureHoldsTheTitleInEnglish) {
  const std::vector<Frame> title = MachineFrames(15'200'000);
  StartProgram({"--subtitles", "en"});
  std::string window_id = FindWindow();
  ASSERT_FALSE(window_id.empty()) << "no window appeared";
  // Taller by the band, a fifth of the picture: 10 : 9 rather than 4 : 3.
  const Geometry g = WindowGeometry(window_id, xvfb_.display());
  EXPECT_NEAR(g.w * 9.0 / (g.h * 10.0), 1.0, 0.005) << g.w << " x " << g.h;
  Geometry d = FourByThreeIn(g.w, g.h * 5 / 6);
  const int band_h = d.h / 5;
  d.y = (g.h - d.h - band_h) / 2;
  const Geometry band{d.x, d.y + d.h, d.w, band_h};

  // A shot whose picture is exactly a frame of the title, and whose band is
  // exactly that frame's subtitle in the window's text font, white on black;
  // black all around.
  Shot shot;
  Comparison best{1 << 30};
  int band_wrong = 0, white = 0, lit_outside = 0;
  tikholes_test::WaitUntil(
      [&] {
        shot = TakeShot(g, xvfb_.display(), shots_ / "subtitles.png");
        if (shot.w != g.w) return false;
        best = Comparison{1 << 30};
        for (const Frame& f : title) {
          Comparison c = CompareWithFrame(shot, d, f, best.mismatches);
          if (c.mismatches < best.mismatches) best = c;
        }
        if (best.mismatches != 0 || !HasTitle(best)) return false;
        std::vector<uint8_t> mask;
        platform::subtitle_band::Draw(TitleInEnglishAt(best.from_us), band.w, band.h, mask);
        band_wrong = white = lit_outside = 0;
        for (int y = 0; y < shot.h; ++y)
          for (int x = 0; x < shot.w; ++x) {
            const Rgb got = shot.At(x, y);
            const bool in_band =
                x >= band.x && x < band.x + band.w && y >= band.y && y < band.y + band.h;
            const bool in_picture = x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h;
            if (in_band) {
              const bool ink = mask[static_cast<std::size_t>((y - band.y) * band.w + x - band.x)];
              band_wrong += !(got == (ink ? Rgb{255, 255, 255} : Rgb{0, 0, 0}));
              white += ink;
            } else if (!in_picture && !(got == Rgb{0, 0, 0})) {
              ++lit_outside;
            }
          }
        return band_wrong == 0 && lit_outside == 0;
      },
      30s, "the title above its English in the band", 200ms);
  EXPECT_EQ(best.mismatches, 0) << "the picture above the band is not the machine's frame";
  EXPECT_EQ(band_wrong, 0) << "the band is not the frame's subtitle";
  EXPECT_GT(white, 1000) << "no text in the band";
  EXPECT_EQ(lit_outside, 0) << "lit pixels around the picture and its band";
}

// "": the renderer the program picks (on Xvfb, whose GL is in software, its
// own scaling); "opengl": scaling on the GPU path.
std::string RendererName(const ::testing::TestParamInfo<const char*>& p) {
  return *p.param != '\0' ? p.param : "chosen";
}
INSTANTIATE_TEST_SUITE_P(Renderers, WindowTest, ::testing::Values("", "opengl"), RendererName);

}  // namespace

namespace {

// Full screen on a screen that is not 4:3, with or without a window manager
// (openbox, which does full screen as EWMH has it): the picture fills the
// screen's height, centred, whoever moves the window.
class FullScreenTest : public WindowFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Screen() const override { return "1920x1080x24"; }

  void SetUp() override {
    WindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure() || *GetParam() == '\0') return;
    const std::string manager = FindInPath(GetParam());
    if (manager.empty()) GTEST_SKIP() << GetParam() << " is not installed";
    // Until it says that it manages the screen. A manager started while
    // the machine is busy may find the new server not yet answering: it is
    // started again then. What it says goes to a file: a manager that
    // fills a pipe nobody reads stops managing, and no window is mapped.
    const fs::path said = shots_ / "manager.log";
    auto started = [&] {
      if (manager_.pid <= 0 || WaitFor(manager_.pid, 0ms) != -1) {
        int log = ::open(said.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        manager_ = Spawn({manager}, {{"DISPLAY", xvfb_.display()}}, false, "", -1, log);
        ::close(log);
      }
      return RunTool({FindInPath("xprop"), "-root", "_NET_SUPPORTING_WM_CHECK"}, xvfb_.display(),
                     10s)
                 .find("window id") != std::string::npos;
    };
    ASSERT_TRUE(tikholes_test::WaitUntil(started, 30s, std::string(GetParam()) + " to start"))
        << "what it said: " << tikholes_test::ReadFile(said);
    // A manager names itself before it is ready to manage, and one still
    // starting (rebuilding a font cache, say) may miss the first windows
    // mapped: a window of a tool's own is mapped, again while the manager
    // misses it, until the manager takes it.
    ASSERT_TRUE(tikholes_test::WaitUntil([&] { return ManagesAWindow(); }, 60s,
                                         std::string(GetParam()) + " to manage a window"))
        << "what it said: " << tikholes_test::ReadFile(said);
  }

  // Maps a window of xmessage's; true once the manager has taken it (it
  // set WM_STATE), within 3 s.
  bool ManagesAWindow() {
    const std::string title = "tikholes-test-probe-" + std::to_string(::getpid());
    Child probe = Spawn({FindInPath("xmessage"), "-title", title, "-geometry", "+0+0", "probe"},
                        {{"DISPLAY", xvfb_.display()}}, false);
    bool managed = false;
    for (auto until = Clock::now() + 3s; !managed && Clock::now() < until;) {
      std::string out = Xdotool(10s, {"search", "--name", "^" + title + "$"});
      std::istringstream lines(out);
      for (std::string id; !managed && std::getline(lines, id);)
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos)
          managed = RunTool({FindInPath("xprop"), "-id", id, "WM_STATE"}, xvfb_.display(), 10s)
                        .find("Normal") != std::string::npos;
      if (!managed) std::this_thread::sleep_for(100ms);
    }
    ::kill(probe.pid, SIGKILL);
    WaitFor(probe.pid, 10s);
    return managed;
  }
  void TearDown() override {
    WindowFixture::TearDown();
    if (manager_.pid > 0) {
      ::kill(manager_.pid, SIGTERM);
      if (WaitFor(manager_.pid, 10s) == -1) {
        ::kill(manager_.pid, SIGKILL);
        WaitFor(manager_.pid, 10s);
      }
    }
  }

  // The whole screen, once the window covers it and shows a frame.
  Shot FullScreenShot(const std::string& window_id, const std::vector<Frame>& frames,
                      const std::string& name) {
    Geometry g;
    tikholes_test::WaitUntil(
        [&] {
          g = WindowGeometry(window_id, xvfb_.display());
          return g.w == 1920 && g.h == 1080;
        },
        30s, "the window to cover the screen");
    EXPECT_EQ(g.w, 1920);
    EXPECT_EQ(g.h, 1080);
    return ShotShowingAFrame(
        [&] {
          return TakeShot(Geometry{0, 0, 1920, 1080}, xvfb_.display(), shots_ / name);
        },
        frames, "the title in full screen", nullptr, HasTitle);
  }

  Child manager_;
};

TEST_P(FullScreenTest, AltEnterCentresTheFourByThreePictureAndSwitchesBack) {
  const std::vector<Frame> title = MachineFrames(15'200'000);
  StartProgram();
  std::string window_id = FindWindow();
  ASSERT_FALSE(window_id.empty()) << "no window appeared";
  Key(window_id, "alt+Return");
  Shot shot = FullScreenShot(window_id, title, "full-screen.png");
  // 1440 x 1080 at x 240, black bars either side.
  EXPECT_GT(ExpectShowsAFrame(shot, title, Clock::now()).yellow, 0) << "no title on screen";

  Key(window_id, "alt+Return");
  Geometry g;
  tikholes_test::WaitUntil(
      [&] {
        g = WindowGeometry(window_id, xvfb_.display());
        return g.w == 1280 && g.h == 960;
      },
      30s, "the window to be 1280 x 960 again");
  EXPECT_EQ(g.w, 1280);
  EXPECT_EQ(g.h, 960);
  // The window's own contents: a manager's frame may stand where the
  // geometry says the window is while it settles.
  const std::vector<Frame> frames = MachineFrames(27'200'000);
  const fs::path file = shots_ / "windowed-again.png";
  shot = ShotShowingAFrame(
      [&] {
        RunTool({FindInPath("import"), "-window", window_id, file.string()}, xvfb_.display());
        return ReadPng(file);
      },
      frames, "a frame in the window again");
  ExpectShowsAFrame(shot, frames, Clock::now());
}

TEST_P(FullScreenTest, StartsInFullScreenCentred) {
  const std::vector<Frame> title = MachineFrames(15'200'000);
  StartProgram({"--fullscreen"});
  std::string window_id = FindWindow();
  ASSERT_FALSE(window_id.empty()) << "no window appeared";
  Shot shot = FullScreenShot(window_id, title, "started-full-screen.png");
  EXPECT_GT(ExpectShowsAFrame(shot, title, Clock::now()).yellow, 0) << "no title on screen";
}

std::string ManagerName(const ::testing::TestParamInfo<const char*>& p) {
  return *p.param != '\0' ? p.param : "no_window_manager";
}
INSTANTIATE_TEST_SUITE_P(WindowManagers, FullScreenTest, ::testing::Values("", "openbox"),
                         ManagerName);

// --- No display to show on ---

// A display number with no X server behind it.
// (An X server listens in the file system and on an abstract socket of the
// same name, which belongs to the network namespace: a server of another
// namespace's may have left no file here.)
bool AbstractSocketAnswers(const std::string& name) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return answers;
}

std::string DeadDisplay() {
  int n = 57;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
         fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
         AbstractSocketAnswers("/tmp/.X11-unix/X" + std::to_string(n)))
    ++n;
  return std::string(":").append(std::to_string(n));
}

// An X server that takes connections and never answers (one grabbed or
// stopped, a stale forwarding): listening sockets of the test's own, on the
// abstract name Xlib tries first (which no other server of this network
// namespace then has) and in the file system, at a display number it has
// locked as X servers do.
class SilentDisplay {
 public:
  SilentDisplay() {
    fs::create_directories("/tmp/.X11-unix");
    for (int n = 157; n < 257 && display_.empty(); ++n) {
      std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      int lock_fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
      if (lock_fd < 0) continue;
      ::close(lock_fd);
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      if (Listen(path, true) && Listen(path, false)) {
        lock_ = lock;
        socket_ = path;
        display_ = std::string(":").append(std::to_string(n));
      } else {
        Close();
        ::unlink(lock.c_str());
      }
    }
  }
  ~SilentDisplay() {
    if (display_.empty()) return;
    Close();
    ::unlink(socket_.c_str());
    ::unlink(lock_.c_str());
  }
  const std::string& display() const { return display_; }

 private:
  bool Listen(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                               (abstract ? 1 : 0) + path.size() + !abstract);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    fds_.push_back(fd);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
           ::listen(fd, 16) == 0;
  }
  void Close() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

  std::vector<int> fds_;
  std::string lock_, socket_, display_;
};

struct DeadDisplayRun {
  int exit_code = -1;
  std::string err;
  std::string terminal;  // what it wrote to its terminal, when it had one
};

// Runs the program with the environment changed, standard error in a pipe;
// on a terminal of its own (80 x 24) when in_terminal, else with standard
// input and output on /dev/null. A program still running once its first line
// on stderr and some terminal output are in is sent SIGTERM; so is one that
// is to say nothing, once it has said nothing for 3 s (and any, after 20 s).
DeadDisplayRun RunWithoutDisplay(const std::vector<std::string>& options,
                                 const std::map<std::string, std::string>& env, bool in_terminal,
                                 bool says_a_line, int descriptor_limit = 0) {
  int err_pipe[2];
  if (::pipe(err_pipe) != 0) return {};
  std::vector<std::string> argv = {TIKHOLES_BINARY};
  argv.insert(argv.end(), options.begin(), options.end());
  int master = -1;
  winsize size{24, 80, 0, 0};
  pid_t pid = in_terminal ? ::forkpty(&master, nullptr, nullptr, &size) : ::fork();
  if (pid == 0) {
    if (!in_terminal) {
      int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
    }
    ::dup2(err_pipe[1], 2);
    for (int fd = 3; fd < 256; ++fd) ::close(fd);
    if (descriptor_limit > 0) {
      rlimit limit{static_cast<rlim_t>(descriptor_limit), static_cast<rlim_t>(descriptor_limit)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::map<std::string, std::string> all = {{"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
    // As in the window's tests: SDL's D-Bus keeps memory for the process's
    // life, which LeakSanitizer would call a leak.
    const char* asan = std::getenv("ASAN_OPTIONS");
    all["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    for (const auto& [k, v] : env) all[k] = v;
    ExecChild(argv, all, TIKHOLES_PICTURES);
  }
  ::close(err_pipe[1]);
  DeadDisplayRun run;
  auto until = Clock::now() + (says_a_line ? 20s : 3s);
  bool err_open = true;
  while (Clock::now() < until) {
    pollfd fds[2] = {{err_pipe[0], POLLIN, 0}, {master, POLLIN, 0}};
    ::poll(fds, in_terminal ? 2 : 1, 50);
    char buf[4096];
    if (err_open && (fds[0].revents & (POLLIN | POLLHUP))) {
      ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
      if (n > 0)
        run.err.append(buf, static_cast<std::size_t>(n));
      else
        err_open = false;
    }
    if (in_terminal && (fds[1].revents & POLLIN)) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) run.terminal.append(buf, static_cast<std::size_t>(n));
    }
    if (!err_open) break;  // it has ended
    bool has_line = run.err.find('\n') != std::string::npos;
    if (has_line && (!in_terminal || run.terminal.size() > 1000)) break;
  }
  run.exit_code = WaitFor(pid, 3s);
  if (run.exit_code == -1) {
    ::kill(pid, SIGTERM);
    if (WaitFor(pid, 3s) == -1) {
      ::kill(pid, SIGKILL);
      WaitFor(pid, 3s);
    }
  }
  ::close(err_pipe[0]);
  if (master >= 0) ::close(master);
  return run;
}

TEST(DeadDisplayTest, NoWindowWithoutADisplayThatShows) {
  if (FindInPath("Xvfb").empty()) GTEST_SKIP() << "the window is not built without X";
  const std::string dead = DeadDisplay();
  SilentDisplay silent;
  ASSERT_FALSE(silent.display().empty()) << "no display number free for a silent server";
  const std::string no_answer =
      "tikholes: cannot open a window: the X server at DISPLAY=" + silent.display() +
      " did not answer within 5 s";
  const auto shows_nothing = [](const std::string& driver) {
    return "tikholes: cannot open a window: SDL_VIDEODRIVER=" + driver +
           " shows nothing (with --window it is taken all the same)";
  };
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::map<std::string, std::string> env;
    bool in_terminal;
    int exit_code;  // -1: still playing
    std::string err;
    int descriptor_limit = 0;
  };
  const Case cases[] = {
      {"a stale DISPLAY, in a terminal: plays in the terminal",
       {},
       {{"DISPLAY", dead}},
       true,
       -1,
       "tikholes: cannot open a window: no X server answers at DISPLAY=" + dead +
           "; playing in the terminal\n"},
      {"a stale DISPLAY and --window",
       {"--window"},
       {{"DISPLAY", dead}},
       false,
       1,
       "tikholes: cannot open a window: no X server answers at DISPLAY=" + dead + "\n"},
      {"--window without DISPLAY",
       {"--window"},
       {{"DISPLAY", ""}},
       false,
       1,
       "tikholes: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
      {"a stale DISPLAY and no terminal either",
       {},
       {{"DISPLAY", dead}},
       false,
       1,
       "tikholes: cannot open a window: no X server answers at DISPLAY=" + dead + "\n"},
      {"a driver the user named is taken as it is",
       {"--window"},
       {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "offscreen"}},
       false,
       -1,
       ""},
      {"an X server that never answers, in a terminal: plays in the terminal",
       {},
       {{"DISPLAY", silent.display()}},
       true,
       -1,
       no_answer + "; playing in the terminal\n"},
      {"an X server that never answers and --window",
       {"--window"},
       {{"DISPLAY", silent.display()}},
       false,
       1,
       no_answer + "\n"},
      {"a named driver that shows nothing, in a terminal: plays in the terminal",
       {},
       {{"DISPLAY", dead}, {"SDL_VIDEODRIVER", "dummy"}},
       true,
       -1,
       shows_nothing("dummy") + "; playing in the terminal\n"},
      {"a named driver that shows nothing, and no terminal",
       {},
       {{"DISPLAY", dead}, {"SDL_VIDEODRIVER", "offscreen"}},
       false,
       1,
       shows_nothing("offscreen") + "\n"},
      {"evdev, which shows nothing either",
       {},
       {{"DISPLAY", dead}, {"SDL_VIDEODRIVER", "evdev"}},
       false,
       1,
       shows_nothing("evdev") + "\n"},
      {"no descriptor left for the connection",
       {"--window"},
       {{"DISPLAY", silent.display()}},
       false,
       1,
       "tikholes: cannot open a window: cannot connect to the X server at DISPLAY=" +
           silent.display() + ": Too many open files\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.descriptor_limit > 0 && tikholes_test::kUnderSanitizers) {
      std::cout << "[  SKIPPED ] " << c.what << ": " << tikholes_test::kNeedsNoSanitizers << "\n";
      continue;
    }
    DeadDisplayRun run =
        RunWithoutDisplay(c.options, c.env, c.in_terminal, !c.err.empty(), c.descriptor_limit);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.err, c.err);
    if (c.in_terminal) {
      EXPECT_GT(run.terminal.size(), 1000u) << "nothing drawn in the terminal";
    }
  }
}

// Signals end the program in every state: here while it waits for an X
// server's answer, before any window exists.
TEST(DeadDisplayTest, ASignalEndsTheProgramWhileTheXServerIsAsked) {
  SilentDisplay silent;
  ASSERT_FALSE(silent.display().empty());
  Child program = Spawn({TIKHOLES_BINARY, "--window"},
                        {{"DISPLAY", silent.display()},
                         {"WAYLAND_DISPLAY", ""},
                         {"SDL_VIDEODRIVER", ""},
                         {"ASAN_OPTIONS", "detect_leaks=0"}},
                        false, TIKHOLES_PICTURES);
  std::this_thread::sleep_for(1s);  // well inside the connection's deadline (5 s)
  ::kill(program.pid, SIGTERM);
  EXPECT_EQ(WaitFor(program.pid, 3s), 128 + SIGTERM);
  if (WaitFor(program.pid, 0ms) == -1) ::kill(program.pid, SIGKILL);
}

}  // namespace

// --- A run from a moment, and the screensaver ---

namespace {

// The machine's frame that starts at from_us.
Frame FrameAt(int64_t from_us) {
  for (Frame& f : MachineFrames(from_us + 1))
    if (f.from_us == from_us) return f;
  ADD_FAILURE() << "no frame of the show starts at " << from_us << " us";
  return {};
}

}  // namespace

TEST_P(WindowTest, StartsAtAChapterOnItsOwnFrameAndGoesOnFromThere) {
  struct Case {
    const char* chapter;
    int64_t at_us;    // its frame's start
    int64_t next_us;  // the frame after it
  };
  // The third traveller (8 s on screen), the countdown's first digit (2 s).
  for (const Case& c :
       {Case{"crew.3", 35'200'000, 43'200'000}, Case{"countdown", 92'124'285, 94'124'285}}) {
    SCOPED_TRACE(c.chapter);
    const std::vector<Frame> frame = {FrameAt(c.at_us)};
    StartProgram({"--start-at", c.chapter});
    std::string window_id = FindWindow();
    ASSERT_FALSE(window_id.empty()) << "no window appeared";
    Geometry g = WindowGeometry(window_id, xvfb_.display());
    const auto take = [&] { return TakeShot(g, xvfb_.display(), shots_ / "moment.png"); };
    // The first picture in the window is the chapter's (on a machine so
    // busy that it is late, the one after it), never one from before it.
    Shot shot;
    ASSERT_TRUE(tikholes_test::WaitUntil(
        [&] {
          shot = take();
          return std::any_of(shot.rgb.begin(), shot.rgb.end(), [](uint8_t v) { return v > 0; });
        },
        30s, "a picture in the window", 50ms));
    const auto shown_by = Clock::now();
    const std::vector<Frame> first = {frame[0], FrameAt(c.next_us)};
    if (!MatchFrames(shot, frame).Exact()) {
      // The first shot may have caught the window half drawn: the next one
      // must be the chapter's frame or the one after it.
      shot = ShotShowingAFrame(take, first, std::string("the frame of ") + c.chapter);
    }
    ASSERT_TRUE(MatchFrames(shot, first).Exact()) << "the window did not start at " << c.chapter;
    std::cout << c.chapter << ": its frame shown "
              << std::chrono::duration_cast<std::chrono::milliseconds>(shown_by - started_).count()
              << " ms after the program started\n";
    if (c.next_us - c.at_us <= 2'000'000) {
      // And the show goes on from there in real time.
      const std::vector<Frame> next = {FrameAt(c.next_us)};
      ShotShowingAFrame(take, next, "the frame after it", nullptr, nullptr, 30s);
    }
    ::kill(program_.pid, SIGINT);
    EXPECT_EQ(WaitFor(program_.pid, 30s), 130);
    ::close(program_.out);
    program_ = {};
  }
}

// The screensaver under XScreenSaver's own daemon, on a wide screen: it
// draws into the window XScreenSaver gives it, 4:3 as large as fits, and
// ends when XScreenSaver lets go.
class SaverTest : public WindowFixture {
 protected:
  std::string Screen() const override { return "1280x720x24"; }

  void TearDown() override {
    if (daemon_.pid > 0) {
      ::kill(daemon_.pid, SIGTERM);
      if (WaitFor(daemon_.pid, 10s) == -1) {
        ::kill(daemon_.pid, SIGKILL);
        WaitFor(daemon_.pid, 5s);
      }
    }
    if (!home_.empty()) fs::remove_all(home_);
    WindowFixture::TearDown();
  }

  // XScreenSaver runs no programs as root: a test run as root runs the
  // daemon and its tools as nobody.
  std::vector<std::string> AsUser(std::vector<std::string> argv) const {
    if (::geteuid() == 0)
      argv.insert(argv.begin(),
                  {FindInPath("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return argv;
  }

  std::string Command(const std::string& what) {
    return RunTool(AsUser({FindInPath("xscreensaver-command"), what}), xvfb_.display(), 30s);
  }

  // Processes running the screensaver's program.
  static std::vector<pid_t> Savers() {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
      if (!ec && exe == fs::path(TIKHOLES_SAVER))
        pids.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
    }
    return pids;
  }
  static int SaversRunning() { return static_cast<int>(Savers().size()); }

  // When a process started, in seconds since boot (the kernel's own note,
  // however late it is seen from here).
  static double StartedSinceBoot(pid_t pid) {
    std::string stat = tikholes_test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return std::atof(field.c_str()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  static double NowSinceBoot() {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  }

  Child daemon_;
  fs::path home_;
};

TEST_F(SaverTest, XScreenSaverShowsTheFirstTravellerAtFourByThreeAndEndsIt) {
  for (const char* tool : {"xscreensaver", "xscreensaver-command"})
    if (FindInPath(tool).empty())
      GTEST_SKIP() << tool << " is missing (Debian package xscreensaver)";
  if (::geteuid() == 0 && FindInPath("setpriv").empty()) GTEST_SKIP() << "setpriv is missing";
  // As root, XScreenSaver runs the program as nobody, who may not reach a
  // build under root's own home.
  if (::geteuid() == 0 &&
      std::system(
          "setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" TIKHOLES_SAVER
          "' && setpriv --reuid=65534 --regid=65534 --clear-groups test -r '" TIKHOLES_PICTURES
          "'") != 0)
    GTEST_SKIP() << "the user nobody, as whom XScreenSaver runs it, cannot reach " TIKHOLES_SAVER;
  ASSERT_EQ(SaversRunning(), 0) << "a screensaver of ours runs already";
  // A HOME of the test's own, whose settings run only our program, from
  // 17 s into the show: the opening line, then the first traveller at 19.2 s.
  home_ = fs::temp_directory_path() / ("tikholes-saver-test-" + std::to_string(::getpid()));
  fs::create_directories(home_);
  {
    std::ofstream settings(home_ / ".xscreensaver");
    settings << "mode: one\nselected: 0\ntimeout: 1:00:00\nlock: False\nsplash: False\n"
             << "fade: False\nunfade: False\n"
             << "programs: \"tikholes\" " << TIKHOLES_SAVER << " --root --pictures "
             << TIKHOLES_PICTURES << " --start-at 17\n";
  }
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(home_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((home_ / ".xscreensaver").c_str(), 65534, 65534), 0);
  }
  ::setenv("HOME", home_.c_str(), 1);
  // What the daemon says goes to a file, shown when the test fails. On a
  // busy machine a daemon now and then ends as it starts, before it says
  // why: it is started again then, and how each ended is told.
  const fs::path said = shots_ / "xscreensaver.log";
  std::string ended;
  auto ready = [&] {
    if (daemon_.pid <= 0 || WaitFor(daemon_.pid, 0ms) != -1) {
      if (daemon_.pid > 0) ended += " " + std::to_string(WaitFor(daemon_.pid, 0ms));
      const int log = ::open(said.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      daemon_ = Spawn(AsUser({FindInPath("xscreensaver"), "-no-splash", "-verbose"}),
                      {{"DISPLAY", xvfb_.display()}, {"HOME", home_.string()}}, false, "", -1, log);
      ::close(log);
    }
    // Its answer: "XScreenSaver 6.06: screen non-blanked since ..."; before
    // it runs, "no screensaver is running".
    return Command("-time").find(": screen ") != std::string::npos;
  };
  ASSERT_TRUE(tikholes_test::WaitUntil(ready, 60s, "XScreenSaver's daemon to answer", 200ms))
      << "daemons that ended (exit code or 128 + signal):" << ended << "\nXScreenSaver said:\n"
      << tikholes_test::ReadFile(said);
  if (!ended.empty()) std::cout << "daemons that ended as they started:" << ended << "\n";
  // A daemon that has just started may not take the command yet (its
  // graphics half starts after it answers): asked again until it runs ours.
  std::string answer;
  ASSERT_TRUE(tikholes_test::WaitUntil(
      [&] {
        answer = Command("-activate");
        for (auto until = Clock::now() + 3s; Clock::now() < until;
             std::this_thread::sleep_for(100ms))
          if (SaversRunning() > 0) return true;
        return false;
      },
      60s, "XScreenSaver to run the screensaver", 0ms))
      << "xscreensaver-command -activate said: " << answer << "\nXScreenSaver said:\n"
      << tikholes_test::ReadFile(said);

  const std::vector<Frame> traveller = {FrameAt(19'200'000)};
  const Geometry screen{0, 0, 1280, 720};
  const Geometry picture = FourByThreeIn(1280, 720);
  ASSERT_EQ(picture.w, 960);
  // The traveller exactly, with black on either side, 2.2 s of the show
  // after the program started (seen from here a little later).
  std::optional<double> started, shown;
  Shot shot;
  tikholes_test::WaitUntil(
      [&] {
        if (!started)
          if (std::vector<pid_t> pids = Savers(); !pids.empty())
            started = StartedSinceBoot(pids[0]);
        shot = TakeShot(screen, xvfb_.display(), shots_ / "saver.png");
        if (started && MatchFrames(shot, traveller, &picture).Exact()) shown = NowSinceBoot();
        return shown.has_value();
      },
      60s, "the first traveller on the screen", 100ms);
  ASSERT_TRUE(started && shown) << "XScreenSaver said:\n" << tikholes_test::ReadFile(said);
  EXPECT_TRUE(MatchFrames(shot, traveller, &picture).Exact());
  const double after_s = *shown - *started;
  EXPECT_GE(after_s, 1.5) << "the traveller came before its time";
  // From the show's start it could come no sooner than 19.2 s after the
  // program started, however fast or busy the machine.
  EXPECT_LT(after_s, 19.2) << "the show did not start at its moment";
  EXPECT_EQ(SaversRunning(), 1);

  Command("-deactivate");
  EXPECT_TRUE(
      tikholes_test::WaitUntil([] { return SaversRunning() == 0; }, 30s, "the screensaver to end"));
}
