// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/window/window.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/exit_codes.h"
#include "platform/keyboard.h"
#include "platform/present/common/scaler.h"
#include "platform/present/common/screen_pixels.h"
#include "platform/present/window/band.h"
#include "platform/present/window/display.h"
#include "platform/present/window/drawing.h"
#include "platform/present/window/keys.h"
#include "platform/present/window/screenshot.h"
#include "platform/present/window/window_size.h"
#include "platform/runtime.h"
#include "platform/vga.h"
#include "platform/words.h"

namespace platform {

namespace {

using scaling::Layout;
using scaling::PlanLayout;
using scaling::ScaleMode;
using window::Picture;

constexpr const char* kWindowTitle = "tikholes";
constexpr int kDefaultRefreshHz = 60;
// Never more frames than the machine makes: 70 a second.
constexpr int kMaxPresentHz = 70;
// SDL waits for events in whole milliseconds, and such a wait may run a
// little over: the last stretch before a deadline is slept precisely.
constexpr int64_t kPreciseSleepUs = 1'500;
// The kernel lets a poll() run late by a thousandth of its timeout (4 ms on
// a 4 s pause): long waits for events go in slices that keep that small.
constexpr int kEventWaitSliceMs = 200;
// A frame put off this many frame times is drawn even if it makes a pause
// end late.
constexpr int kPutOffFrames = 4;
constexpr int kScreenshotWidth = 1280;
constexpr int kScreenshotHeight = 960;
// An interrupt ends the program as closing the window does, from the event
// loop; one held in a call to a display that stopped answering is ended
// this long after, or at a second interrupt.
constexpr unsigned kInterruptGraceSeconds = 2;

volatile sig_atomic_t g_interrupted = 0;

void EndNow(int) {
  ::_exit(kExitWindowClosed);
}

void OnInterrupt(int) {
  if (g_interrupted) EndNow(0);
  g_interrupted = 1;
  ::alarm(kInterruptGraceSeconds);
}

// SIGINT and SIGTERM, as SDL would take them (which SDL_HINT_NO_SIGNAL_
// HANDLERS keeps from doing); one ignored at start stays ignored.
void TakeInterrupts() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = EndNow;
  ::sigaction(SIGALRM, &action, nullptr);
  action.sa_handler = OnInterrupt;
  for (int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    ::sigaction(signal_number, nullptr, &old);
    if (old.sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
  }
}

// Everything the picture on screen was made from, to tell when it is stale.
struct ShownState {
  bool valid = false;
  uint8_t mode = 0;
  std::array<uint8_t, vga::kVisibleBytes> video_memory{};
  std::array<uint8_t, vga::kDacBytes> dac{};
  std::array<vga::TextCell, vga::kTextColumns * vga::kTextRows> cells{};
  int cursor_x = 0;
  int cursor_y = 0;
  bool cursor_shown = false;
};

// A renderer whose "GPU" is a rasterizer in software (Mesa's llvmpipe on a
// virtual or remote X server, a virtual machine): every textured pixel it
// draws costs CPU, so a whole window drawn 12 times a second would cost a
// good part of a core.
bool RasterizesInSoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
  if (info.flags & SDL_RENDERER_SOFTWARE) return true;
  if (SDL_GL_GetCurrentContext() == nullptr) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  constexpr unsigned kGlRenderer = 0x1F01;
  const unsigned char* name = get_string != nullptr ? get_string(kGlRenderer) : nullptr;
  if (name == nullptr) return false;
  std::string_view n(reinterpret_cast<const char*>(name));
  for (std::string_view soft :
       {"llvmpipe", "softpipe", "Software Rasterizer", "GDI Generic", "Apple Software Renderer"})
    if (n.find(soft) != std::string_view::npos) return true;
  return false;
}

// Losing the X server ends the program as closing the window does, with a
// line of ours instead of Xlib's.
[[noreturn]] void EndOnDisplayLost(const char* display_name) {
  std::fprintf(stderr, "tikholes: the connection to the display %s was lost\n", display_name);
  EndProgram(kExitWindowClosed);
}

class WindowPresenter final : public Presenter {
 public:
  explicit WindowPresenter(const WindowOptions& options)
      : asked_(options.asked),
        scale_(options.scale),
        subtitles_(options.subtitles),
        reads_keys_(options.read_keys) {}
  ~WindowPresenter() override { Close(); }

