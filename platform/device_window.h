// The window a rendering device draws into, and the video driver it is on:
// SDL's video start, the window (ours, full screen or sized, or another
// program's), the keyboard taken on X11, the Wayland session's hold, and the
// fallback to the compositor's Xwayland where a Wayland window can have no
// renderer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/render_device.h"
#include "platform/wayland_hold.h"

struct SDL_Window;

namespace mirupon::render {

class DeviceWindow {
 public:
  // Makes a renderer for the window, or says why none could be made.
  using TryRenderer = std::function<std::optional<std::string>(SDL_Window*)>;

  // Starts SDL's video system and opens the window of `config` (a window
  // kind). On a Wayland driver `try_renderer` is tried on the window at
  // once; where its OpenGL draws on the processor, the window is made again
  // without OpenGL and tried again. Where either fails on a Wayland driver
  // nobody named, the window is opened again through Xwayland, and the
  // caller makes the renderer then. Every other failure ends the program.
  static std::unique_ptr<DeviceWindow> open(const DeviceConfig& config, const TryRenderer& try_renderer);
  ~DeviceWindow();
  DeviceWindow(const DeviceWindow&) = delete;
  DeviceWindow& operator=(const DeviceWindow&) = delete;

  SDL_Window* sdl() const { return window_; }

  // Where the config asks the window to hold the session: the compositor's
  // hold on a native Wayland window (plain X11 holds with its own grabs).
  void take_hold();
  // Tells the config's hold_lost each time the window stops being held.
  void tend_hold();
  // Lets go of the hold; it lives on the window's connection, so before the
  // window's renderer goes.
  void end_hold() { wayland_hold_.reset(); }

  // Shows a window made hidden (show_later) and takes the keyboard for it.
  void show();
  void hide();

 private:
  explicit DeviceWindow(const DeviceConfig& config) : config_(config) {}
  void prefer_holding_driver();
  void start_video();
  std::optional<std::string> try_open_window();
  void open_window();
  void show_through_xwayland(const std::string& wayland_failure);
  void take_keyboard();
  void tell_hold_lost(const std::string& why);

  DeviceConfig config_;
  SDL_Window* window_ = nullptr;
  bool video_started_ = false;
  bool hidden_ = false;          // made with show_later, not shown yet
  bool without_opengl_ = false;  // a Wayland window whose OpenGL would draw on the processor
  std::unique_ptr<platform::WaylandHold> wayland_hold_;
};

// Whether SDL's current video driver is Wayland's.
bool on_wayland_driver();

// Whether SDL_VIDEODRIVER names `driver`.
bool named_in_environment(std::string_view driver);

}  // namespace mirupon::render
