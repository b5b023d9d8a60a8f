#include "platform/device_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
// Xlib's macros would rename names below.
#undef Status
#undef Bool
#undef None

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/debug_log.h"
#include "platform/device_renderer.h"
#include "platform/keyboard_grab.h"
#include "platform/plain_wayland_window.h"
#include "platform/sdl_failure.h"
#include "platform/xwayland.h"

namespace mirupon::render {
namespace {

// SDL falls back to drivers that draw into memory when no display can be
// reached. A window there shows nothing and no key or pointer reaches it, so
// such a driver is taken only when SDL_VIDEODRIVER names it.
bool shows_nothing(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

// Whether the desktop is a Wayland one: its compositor is named.
bool wayland_session() {
  const char* name = SDL_getenv("WAYLAND_DISPLAY");
  return name && *name;
}

bool on_x11_driver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::string_view(driver) == "x11";
}

// Whether a window manager announces itself on the window's X display
// (the root names its check window), as every EWMH one does.
bool window_manager_running(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  const int read = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                                      &format, &count, &left, &data);
  if (data) XFree(data);
  return read == Success && type != 0 && count > 0;
}

}  // namespace

bool on_wayland_driver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::string_view(driver) == "wayland";
}

bool named_in_environment(std::string_view driver) {
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if (!wanted) return false;
  std::string_view rest(wanted);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (name.size() == driver.size() && SDL_strncasecmp(name.data(), driver.data(), name.size()) == 0) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

std::unique_ptr<DeviceWindow> DeviceWindow::open(const DeviceConfig& config, const TryRenderer& try_renderer) {
  std::unique_ptr<DeviceWindow> opened(new DeviceWindow(config));
  // Drawing into another program's window, the program ends on that
  // program's signals; SDL's handlers would only queue a quit event.
  if (config.foreign_window != 0) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (config.hold_session && config.foreign_window == 0) opened->prefer_holding_driver();
  opened->start_video();
  if (on_wayland_driver()) {
    // SDL makes a Wayland window an OpenGL one unless it is drawn in shared
    // memory, so a machine without OpenGL fails at the window already, not
    // only at its renderer.
    auto failure = opened->try_open_window();
    if (!failure) failure = try_renderer(opened->window_);
    if (failure && *failure == kOpenGlOnProcessor) {
      std::fprintf(stderr, "mirupon: %s; the Wayland window is drawn in shared memory instead\n", failure->c_str());
      SDL_DestroyWindow(opened->window_);
      opened->window_ = nullptr;
      opened->without_opengl_ = true;
      failure = opened->try_open_window();
      if (!failure) failure = try_renderer(opened->window_);
    }
    if (failure && named_in_environment("wayland")) {
      halt_on_error(opened->window_ ? "Cannot create the renderer" : "Cannot create the window", *failure);
    }
    if (failure) opened->show_through_xwayland(*failure);
  } else {
    opened->open_window();
  }
  return opened;
}

DeviceWindow::~DeviceWindow() {
  wayland_hold_.reset();
  if (window_) SDL_DestroyWindow(window_);
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// On a Wayland desktop SDL takes X11 through Xwayland wherever DISPLAY is
// set, and no compositor keeps its bindings from an Xwayland window. Where
// the compositor offers a hold, the window is a native one instead; should
// that fail (no renderer), Xwayland is still the fallback.
void DeviceWindow::prefer_holding_driver() {
  if (!wayland_session()) return;
  const auto offer = platform::probe_wayland_hold(
      platform::wayland_socket_path(SDL_getenv("WAYLAND_DISPLAY"), SDL_getenv("XDG_RUNTIME_DIR")));
  if (platform::choose_held_driver(offer, SDL_getenv("SDL_VIDEODRIVER") != nullptr) ==
      platform::HeldDriver::kNativeWayland) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
  }
}

void DeviceWindow::start_video() {
  // A screen saver must not hold the desktop's own idle timer back: left
  // alone, SDL's video start turns the X server's blanking off, holds a
  // Wayland idle inhibitor and asks the session's screen-saver service to
  // inhibit, so the desktop's lock would never come over the saver.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) halt_sdl("Cannot start the video system", "SDL_InitSubSystem");
  video_started_ = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && shows_nothing(driver) && !named_in_environment(driver)) {
    halt_on_error("No display to show the window on (is DISPLAY or WAYLAND_DISPLAY set?)",
                  std::string("SDL video driver ") + driver);
  }
}