  bool Open(bool fullscreen, std::string& error);
  // Into a window someone else made (an X window id).
  bool OpenInto(unsigned long window_id, std::string& error);

  void Exiting(int /*code*/) override { Close(); }
  void Idle(int64_t deadline_us, bool wake_on_key) override;
  void Poll() override { PumpEvents(); }

 private:
  bool CreateRenderer(std::string& error);
  void Close();

  void PumpEvents();
  void HandleKeys(const std::vector<window::KeyAction>& actions);
  void SetFullscreen(bool on);
  bool CoverDisplay();
  void SaveScreenshot();

  bool TextMode() const { return vga::BiosQueryMode() != vga::kModeGraphics; }
  // Whether the machine's screen differs from the picture last made of it.
  bool MachineChanged(int64_t now_us) const;
  // Makes the picture of the machine's screen anew and tells the drawer
  // which rows changed.
  void UpdateFrame(int64_t now_us);
  void Present();
  void SleepUntil(int64_t wake_us);

  bool asked_;
  ScaleMode scale_;
  // On: the band under the picture (platform/present/window/band.h).
  subtitles::Language subtitles_;
  std::unique_ptr<window::BandDrawer> band_;
  SDL_Window* desktop_window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<window::PictureDrawer> drawer_;
  bool fullscreen_ = false;
  // Full screen made here, for want of a window manager that does it: the
  // window, borderless, covers the display; windowed_ is where it was.
  bool covering_ = false;
  SDL_Rect windowed_{};
  window::KeyTranslator keys_;
  bool reads_keys_;

  // The machine's screen as it was last drawn, and the picture made of it.
  ShownState shown_;
  Picture picture_;
  std::vector<uint32_t> scratch_;

  bool window_changed_ = true;  // exposed, resized, toggled
  int64_t next_present_us_ = 0;
  int64_t last_present_us_ = 0;
  int64_t present_cost_us_ = 0;
  int64_t present_interval_us_ = 1'000'000 / kDefaultRefreshHz;
};

bool WindowPresenter::Open(bool fullscreen, std::string& error) {
  // The show keeps its own 70 Hz clock: presenting never waits for the
  // host's vertical blank, so a 60 Hz monitor does not slow it down.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (!window::StartVideo(asked_, error)) {
    error = "cannot open a window: " + error;
    return false;
  }
  window::OnDisplayLost(EndOnDisplayLost);
  TakeInterrupts();
  SDL_Rect usable{};
  const bool band = subtitles_ != subtitles::Language::kOff;
  window::Size size = SDL_GetDisplayUsableBounds(0, &usable) == 0
                          ? window::DefaultWindowSize(usable.w, usable.h, band)
                          : window::DefaultWindowSize(0, 0, band);
  desktop_window_ =
      SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (desktop_window_ == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    Close();
    return false;
  }
  const window::Size smallest = window::SmallestWindowSize(band);
  SDL_SetWindowMinimumSize(desktop_window_, smallest.w, smallest.h);
  if (!CreateRenderer(error)) {
    Close();
    return false;
  }
  SDL_DisplayMode mode{};
  int display = SDL_GetWindowDisplayIndex(desktop_window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    present_interval_us_ = 1'000'000 / std::min(mode.refresh_rate, kMaxPresentHz);
  SDL_StartTextInput();
  SDL_ShowWindow(desktop_window_);
  if (fullscreen) SetFullscreen(true);
  // Black until the machine has something to show.
  Present();
  return true;
}

bool WindowPresenter::OpenInto(unsigned long window_id, std::string& error) {
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (!window::StartVideo(true, error)) {
    error = "cannot draw on the display: " + error;
    return false;
  }
  window::OnDisplayLost(EndOnDisplayLost);
  if (window_id == 0 && !window::RootWindowId(window_id, error)) return false;
  // SDL takes the window as it is (its size, where it is) and never
  // destroys it.
  desktop_window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(window_id));
  if (desktop_window_ == nullptr) {
    error = "cannot draw in window " + std::to_string(window_id) + ": " + SDL_GetError();
    return false;
  }
  if (!CreateRenderer(error)) {
    Close();
    return false;
  }
  Present();
  return true;
}

