#include "platform/present/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/present/screen_pixels.h"
#include "platform/present/screenshot.h"
#include "platform/present/window_keys.h"
#include "platform/runtime.h"
#include "platform/vga.h"

namespace platform {

namespace {

using window::Layout;
using window::PlanLayout;
using window::ScaleMode;

constexpr const char* kWindowTitle = "tikholes";
constexpr int kDefaultRefreshHz = 60;
// Never more frames than the machine makes: 70 a second.
constexpr int kMaxPresentHz = 70;
// SDL waits for events in whole milliseconds, and a sleep may run a little
// over: the last stretch before a deadline is slept precisely instead.
constexpr int64_t kPreciseSleepUs = 1'500;
constexpr int kScreenshotWidth = 1280;
constexpr int kScreenshotHeight = 960;

// Everything the picture on screen was made from, to tell when it is stale.
struct ShownState {
  bool valid = false;
  uint8_t mode = 0;
  std::array<uint8_t, vga::kVisibleBytes> window{};
  std::array<uint8_t, vga::kDacBytes> dac{};
  std::array<vga::TextCell, vga::kTextColumns * vga::kTextRows> cells{};
  int cursor_x = 0;
  int cursor_y = 0;
  bool cursor_shown = false;
};

bool SameCells(const std::array<vga::TextCell, vga::kTextColumns * vga::kTextRows>& a,
               const std::array<vga::TextCell, vga::kTextColumns * vga::kTextRows>& b) {
  return std::equal(a.begin(), a.end(), b.begin(),
                    [](const vga::TextCell& x, const vga::TextCell& y) {
                      return x.code == y.code && x.attribute == y.attribute;
                    });
}

class WindowPresenter final : public Presenter {
 public:
  explicit WindowPresenter(const WindowOptions& options) : scale_(options.scale) {}
  ~WindowPresenter() override { Close(); }

  bool Open(bool fullscreen, std::string& error);

  void Exiting(int /*code*/) override { Close(); }
  void Idle(int64_t deadline_us, bool wake_on_key) override;
  void Poll() override { PumpEvents(); }

 private:
  void Close();
  bool CreateTextures();
  void MarkMachineChanged() { shown_.valid = false; }

  void PumpEvents();
  void HandleKey(const std::vector<window::KeyAction>& actions);
  void ToggleFullscreen();
  void SaveScreenshot();

  bool TextMode() const { return vga::BiosQueryMode() != vga::kModeGraphics; }
  // Whether the machine's screen differs from the picture last made of it.
  bool MachineChanged(int64_t now_us) const;
  // Brings the frame texture up to the machine's screen.
  void UpdateFrame(int64_t now_us);
  // Draws the frame letterboxed into the current render target.
  void DrawFrame(int out_w, int out_h);
  void Present();
  void SleepUntil(int64_t wake_us);

  ScaleMode scale_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* graphics_ = nullptr;  // 320 x 200
  SDL_Texture* text_ = nullptr;      // 640 x 400
  // The nearest-neighbour step of the sharp scale, at whole multiples.
  SDL_Texture* sharp_ = nullptr;
  int sharp_w_ = 0;
  int sharp_h_ = 0;
  bool sharp_stale_ = true;

  ShownState shown_;
  std::vector<uint32_t> pixels_;
  bool window_changed_ = true;  // exposed, resized, toggled
  int64_t next_present_us_ = 0;
  int64_t present_interval_us_ = 1'000'000 / kDefaultRefreshHz;
  bool fullscreen_ = false;
  window::KeyTranslator keys_;
};

bool WindowPresenter::Open(bool fullscreen, std::string& error) {
  // The show keeps its own 70 Hz clock: presenting never waits for the
  // host's vertical blank, so a 60 Hz monitor does not slow it down.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_Rect usable{};
  window::Size size = SDL_GetDisplayUsableBounds(0, &usable) == 0
                          ? window::DefaultWindowSize(usable.w, usable.h)
                          : window::DefaultWindowSize(0, 0);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                             size.h, flags);
  if (window_ == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    Close();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, vga::kScreenWidth, vga::kScreenWidth * 3 / 4);
  renderer_ =
      SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr)
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (renderer_ == nullptr || !CreateTextures()) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    Close();
    return false;
  }
  fullscreen_ = fullscreen;
  if (fullscreen_) SDL_ShowCursor(SDL_DISABLE);
  SDL_DisplayMode mode{};
  int display = SDL_GetWindowDisplayIndex(window_);
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
    present_interval_us_ = 1'000'000 / std::min(mode.refresh_rate, kMaxPresentHz);
  SDL_StartTextInput();
  // Black until the machine has something to show.
  Present();
  return true;
}

