#include "platform/present/window.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/present/screen_pixels.h"
#include "platform/present/screenshot.h"
#include "platform/present/window_keys.h"
#include "platform/present/window_scaler.h"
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

class WindowPresenter final : public Presenter {
 public:
  explicit WindowPresenter(const WindowOptions& options) : scale_(options.scale) {}
  ~WindowPresenter() override { Close(); }

  bool Open(bool fullscreen, std::string& error);

  void Exiting(int /*code*/) override { Close(); }
  void Idle(int64_t deadline_us, bool wake_on_key) override;
  void Poll() override { PumpEvents(); }

 private:
  // How the picture is scaled to the window: by the GPU from a texture of
  // the machine's own size, or (on a renderer without a GPU) on the CPU
  // into a texture of the final size, redoing only the rows that changed.
  enum class Scaling { kGpu, kCpu };

  bool CreateRenderer(std::string& error);
  bool CreateTextures();
  void Close();

  void PumpEvents();
  void HandleKeys(const std::vector<window::KeyAction>& actions);
  void ToggleFullscreen();
  void SaveScreenshot();

  bool TextMode() const { return vga::BiosQueryMode() != vga::kModeGraphics; }
  int SourceWidth() const { return TextMode() ? screen_pixels::kTextWidth : vga::kScreenWidth; }
  int SourceHeight() const { return TextMode() ? screen_pixels::kTextHeight : vga::kScreenHeight; }
  // Whether the machine's screen differs from the picture last made of it.
  bool MachineChanged(int64_t now_us) const;
  // Makes the picture of the machine's screen anew and notes its changed rows.
  void UpdateFrame(int64_t now_us);
  void Present();
  void DrawScaledOnGpu(const Layout& layout);
  void DrawScaledOnCpu(const Layout& layout);
  void SleepUntil(int64_t wake_us);

  ScaleMode scale_;
  Scaling scaling_ = Scaling::kGpu;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool fullscreen_ = false;
  window::KeyTranslator keys_;

  // The machine's screen as it was last drawn, and the picture made of it.
  ShownState shown_;
  std::vector<uint32_t> picture_;
  std::vector<uint32_t> scratch_;
  int picture_w_ = 0;
  int picture_h_ = 0;
  // Rows of the picture not yet on screen; all of them when empty.
  std::vector<bool> stale_rows_;
  bool all_rows_stale_ = true;

  // GPU scaling: the picture at its own size, and the sharp mode's
  // nearest-neighbour step at whole multiples.
  SDL_Texture* graphics_ = nullptr;  // 320 x 200
  SDL_Texture* text_ = nullptr;      // 640 x 400
  SDL_Texture* sharp_ = nullptr;
  int sharp_w_ = 0;
  int sharp_h_ = 0;
  bool sharp_stale_ = true;
  // CPU scaling: the picture at its final size.
  SDL_Texture* scaled_ = nullptr;
  window::Scaler scaler_;
  Layout scaled_layout_;
  int scaled_source_w_ = 0;
  std::vector<uint32_t> scaled_pixels_;
  std::vector<window::RowSpan> redone_;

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
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_Rect usable{};
  window::Size size = SDL_GetDisplayUsableBounds(0, &usable) == 0
                          ? window::DefaultWindowSize(usable.w, usable.h)
                          : window::DefaultWindowSize(0, 0);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                             size.h, flags);
  if (window_ == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    Close();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, vga::kScreenWidth, vga::kScreenWidth * 3 / 4);
  if (!CreateRenderer(error)) {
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
  SDL_ShowWindow(window_);
  // Black until the machine has something to show.
  Present();
  return true;
}

bool WindowPresenter::CreateRenderer(std::string& error) {
  renderer_ =
      SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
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
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_ == nullptr || !CreateTextures()) {
    error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  // SDL's software renderer gets the picture at its final size; any other
  // (even one the user chose over a software GL) scales it itself.
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  scaling_ = (info.flags & SDL_RENDERER_SOFTWARE) ? Scaling::kCpu : Scaling::kGpu;
  return true;
}

bool WindowPresenter::CreateTextures() {
  for (SDL_Texture** t : {&graphics_, &text_, &sharp_, &scaled_})
    if (*t != nullptr) {
      SDL_DestroyTexture(*t);
      *t = nullptr;
    }
  graphics_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                vga::kScreenWidth, vga::kScreenHeight);
  text_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                            screen_pixels::kTextWidth, screen_pixels::kTextHeight);
  if (graphics_ == nullptr || text_ == nullptr) return false;
  SDL_SetTextureScaleMode(graphics_, SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(text_, SDL_ScaleModeNearest);
  // Everything is drawn and uploaded again.
  shown_.valid = false;
  all_rows_stale_ = true;
  return true;
}

void WindowPresenter::Close() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  for (SDL_Texture* t : {graphics_, text_, sharp_, scaled_})
    if (t != nullptr) SDL_DestroyTexture(t);
  graphics_ = text_ = sharp_ = scaled_ = nullptr;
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
  SDL_Event e;
  std::vector<window::KeyAction> actions;
  while (window_ != nullptr && SDL_PollEvent(&e) != 0) {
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
        HandleKeys(actions);
        break;
      case SDL_TEXTINPUT:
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
  // The screen as the machine has it now, at 4:3 the sharp way, whatever
  // the window's size.
  UpdateFrame(clock::NowUs());
  Layout layout =
      PlanLayout(ScaleMode::kSharp, kScreenshotWidth, kScreenshotHeight, picture_w_, picture_h_);
  window::Scaler scaler;
  scaler.Configure(picture_w_, picture_h_, layout.dest.w, layout.dest.h, ScaleMode::kSharp,
                   layout.multiple_x, layout.multiple_y);
  std::vector<uint32_t> shot(static_cast<std::size_t>(layout.dest.w) * layout.dest.h);
  std::vector<window::RowSpan> redone;
  scaler.Scale(picture_.data(), {}, shot.data(), redone);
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
    return std::memcmp(vga::Window(), shown_.window.data(), shown_.window.size()) != 0 ||
           vga::Dac() != shown_.dac;
  const vga::TextScreen& text = vga::Text();
  return text.cells != shown_.cells || text.cursor_x != shown_.cursor_x ||
         text.cursor_y != shown_.cursor_y ||
         screen_pixels::CursorShownAt(now_us) != shown_.cursor_shown;
}

