// The window presenter: the machine in a desktop window (SDL2).
#pragma once

#include <memory>
#include <string>

#include "platform/present/common/fit.h"
#include "platform/presenter.h"
#include "platform/subtitles.h"

namespace platform {

struct WindowOptions {
  bool fullscreen = false;
  scaling::ScaleMode scale = scaling::ScaleMode::kSharp;
  // On: a band under the picture holds them, and the window is taller by it.
  subtitles::Language subtitles = subtitles::Language::kOff;
};

// True when a display server looks reachable (DISPLAY or WAYLAND_DISPLAY).
bool DisplayReachable();

// The presenter, or null with error saying why no window could be opened.
std::unique_ptr<Presenter> MakeWindowPresenter(const WindowOptions& options, std::string& error);

}  // namespace platform