bool WindowPresenter::CreateTextures() {
  for (SDL_Texture** t : {&graphics_, &text_, &sharp_})
    if (*t != nullptr) {
      SDL_DestroyTexture(*t);
      *t = nullptr;
    }
  sharp_w_ = sharp_h_ = 0;
  graphics_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                vga::kScreenWidth, vga::kScreenHeight);
  text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                            screen_pixels::kTextWidth, screen_pixels::kTextHeight);
  if (graphics_ == nullptr || text_ == nullptr) return false;
  SDL_SetTextureScaleMode(graphics_, SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(text_, SDL_ScaleModeNearest);
  MarkMachineChanged();
  return true;
}

void WindowPresenter::Close() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  for (SDL_Texture* t : {graphics_, text_, sharp_})
    if (t != nullptr) SDL_DestroyTexture(t);
  graphics_ = text_ = sharp_ = nullptr;
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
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
    if (stale && now >= next_present_us_) {
      UpdateFrame(now);
      Present();
      next_present_us_ = now + present_interval_us_;
      continue;
    }
    int64_t wake = deadline_us;
    if (stale) wake = std::min(wake, next_present_us_);
    if (TextMode()) wake = std::min(wake, screen_pixels::NextCursorChangeAfter(now));
    SleepUntil(wake);
  }
}

void WindowPresenter::SleepUntil(int64_t wake_us) {
  int64_t left_us = wake_us - clock::NowUs();
  if (left_us <= 0) return;
  if (left_us > kPreciseSleepUs) {
    // Until an event comes or shortly before the wake-up time.
    auto timeout_ms = static_cast<int>(std::min<int64_t>((left_us - 1'000) / 1'000, 1'000'000));
    SDL_WaitEventTimeout(nullptr, timeout_ms);
  } else {
    std::this_thread::sleep_until(clock::RealTimeAt(wake_us));
  }
}

// --- Input ---

void WindowPresenter::PumpEvents() {
  SDL_Event e;
  std::vector<window::KeyAction> actions;
  while (window_ != nullptr && SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        EndProgram(kExitWindowClosed);
      case SDL_WINDOWEVENT:
        window_changed_ = true;
        break;
      case SDL_RENDER_TARGETS_RESET:
        sharp_stale_ = true;
        window_changed_ = true;
        break;
      case SDL_RENDER_DEVICE_RESET:
        // The textures went with the device (a graphics driver restart).
        if (!CreateTextures()) {
          std::fprintf(stderr, "tikholes: cannot draw in the window: %s\n", SDL_GetError());
          EndProgram(1);
        }
        window_changed_ = true;
        break;
      case SDL_KEYDOWN:
        actions.clear();
        keys_.KeyDown(e.key.keysym.scancode, e.key.keysym.mod, actions);
        HandleKey(actions);
        break;
      case SDL_TEXTINPUT:
        actions.clear();
        keys_.TextInput(e.text.text, actions);
        HandleKey(actions);
        break;
      default:
        break;
    }
  }
}

void WindowPresenter::HandleKey(const std::vector<window::KeyAction>& actions) {
  for (const window::KeyAction& a : actions) switch (a.kind) {
      case window::KeyAction::Kind::kBiosKey:
        keyboard::Push(a.key);
        break;
      case window::KeyAction::Kind::kBreak:
        keyboard::PushBreak();
        break;
      case window::KeyAction::Kind::kToggleFullscreen:
        ToggleFullscreen();
        break;
      case window::KeyAction::Kind::kScreenshot:
        SaveScreenshot();
        break;
    }
}

void WindowPresenter::ToggleFullscreen() {
  bool on = !fullscreen_;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    std::fprintf(stderr, "tikholes: cannot switch to %s: %s\n", on ? "full screen" : "a window",
                 SDL_GetError());
    return;
  }
  fullscreen_ = on;
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
  window_changed_ = true;
}

void WindowPresenter::SaveScreenshot() {
  UpdateFrame(clock::NowUs());
  SDL_Texture* target =
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                        kScreenshotWidth, kScreenshotHeight);
  std::vector<uint32_t> shot(static_cast<std::size_t>(kScreenshotWidth) * kScreenshotHeight);
  std::string name, error;
  bool ok = target != nullptr && SDL_SetRenderTarget(renderer_, target) == 0;
  if (ok) {
    DrawFrame(kScreenshotWidth, kScreenshotHeight);
    ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot.data(),
                              kScreenshotWidth * 4) == 0;
    SDL_SetRenderTarget(renderer_, nullptr);
  }
  if (!ok) error = std::string("cannot take a screenshot: ") + SDL_GetError();
  if (target != nullptr) SDL_DestroyTexture(target);
  window_changed_ = true;
  if (ok && screenshot::SaveNextPng(shot.data(), kScreenshotWidth, kScreenshotHeight, name, error))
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
    return std::memcmp(vga::Window(), shown_.window.data(), shown_.window.size()) != 0 ||
           vga::Dac() != shown_.dac;
  const vga::TextScreen& text = vga::Text();
  return !SameCells(text.cells, shown_.cells) || text.cursor_x != shown_.cursor_x ||
         text.cursor_y != shown_.cursor_y ||
         screen_pixels::CursorShownAt(now_us) != shown_.cursor_shown;
}