void WindowPresenter::UpdateFrame(int64_t now_us) {
  if (!MachineChanged(now_us)) return;
  shown_.valid = true;
  shown_.mode = vga::BiosQueryMode();
  const int w = SourceWidth();
  const int h = SourceHeight();
  scratch_.resize(static_cast<std::size_t>(w) * h);
  if (shown_.mode == vga::kModeGraphics) {
    std::memcpy(shown_.window.data(), vga::Window(), shown_.window.size());
    shown_.dac = vga::Dac();
    screen_pixels::DrawGraphics(shown_.window.data(), scratch_.data());
  } else {
    const vga::TextScreen& text = vga::Text();
    shown_.cells = text.cells;
    shown_.cursor_x = text.cursor_x;
    shown_.cursor_y = text.cursor_y;
    shown_.cursor_shown = screen_pixels::CursorShownAt(now_us);
    screen_pixels::DrawText(text, shown_.cursor_shown, scratch_.data());
  }
  // Which rows changed, so that only they are scaled and uploaded again.
  if (w != picture_w_ || h != picture_h_) {
    picture_w_ = w;
    picture_h_ = h;
    all_rows_stale_ = true;
  }
  stale_rows_.resize(static_cast<std::size_t>(h));
  int first_changed = h, last_changed = -1;
  for (int y = 0; y < h; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * w;
    bool changed = all_rows_stale_ || std::memcmp(scratch_.data() + at, picture_.data() + at,
                                                  static_cast<std::size_t>(w) * 4) != 0;
    if (!changed) continue;
    stale_rows_[static_cast<std::size_t>(y)] = true;
    first_changed = std::min(first_changed, y);
    last_changed = y;
  }
  picture_.swap(scratch_);
  if (last_changed < 0) return;
  if (scaling_ == Scaling::kGpu) {
    SDL_Rect rows{0, first_changed, w, last_changed - first_changed + 1};
    SDL_UpdateTexture(TextMode() ? text_ : graphics_, &rows, picture_.data() + first_changed * w,
                      w * 4);
    sharp_stale_ = true;
    std::fill(stale_rows_.begin(), stale_rows_.end(), false);
    all_rows_stale_ = false;
  }
}

void WindowPresenter::Present() {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (shown_.valid) {
    Layout layout = PlanLayout(scale_, out_w, out_h, picture_w_, picture_h_);
    if (scaling_ == Scaling::kGpu)
      DrawScaledOnGpu(layout);
    else
      DrawScaledOnCpu(layout);
  }
  SDL_RenderPresent(renderer_);
  window_changed_ = false;
}

void WindowPresenter::DrawScaledOnGpu(const Layout& layout) {
  SDL_Texture* frame = TextMode() ? text_ : graphics_;
  SDL_Rect dest{layout.dest.x, layout.dest.y, layout.dest.w, layout.dest.h};
  int sharp_w = picture_w_ * layout.multiple_x;
  int sharp_h = picture_h_ * layout.multiple_y;
  if (scale_ != ScaleMode::kSharp || (sharp_w == dest.w && sharp_h == dest.h)) {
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
    SDL_SetRenderTarget(renderer_, nullptr);
    sharp_stale_ = false;
  }
  SDL_RenderCopy(renderer_, sharp_, nullptr, &dest);
}

void WindowPresenter::DrawScaledOnCpu(const Layout& layout) {
  const window::Rect& d = layout.dest;
  if (d.w <= 0 || d.h <= 0) return;
  if (scaled_ == nullptr || !(layout == scaled_layout_) || picture_w_ != scaled_source_w_) {
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                d.w, d.h);
    if (scaled_ == nullptr) return;
    scaler_.Configure(picture_w_, picture_h_, d.w, d.h, scale_, layout.multiple_x,
                      layout.multiple_y);
    scaled_pixels_.assign(static_cast<std::size_t>(d.w) * d.h, 0);
    scaled_layout_ = layout;
    scaled_source_w_ = picture_w_;
    all_rows_stale_ = true;
  }
  if (all_rows_stale_ ||
      std::find(stale_rows_.begin(), stale_rows_.end(), true) != stale_rows_.end()) {
    scaler_.Scale(picture_.data(), all_rows_stale_ ? std::vector<bool>{} : stale_rows_,
                  scaled_pixels_.data(), redone_);
    for (const window::RowSpan& span : redone_) {
      SDL_Rect rows{0, span.first, d.w, span.count};
      SDL_UpdateTexture(scaled_, &rows,
                        scaled_pixels_.data() + static_cast<std::size_t>(span.first) * d.w,
                        d.w * 4);
    }
    std::fill(stale_rows_.begin(), stale_rows_.end(), false);
    all_rows_stale_ = false;
  }
  SDL_Rect dest{d.x, d.y, d.w, d.h};
  SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
}

}  // namespace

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
