// The window presenter: the machine in a desktop window (SDL2).
#pragma once

#include <memory>
#include <string>

#include "platform/present/common/fit.h"
#include "platform/presenter.h"

namespace platform {

struct WindowOptions {
  // The user asked for the window (--window): a video driver they named in
  // SDL_VIDEODRIVER is taken even if it shows nothing.
  bool asked = false;
  bool fullscreen = false;
  scaling::ScaleMode scale = scaling::ScaleMode::kSharp;
};

// True when a display server looks reachable (DISPLAY or WAYLAND_DISPLAY).
bool DisplayReachable();

// The presenter, or null with error saying why no window could be opened.
std::unique_ptr<Presenter> MakeWindowPresenter(const WindowOptions& options, std::string& error);

}  // namespace platform
