// The rendering device on SDL2's renderer: a window (full screen or any
// size) or an offscreen surface drawn by the software renderer. Every
// failure is written to the debug log and ends the program (debug_log.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/scene.h"
#include "platform/texture.h"

namespace mirupon::render {

struct DeviceConfig {
  enum class Kind { kWindow, kOffscreen };
  Kind kind = Kind::kOffscreen;
  // A window as large as the primary display, or width x height.
  bool full_screen = false;
  int width = 0, height = 0;
  // The software renderer even for a window (always for offscreen).
  bool software = false;
  std::string title = "ミルポン";
  // Textures larger than this (or than the device takes, whichever is less)
  // are handed to the device reduced to fit, and still drawn over their
  // whole content rectangle; 0: the device's own limit.
  int max_texture_size = 0;
  // A window of another program (an X window id) to draw into at its own
  // size, instead of a window of our own; 0 for none.
  unsigned long foreign_window = 0;
  // Each frame (one clear, one draw, one present) redraws and presents only
  // the parts that differ from the frame before; the pixels are those of a
  // frame drawn whole.
  bool present_changes_only = false;
  // On the software renderer a texture's device copy is in main memory and
  // is never lost: once drawn, a texture lets its own pixels go, so that a
  // picture is held once, not twice.
  bool release_drawn_pixels = false;
  // An OpenGL renderer is taken even where it draws on the processor (Mesa's
  // llvmpipe under Xvfb): the tests of the GPU path have no GPU.
  bool opengl_on_processor = false;
  // A full-screen window on X11 is made hidden and appears at show(). With
  // no window manager to answer, SDL waits a tenth of a second for one when
  // a full-screen window appears; what the caller starts before show() (a
  // picture decoding) goes on meanwhile.
  bool show_later = false;
  // The window holds the session (an exit password is in force): on X11 a
  // full-screen window is one no window manager manages (override-redirect),
  // so none can decorate, move, iconify or close it, over the primary
  // monitor's bounds. On a Wayland desktop whose compositor can hold a
  // window (platform/wayland_hold.h) the window is a native Wayland one,
  // not one through Xwayland, whose clients the compositor never holds.
  bool hold_session = false;
  // Told, with why, when the Wayland session cannot be held, and each time
  // the hold is lost (the caller asks the desktop to lock then).
  std::function<void(const std::string&)> hold_lost{};
};

enum class DeviceState {
  kReady,       // frames may be drawn
  kResettable,  // lost; reset() brings it back
};

class RenderDevice {
 public:
  static std::unique_ptr<RenderDevice> create(const DeviceConfig& config);
  ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  int width() const;
  int height() const;
  bool is_software() const;
  // The largest texture side the device takes; 0 for no limit.
  int max_texture_size() const;
  // The format textures are held in on this device.
  PixelFormat texture_format() const;
  // The SDL window id, 0 for offscreen.
  std::uint32_t window_id() const;

  DeviceState state() const;
  // Recreates the renderer; textures come back from their main-memory copy.
  void reset();

  void clear(std::uint32_t argb);
  // Draws the requests in order (source-alpha blending, nearest texel).
  void draw(const std::vector<DrawRequest>& requests);
  void present();
  // Shows a window made with show_later and takes the keyboard for it; does
  // nothing for any other.
  void show();
  // Takes the window off the screen again (a message box that must be seen
  // is left no window above it).
  void hide();

  // The back buffer as it is now.
  Image read_pixels() const;

  // The next frame is drawn and presented whole: what the window showed was
  // lost (another window lay over it).
  void redraw_whole();
  // What the last present sent: the whole frame, or the rectangles that
  // changed (empty when nothing did).
  struct Presented {
    bool whole = false;
    std::vector<std::array<int, 4>> rects;  // x, y, width, height
  };
  const Presented& last_presented() const;

  struct Impl;

 private:
  explicit RenderDevice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The sprite scene on a device: requests queue up and are drawn by render().
class DeviceScene final : public Scene {
 public:
  explicit DeviceScene(RenderDevice& device) : device_(device) {}
  void clear(std::uint32_t argb) override { device_.clear(argb); }
  void queue(const DrawRequest& request) override { queued_.push_back(request); }
  // Draws every queued request and forgets them.
  void render();
  std::size_t queued() const { return queued_.size(); }

 private:
  RenderDevice& device_;
  std::vector<DrawRequest> queued_;
};

}  // namespace mirupon::render
