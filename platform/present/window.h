// The window presenter: the machine in a desktop window (SDL2).
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "platform/present/window_geometry.h"
#include "platform/presenter.h"

namespace platform {

struct WindowOptions {
  bool fullscreen = false;
  window::ScaleMode scale = window::ScaleMode::kSharp;
};

// Closing the window ends the program at once with this code, as an
// interrupt from the keyboard ends a shell's job (128 + SIGINT).
inline constexpr int kExitWindowClosed = 130;

// The window's own command-line options.
void AddWindowOptions(CLI::App& app, WindowOptions& options);

// True when a display server looks reachable (DISPLAY or WAYLAND_DISPLAY).
bool DisplayReachable();

// The presenter, or null with error saying why no window could be opened.
std::unique_ptr<Presenter> MakeWindowPresenter(const WindowOptions& options, std::string& error);

}  // namespace platform