// Makes the window, or says why none could be made.
std::optional<std::string> DeviceWindow::try_open_window() {
  if (config_.foreign_window != 0) {
    window_ = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(config_.foreign_window)));
    if (!window_) halt_sdl("Cannot draw into the given window", "SDL_CreateWindowFrom");
    return std::nullopt;
  }
  int width = config_.width, height = config_.height;
  Uint32 flags = SDL_WINDOW_SHOWN;
  if (config_.full_screen) {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
      halt_sdl("Cannot read the display's size", "SDL_GetDesktopDisplayMode");
    width = mode.w;
    height = mode.h;
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  const bool x11 = on_x11_driver();
  const bool later = config_.show_later && config_.full_screen && x11;
  if (later) flags = (flags & ~static_cast<Uint32>(SDL_WINDOW_SHOWN)) | SDL_WINDOW_HIDDEN;
  if (config_.hold_session && config_.full_screen && x11) {
    // What holds the session is out of every window manager's reach, as
    // X screen lockers' windows are: no frame, no close button, no
    // iconifying, no moving, whatever the window manager (or none).
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) halt_sdl("Cannot read the display's bounds", "SDL_GetDisplayBounds");
    SDL_SetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT, "1");
    window_ = SDL_CreateWindow(
        config_.title.c_str(), bounds.x, bounds.y, width, height,
        (later ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN) | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
    SDL_ResetHint(SDL_HINT_X11_FORCE_OVERRIDE_REDIRECT);
    if (!window_) return std::string("SDL_CreateWindow: ") + SDL_GetError();
    hidden_ = later;
    if (!hidden_) take_keyboard();
    return std::nullopt;
  }
  // A Wayland window drawn in shared memory needs no OpenGL, whose driver
  // would cost more than the drawing.
  const Uint32 plain = on_wayland_driver() && (without_opengl_ || draws_wayland_in_shared_memory(config_))
                           ? begin_plain_wayland_window()
                           : 0;
  window_ = SDL_CreateWindow(config_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             flags | plain);
  if (plain) end_plain_wayland_window();
  if (!window_) return std::string("SDL_CreateWindow: ") + SDL_GetError();
  if (later && !window_manager_running(window_)) {
    // Nobody would answer the request to go full screen, and SDL waits a
    // tenth of a second for the answer when the window appears: without a
    // window manager, full screen is a borderless window over the display.
    SDL_Rect bounds{};
    if (SDL_GetDisplayBounds(0, &bounds) != 0) halt_sdl("Cannot read the display's bounds", "SDL_GetDisplayBounds");
    SDL_DestroyWindow(window_);
    window_ = SDL_CreateWindow(config_.title.c_str(), bounds.x, bounds.y, width, height,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (!window_) return std::string("SDL_CreateWindow: ") + SDL_GetError();
  }
  hidden_ = later;
  if (!hidden_) take_keyboard();
  return std::nullopt;
}

void DeviceWindow::open_window() {
  if (auto failure = try_open_window()) halt_on_error("Cannot create the window", *failure);
}

// Where the Wayland desktop cannot draw our window (no OpenGL at all), the
// X display its compositor keeps for X programs can: Xwayland shows a
// window drawn by SDL's own software renderer. Without one the program
// ends here, before anything is loaded or spoken.
void DeviceWindow::show_through_xwayland(const std::string& wayland_failure) {
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
  const auto display = platform::compositor_x_display(
      platform::wayland_socket_path(SDL_getenv("WAYLAND_DISPLAY"), SDL_getenv("XDG_RUNTIME_DIR")));
  if (!display) {
    halt_on_error("Cannot show the saver on this Wayland desktop: its window can have no renderer, and " +
                      display.error().message,
                  wayland_failure);
  }
  std::fprintf(stderr, "mirupon: no renderer for a Wayland window (%s); showing the saver through Xwayland on %s\n",
               wayland_failure.c_str(), display->c_str());
  // The display is put into the environment so that whatever the program
  // starts from here on (a message box's helper) finds the same server.
  setenv("DISPLAY", display->c_str(), 1);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    halt_sdl("Cannot reach Xwayland on " + *display + " to show the saver", "SDL_InitSubSystem");
  }
  video_started_ = true;
  open_window();
}

// A saver shown by an idle tool started in the background must still see
// the first key. On X11 (Xwayland too) the window asks for the input focus
// itself and holds the keyboard as soon as it is mapped: the window
// manager's own focus change may come later than the first key, or, where
// it prevents stealing focus, never. Keys typed before the first frame
// wait in the queue and are handled with it. A Wayland compositor gives a
// new full-screen window the focus itself when its first frame maps it.
void DeviceWindow::take_keyboard() {
  if (!window_ || config_.foreign_window != 0 || !config_.full_screen) return;
  if (!on_x11_driver()) return;
  SDL_RaiseWindow(window_);
  if (SDL_SetWindowInputFocus(window_) != 0) {
    std::fprintf(stderr, "mirupon: SDL_SetWindowInputFocus: %s\n", SDL_GetError());
  }
  grab_x11_keyboard(window_);
}

void DeviceWindow::show() {
  if (!hidden_) return;
  SDL_ShowWindow(window_);
  hidden_ = false;
  take_keyboard();
}

void DeviceWindow::hide() {
  if (config_.foreign_window != 0) return;
  SDL_HideWindow(window_);
}

void DeviceWindow::take_hold() {
  if (!config_.hold_session || !window_ || config_.foreign_window != 0) return;
  if (!on_wayland_driver()) {
    if (wayland_session()) tell_hold_lost("the window is shown through Xwayland, where the compositor holds nothing");
    return;  // plain X11 holds with its own grabs
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
    tell_hold_lost(std::string("SDL names no Wayland surface for the window: ") + SDL_GetError());
    return;
  }
  std::string error;
  wayland_hold_ = platform::WaylandHold::take(info.info.wl.display, info.info.wl.surface, error);
  if (!wayland_hold_) {
    tell_hold_lost(error);
    return;
  }
  std::fprintf(stderr, "mirupon: the exit password holds the Wayland session: %s\n",
               wayland_hold_->description().c_str());
}

void DeviceWindow::tend_hold() {
  if (!wayland_hold_) return;
  if (auto why = wayland_hold_->tend()) tell_hold_lost(*why);
}

void DeviceWindow::tell_hold_lost(const std::string& why) {
  std::fprintf(stderr, "mirupon: the Wayland session is not held: %s\n", why.c_str());
  if (config_.hold_lost) config_.hold_lost(why);
}

}  // namespace mirupon::render