void WindowPresenter::UpdateFrame(int64_t now_us) {
  if (!MachineChanged(now_us)) return;
  shown_.valid = true;
  shown_.mode = vga::BiosQueryMode();
  if (shown_.mode == vga::kModeGraphics) {
    std::memcpy(shown_.window.data(), vga::Window(), shown_.window.size());
    shown_.dac = vga::Dac();
    pixels_.resize(vga::kVisibleBytes);
    screen_pixels::DrawGraphics(shown_.window.data(), pixels_.data());
    SDL_UpdateTexture(graphics_, nullptr, pixels_.data(), vga::kScreenWidth * 4);
  } else {
    const vga::TextScreen& text = vga::Text();
    shown_.cells = text.cells;
    shown_.cursor_x = text.cursor_x;
    shown_.cursor_y = text.cursor_y;
    shown_.cursor_shown = screen_pixels::CursorShownAt(now_us);
    pixels_.resize(static_cast<std::size_t>(screen_pixels::kTextWidth) *
                   screen_pixels::kTextHeight);
    screen_pixels::DrawText(text, shown_.cursor_shown, pixels_.data());
    SDL_UpdateTexture(text_, nullptr, pixels_.data(), screen_pixels::kTextWidth * 4);
  }
  sharp_stale_ = true;
}

void WindowPresenter::DrawFrame(int out_w, int out_h) {
  SDL_Texture* frame = TextMode() ? text_ : graphics_;
  int source_w = TextMode() ? screen_pixels::kTextWidth : vga::kScreenWidth;
  int source_h = TextMode() ? screen_pixels::kTextHeight : vga::kScreenHeight;
  Layout layout = PlanLayout(scale_, out_w, out_h, source_w, source_h);
  SDL_Texture* target = SDL_GetRenderTarget(renderer_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
  int sharp_w = source_w * layout.multiple_x;
  int sharp_h = source_h * layout.multiple_y;
  bool two_steps = scale_ == ScaleMode::kSharp && (sharp_w != dest.w || sharp_h != dest.h);
  if (!two_steps) {
    SDL_RenderCopy(renderer_, frame, nullptr, &dest);
    return;
  }
  if (sharp_ == nullptr || sharp_w != sharp_w_ || sharp_h != sharp_h_) {
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               sharp_w, sharp_h);
    sharp_w_ = sharp_w;
    sharp_h_ = sharp_h;
    sharp_stale_ = true;
    if (sharp_ == nullptr) {
      // No room for the intermediate picture: plain nearest-neighbour.
      SDL_RenderCopy(renderer_, frame, nullptr, &dest);
      return;
    }
    SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
  }
  if (sharp_stale_) {
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, frame, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, target);
    sharp_stale_ = false;
  }
  SDL_RenderCopy(renderer_, sharp_, nullptr, &dest);
}

void WindowPresenter::Present() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  if (shown_.valid)
    DrawFrame(out_w, out_h);
  else {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  SDL_RenderPresent(renderer_);
  window_changed_ = false;
}

}  // namespace

void AddWindowOptions(CLI::App& app, WindowOptions& options) {
  app.add_flag("--fullscreen", options.fullscreen,
               "Start the window in full screen (Alt+Enter or F11 switches)");
  static const std::map<std::string, ScaleMode> kModes = {{"sharp", ScaleMode::kSharp},
                                                          {"nearest", ScaleMode::kNearest},
                                                          {"integer", ScaleMode::kInteger}};
  app.add_option_function<std::string>(
         "--scale", [&options](const std::string& name) { options.scale = kModes.at(name); },
         "How the window scales the 4:3 picture: sharp (whole multiples, then smoothly to the "
         "size; the default), nearest, or integer (whole multiples only)")
      ->type_name("MODE")
      ->check(CLI::IsMember(kModes));
}

bool DisplayReachable() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

std::unique_ptr<Presenter> MakeWindowPresenter(const WindowOptions& options, std::string& error) {
  auto presenter = std::make_unique<WindowPresenter>(options);
  if (!presenter->Open(options.fullscreen, error)) return nullptr;
  return presenter;
}

}  // namespace platform
