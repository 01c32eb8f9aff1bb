// SPDX-License-Identifier: GPL-3.0-or-later
// The display the desktop window goes on. When no display answers, SDL
// falls back to video drivers that show nothing (offscreen, dummy): the show
// would play unseen and unstoppable. Only a driver that shows something is
// taken here; one that shows nothing only when the user both named it in
// SDL_VIDEODRIVER and asked for the window (--window), as tests and captures
// do. An X server that accepts the connection and never answers (grabbed,
// stopped, a stale forwarding over SSH) is given kXConnectDeadlineMs.
#pragma once

#include <string>

struct SDL_Window;

namespace platform::window {

inline constexpr int kXConnectDeadlineMs = 5'000;

// Starts SDL's video on a driver that shows something (x11, wayland,
// kmsdrm and the like), or with window_asked on the one the user named.
// False, with error saying why, when there is none.
bool StartVideo(bool window_asked, std::string& error);

// From now on, losing the connection to the X server calls lost (which
// must not return) with the display's name, instead of Xlib's own message
// and exit. Nothing on other drivers.
void OnDisplayLost(void (*lost)(const char* display_name));
// True once the connection is lost: nothing more may be asked of SDL's
// video, which would only fail inside Xlib again.
bool DisplayLost();

// The X screen's root window, on the display SDL's video uses; false, with
// error set, when there is no X display.
bool RootWindowId(unsigned long& id, std::string& error);

// Whether something on the display puts windows in full screen when asked:
// on X11 a window manager that says so (EWMH: _NET_WM_STATE_FULLSCREEN among
// the root window's _NET_SUPPORTED, named by a live manager). Without one,
// SDL takes full screen for granted and draws for a screen-sized window
// that the X server never got. Other drivers always do it themselves.
bool WindowManagerDoesFullscreen(SDL_Window* window);

}  // namespace platform::window
