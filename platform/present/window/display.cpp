// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/present/window/display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::window {

namespace {

// SDL's video drivers that put a picture on a screen someone looks at.
constexpr std::string_view kShowingDrivers[] = {"x11",      "wayland", "kmsdrm",
                                                "directfb", "vivante", "rpi"};

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

bool Same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool Showing(std::string_view driver) {
  return std::any_of(std::begin(kShowingDrivers), std::end(kShowingDrivers),
                     [driver](std::string_view d) { return Same(d, driver); });
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = std::min(list.find(',', at), list.size());
    if (comma > at) names.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ",") + n;
  return list;
}

// The showing drivers built into SDL, in SDL's own order of preference,
// less those whose display the environment does not name (trying Wayland
// without WAYLAND_DISPLAY has libwayland print an error of its own).
std::vector<std::string> DriversToTry() {
  std::vector<std::string> list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || !Showing(name)) continue;
    if (Same(name, "x11") && Env("DISPLAY").empty()) continue;
    if (Same(name, "wayland") && Env("WAYLAND_DISPLAY").empty()) continue;
    list.emplace_back(name);
  }
  return list;
}

// Whether the X server at DISPLAY answers, asked on a thread of its own so
// that one that never answers costs kXConnectDeadlineMs (the thread is left
// waiting; nothing else asks Xlib anything then). The reason when not.
bool XServerAnswers(std::string& reason) {
  struct Answer {
    std::mutex mutex;
    std::condition_variable done;
    bool came = false;
    bool connected = false;
    int error = 0;
  };
  auto answer = std::make_shared<Answer>();
  try {
    std::thread([answer] {
      errno = 0;
      Display* display = XOpenDisplay(nullptr);
      int error = errno;
      if (display != nullptr) XCloseDisplay(display);
      std::lock_guard<std::mutex> lock(answer->mutex);
      answer->came = true;
      answer->connected = display != nullptr;
      answer->error = error;
      answer->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return true;  // no thread to ask on: SDL asks
  }
  std::unique_lock<std::mutex> lock(answer->mutex);
  if (!answer->done.wait_for(lock, std::chrono::milliseconds(kXConnectDeadlineMs),
                             [&answer] { return answer->came; })) {
    reason = "the X server at DISPLAY=" + Env("DISPLAY") + " did not answer within " +
             std::to_string(kXConnectDeadlineMs / 1000) + " s";
    return false;
  }
  if (answer->connected) return true;
  if (answer->error == EMFILE || answer->error == ENFILE)
    reason = "cannot connect to the X server at DISPLAY=" + Env("DISPLAY") + ": " +
             std::strerror(answer->error);
  return false;
}

std::string NoDisplayReason() {
  const std::string x = Env("DISPLAY");
  const std::string wayland = Env("WAYLAND_DISPLAY");
  if (x.empty() && wayland.empty()) return "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  std::string reason;
  if (!x.empty()) reason = "no X server answers at DISPLAY=" + x;
  if (!wayland.empty())
    reason += (reason.empty() ? "" : ", ") +
              ("no Wayland compositor answers at WAYLAND_DISPLAY=" + wayland);
  return reason;
}

// Whether the process has hardly a descriptor left (a low ulimit -n): a
// display's connection and SDL's video take several.
bool OutOfDescriptors() {
  constexpr int kNeeded = 8;
  int fds[kNeeded];
  int n = 0;
  bool out = false;
  for (; n < kNeeded; ++n) {
    fds[n] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fds[n] < 0) {
      out = errno == EMFILE || errno == ENFILE;
      break;
    }
  }
  while (n > 0) ::close(fds[--n]);
  return out;
}

void (*g_lost)(const char*) = nullptr;
bool g_display_lost = false;

int XConnectionLost(Display* display) {
  g_display_lost = true;
  g_lost(DisplayString(display));
  std::abort();  // lost never returns
}

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

Display* XDisplayOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

// A format-32 property of a window (XIDs or atoms), empty when not set.
std::vector<unsigned long> Property32(Display* display, Window window, const char* name,
                                      Atom type) {
  Atom property = XInternAtom(display, name, True);
  if (property == None) return {};
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      data != nullptr && actual == type && format == 32) {
    // Xlib hands format-32 items over as longs.
    auto* items = reinterpret_cast<unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

}  // namespace

bool StartVideo(bool window_asked, std::string& error) {
  const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool user_named = named != nullptr && *named != '\0';
  std::vector<std::string> drivers = user_named ? Split(named) : DriversToTry();
  if (user_named && !window_asked) {
    // Shown or not at all: one that shows nothing only for --window.
    std::erase_if(drivers, [](const std::string& d) { return !Showing(d); });
    if (drivers.empty()) {
      error = std::string("SDL_VIDEODRIVER=") + named +
              " shows nothing (with --window it is taken all the same)";
      return false;
    }
  }
  std::string reason;
  bool x_answered = false;
  auto x11 = std::find_if(drivers.begin(), drivers.end(),
                          [](const std::string& d) { return Same(d, "x11"); });
  if (x11 != drivers.end() && !Env("DISPLAY").empty()) {
    x_answered = XServerAnswers(reason);
    if (!x_answered) drivers.erase(x11);
  }
  if (drivers.empty()) {
    error = reason.empty() ? NoDisplayReason() : reason;
    return false;
  }
  // Over an empty SDL_VIDEODRIVER too, which SDL would take as "any". The
  // program takes its signals itself (SDL would make them a quit event that
  // nothing reads while a call into the display hangs).
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, Joined(drivers).c_str(), SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // A display that answered us failed SDL for another reason: its own,
    // or a limit of the process's.
    error = !reason.empty()            ? reason
            : OutOfDescriptors()       ? std::strerror(EMFILE)
            : user_named || x_answered ? std::string(SDL_GetError())
                                       : NoDisplayReason();
    SDL_Quit();
    return false;
  }
  return true;
}

void OnDisplayLost(void (*lost)(const char* display_name)) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || ::strcasecmp(driver, "x11") != 0) return;
  g_lost = lost;
  XSetIOErrorHandler(XConnectionLost);
}

bool DisplayLost() {
  return g_display_lost;
}

bool WindowManagerDoesFullscreen(SDL_Window* window) {
  Display* display = XDisplayOf(window);
  if (display == nullptr) return true;
  const Window root = DefaultRootWindow(display);
  // A manager names its own check window, which names itself again; a
  // name left by a manager that has gone points nowhere (BadWindow, which
  // must not end the program).
  std::vector<unsigned long> check =
      Property32(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.size() != 1) return false;
  XSync(display, False);
  auto* previous = XSetErrorHandler(IgnoreXError);
  std::vector<unsigned long> again =
      Property32(display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (again != check) return false;
  Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  std::vector<unsigned long> supported = Property32(display, root, "_NET_SUPPORTED", XA_ATOM);
  return fullscreen != None &&
         std::find(supported.begin(), supported.end(), fullscreen) != supported.end();
}

bool RootWindowId(unsigned long& id, std::string& error) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    error = "no X display to draw on";
    return false;
  }
  id = DefaultRootWindow(display);
  XCloseDisplay(display);
  return true;
}

}  // namespace platform::window
