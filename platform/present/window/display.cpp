#include "platform/present/window/display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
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

bool Showing(const char* driver) {
  return std::any_of(
      std::begin(kShowingDrivers), std::end(kShowingDrivers), [driver](std::string_view d) {
        return d.size() == std::strlen(driver) && ::strncasecmp(d.data(), driver, d.size()) == 0;
      });
}

// The showing drivers built into SDL, in SDL's own order of preference,
// less those whose display the environment does not name (trying Wayland
// without WAYLAND_DISPLAY has libwayland print an error of its own).
std::string DriversToTry() {
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || !Showing(name)) continue;
    if (::strcasecmp(name, "x11") == 0 && Env("DISPLAY").empty()) continue;
    if (::strcasecmp(name, "wayland") == 0 && Env("WAYLAND_DISPLAY").empty()) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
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

bool StartVideo(std::string& error) {
  const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const bool user_named = named != nullptr && *named != '\0';
  if (!user_named) {
    std::string drivers = DriversToTry();
    if (drivers.empty()) {
      error = NoDisplayReason();
      return false;
    }
    // Over an empty SDL_VIDEODRIVER too, which SDL would take as "any".
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = user_named ? SDL_GetError() : NoDisplayReason();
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

}  // namespace platform::window
