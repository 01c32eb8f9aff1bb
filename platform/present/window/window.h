// SPDX-License-Identifier: GPL-3.0-or-later
// The window presenter: the machine in a desktop window (SDL2).
#pragma once

#include <memory>
#include <string>

#include "platform/present/common/fit.h"
#include "platform/presenter.h"
#include "platform/subtitles.h"

namespace platform {

struct WindowOptions {
  // The user asked for the window (--window): a video driver they named in
  // SDL_VIDEODRIVER is taken even if it shows nothing.
  bool asked = false;
  bool fullscreen = false;
  scaling::ScaleMode scale = scaling::ScaleMode::kSharp;
  // A window someone else made (a screensaver's): the picture goes into
  // this X window, or into the screen's root window, at 4:3 as large as
  // fits, and no key is read from it.
  unsigned long into_window = 0;
  bool into_root_window = false;
  // Whether the show gets the window's keys (a screensaver's does not).
  bool read_keys = true;
  // On: a band under the picture holds them, and the window is taller by it.
  subtitles::Language subtitles = subtitles::Language::kOff;
};

// True when a display server looks reachable (DISPLAY or WAYLAND_DISPLAY).
bool DisplayReachable();

// The presenter, or null with error saying why no window could be opened.
std::unique_ptr<Presenter> MakeWindowPresenter(const WindowOptions& options, std::string& error);

}  // namespace platform