bool WindowPresenter::CreateRenderer(std::string& error) {
  renderer_ = SDL_CreateRenderer(desktop_window_, -1,
                                 SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  // A GPU that is software after all draws less in SDL's own software
  // renderer, with the scaling done here; unless the user chose a renderer
  // (SDL_RENDER_DRIVER).
  bool user_chose = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  if (renderer_ != nullptr && !user_chose && RasterizesInSoftware(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  if (renderer_ == nullptr) {
    // Straight into the window system's shared memory, not through GL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(desktop_window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ == nullptr) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  // SDL's software renderer gets the picture at its final size; any other
  // (even one the user chose over a software GL) scales it itself.
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  drawer_ = (info.flags & SDL_RENDERER_SOFTWARE) ? window::MakeCpuDrawer(renderer_)
                                                 : window::MakeGpuDrawer(renderer_);
  if (subtitles_ != subtitles::Language::kOff)
    band_ = std::make_unique<window::BandDrawer>(renderer_);
  return true;
}

void WindowPresenter::Close() {
  // With the X server gone every call would fail inside Xlib again; the
  // process is ending, and the server has let go of the window already.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || window::DisplayLost()) return;
  drawer_.reset();
  band_.reset();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (desktop_window_ != nullptr) SDL_DestroyWindow(desktop_window_);
  desktop_window_ = nullptr;
  SDL_Quit();
}

// --- Time passing ---

void WindowPresenter::Idle(int64_t deadline_us, bool wake_on_key) {
  for (;;) {
    PumpEvents();
    if (wake_on_key && keyboard::BufferedKeys() > 0) return;
    int64_t now = clock::NowUs();
    if (now >= deadline_us) return;
    bool stale = window_changed_ || MachineChanged(now);
    // A frame is drawn only where it ends before the pause does, so that
    // drawing never makes the show late; unless frames have been put off
    // for long (pauses all shorter than a frame takes on a slow host).
    bool fits = now + present_cost_us_ <= deadline_us ||
                now - last_present_us_ >= kPutOffFrames * present_interval_us_;
    if (stale && now >= next_present_us_ && fits) {
      UpdateFrame(now);
      Present();
      int64_t done = clock::NowUs();
      // The cost of the dearest recent frame, slowly forgotten.
      present_cost_us_ = std::max(done - now, present_cost_us_ * 15 / 16);
      last_present_us_ = done;
      next_present_us_ = now + present_interval_us_;
      continue;
    }
    int64_t wake = deadline_us;
    if (stale && next_present_us_ + present_cost_us_ <= deadline_us)
      wake = std::min(wake, next_present_us_);
    if (TextMode()) wake = std::min(wake, screen_pixels::NextCursorChangeAfter(now));
    SleepUntil(wake);
  }
}

void WindowPresenter::SleepUntil(int64_t wake_us) {
  int64_t left_us = wake_us - clock::NowUs();
  if (left_us <= 0) return;
  if (left_us > kPreciseSleepUs) {
    // Until an event comes or shortly before the wake-up time.
    auto timeout_ms =
        static_cast<int>(std::min<int64_t>((left_us - 1'000) / 1'000, kEventWaitSliceMs));
    SDL_WaitEventTimeout(nullptr, timeout_ms);
  } else {
    std::this_thread::sleep_until(clock::RealTimeAt(wake_us));
  }
}

// --- Input ---

void WindowPresenter::PumpEvents() {
  if (g_interrupted) EndProgram(kExitWindowClosed);
  SDL_Event e;
  std::vector<window::KeyAction> actions;
  while (desktop_window_ != nullptr && SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        EndProgram(kExitWindowClosed);
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            window_changed_ = true;
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // The textures' contents, or the textures, went with the device (a
        // graphics driver restart).
        drawer_->Forget();
        if (band_) band_->Forget();
        window_changed_ = true;
        break;
      case SDL_KEYDOWN:
        if (!reads_keys_) break;
        actions.clear();
        keys_.KeyDown(e.key.keysym.scancode, e.key.keysym.mod, actions);
        HandleKeys(actions);
        break;
      case SDL_TEXTINPUT:
        if (!reads_keys_) break;
        actions.clear();
        keys_.TextInput(e.text.text, actions);
        HandleKeys(actions);
        break;
      default:
        break;
    }
  }
}

void WindowPresenter::HandleKeys(const std::vector<window::KeyAction>& actions) {
  for (const window::KeyAction& a : actions) switch (a.kind) {
      case window::KeyAction::Kind::kBiosKey:
        keyboard::Push(a.key);
        break;
      case window::KeyAction::Kind::kBreak:
        keyboard::PushBreak();
        break;
      case window::KeyAction::Kind::kToggleFullscreen:
        SetFullscreen(!fullscreen_);
        break;
      case window::KeyAction::Kind::kScreenshot:
        SaveScreenshot();
        break;
      case window::KeyAction::Kind::kPause:
        keyboard::PressPause();
        break;
    }
}

void WindowPresenter::SetFullscreen(bool on) {
  bool done;
  if (on && !window::WindowManagerDoesFullscreen(desktop_window_)) {
    done = CoverDisplay();
  } else if (!on && covering_) {
    SDL_SetWindowBordered(desktop_window_, SDL_TRUE);
    SDL_SetWindowSize(desktop_window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(desktop_window_, windowed_.x, windowed_.y);
    covering_ = false;
    done = true;
  } else {
    done = SDL_SetWindowFullscreen(desktop_window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
  }
  if (!done) {
    std::fprintf(stderr, "tikholes: cannot switch to %s: %s\n", on ? "full screen" : "a window",
                 SDL_GetError());
    return;
  }
  fullscreen_ = on;
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
  window_changed_ = true;
}

bool WindowPresenter::CoverDisplay() {
  int display = SDL_GetWindowDisplayIndex(desktop_window_);
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds) != 0) return false;
  SDL_GetWindowPosition(desktop_window_, &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(desktop_window_, &windowed_.w, &windowed_.h);
  SDL_SetWindowBordered(desktop_window_, SDL_FALSE);
  SDL_SetWindowPosition(desktop_window_, bounds.x, bounds.y);
  SDL_SetWindowSize(desktop_window_, bounds.w, bounds.h);
  SDL_RaiseWindow(desktop_window_);
  covering_ = true;
  return true;
}

void WindowPresenter::SaveScreenshot() {
  // The screen as the machine has it now, at 4:3 the sharp way, whatever
  // the window's size.
  UpdateFrame(clock::NowUs());
  Layout layout =
      PlanLayout(ScaleMode::kSharp, kScreenshotWidth, kScreenshotHeight, picture_.w, picture_.h);
  scaling::Scaler scaler;
  scaler.Configure(picture_.w, picture_.h, layout.dest.w, layout.dest.h, ScaleMode::kSharp,
                   layout.multiple_x, layout.multiple_y);
  std::vector<uint32_t> shot(static_cast<std::size_t>(layout.dest.w) * layout.dest.h);
  std::vector<scaling::RowSpan> redone;
  scaler.Scale(picture_.pixels.data(), {}, shot.data(), redone);
  std::string name, error;
  if (screenshot::SaveNextPng(shot.data(), layout.dest.w, layout.dest.h, name, error))
    std::fprintf(stderr, "tikholes: saved %s\n", name.c_str());
  else
    std::fprintf(stderr, "tikholes: %s\n", error.c_str());
}

// --- Drawing ---

bool WindowPresenter::MachineChanged(int64_t now_us) const {
  if (!shown_.valid) return true;
  uint8_t mode = vga::BiosQueryMode();
  if (mode != shown_.mode) return true;
  if (mode == vga::kModeGraphics)
    return std::memcmp(vga::VideoMemory(), shown_.video_memory.data(),
                       shown_.video_memory.size()) != 0 ||
           vga::Dac() != shown_.dac;
  const vga::TextScreen& text = vga::TextScreenState();
  return text.cells != shown_.cells || text.cursor_x != shown_.cursor_x ||
         text.cursor_y != shown_.cursor_y ||
         screen_pixels::CursorShownAt(now_us) != shown_.cursor_shown;
}

void WindowPresenter::UpdateFrame(int64_t now_us) {
  if (!MachineChanged(now_us)) return;
  shown_.valid = true;
  shown_.mode = vga::BiosQueryMode();
  const int w = TextMode() ? screen_pixels::kTextWidth : vga::kScreenWidth;
  const int h = TextMode() ? screen_pixels::kTextHeight : vga::kScreenHeight;
  scratch_.resize(static_cast<std::size_t>(w) * h);
  if (shown_.mode == vga::kModeGraphics) {
    std::memcpy(shown_.video_memory.data(), vga::VideoMemory(), shown_.video_memory.size());
    shown_.dac = vga::Dac();
    screen_pixels::DrawGraphics(shown_.video_memory.data(), scratch_.data());
  } else {
    const vga::TextScreen& text = vga::TextScreenState();
    shown_.cells = text.cells;
    shown_.cursor_x = text.cursor_x;
    shown_.cursor_y = text.cursor_y;
    shown_.cursor_shown = screen_pixels::CursorShownAt(now_us);
    screen_pixels::DrawText(text, shown_.cursor_shown, scratch_.data());
  }
  picture_.pixels.swap(scratch_);
  if (w != picture_.w || h != picture_.h) {
    picture_.w = w;
    picture_.h = h;
    drawer_->Forget();
    return;
  }
  // Which rows changed, so that only they are scaled and uploaded again.
  const std::size_t row_bytes = static_cast<std::size_t>(w) * sizeof(uint32_t);
  for (int y = 0; y < h; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    if (std::memcmp(picture_.pixels.data() + at, scratch_.data() + at, row_bytes) != 0)
      drawer_->RowsChanged(y, y);
  }
}

void WindowPresenter::Present() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (shown_.valid) {
    Layout layout;
    scaling::Rect band;
    if (band_)
      window::PlanLayoutWithBand(scale_, out_w, out_h, picture_.w, picture_.h, layout, band);
    else
      layout = PlanLayout(scale_, out_w, out_h, picture_.w, picture_.h);
    if (!drawer_->Draw(picture_, scale_, layout) ||
        (band_ && !band_->Draw(subtitles::SubtitleOf(words::OnScreen(), subtitles_), band))) {
      std::fprintf(stderr, "tikholes: cannot draw in the window: %s\n", SDL_GetError());
      EndProgram(kExitFailure);
    }
  }
  SDL_RenderPresent(renderer_);
  window_changed_ = false;
}

}  // namespace

std::unique_ptr<Presenter> MakeWindowPresenter(const WindowOptions& options, std::string& error) {
  auto presenter = std::make_unique<WindowPresenter>(options);
  bool opened = options.into_window != 0 || options.into_root_window
                    ? presenter->OpenInto(options.into_window, error)
                    : presenter->Open(options.fullscreen, error);
  if (!opened) return nullptr;
  return presenter;
}

}  // namespace platform
