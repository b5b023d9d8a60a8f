// Holding a Wayland session for a full-screen window while its exit
// password is in force: the compositor is asked to keep its own shortcuts
// (bindings, task switching) away from the window, with the
// keyboard-shortcuts inhibitor; where only wlroots' input inhibitor is
// offered, to send input to this client alone. The input inhibitor is not
// taken where the shortcuts inhibitor is there: a compositor has only one,
// and while the saver held it the desktop's own locker (swaylock) could not
// start over the saver. The hold is taken on the connection and surface of
// the window (SDL's): inhibitors belong to the client that asked.
//
// A compositor can take the keyboard away all the same (sway 1.7 gives it
// to a window mapped later as soon as another keyboard is used), so the
// hold watches where the keyboard is and says when it is gone.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct wl_display;
struct wl_surface;

namespace mirupon::platform {

// The globals a compositor offers for holding the session.
struct WaylandHoldOffer {
  bool session_lock = false;         // ext_session_lock_manager_v1
  bool layer_shell = false;          // zwlr_layer_shell_v1
  bool input_inhibitor = false;      // zwlr_input_inhibit_manager_v1
  bool shortcuts_inhibitor = false;  // zwp_keyboard_shortcuts_inhibit_manager_v1
  // Whether the window can be held at all: by either inhibitor.
  bool holds() const { return input_inhibitor || shortcuts_inhibitor; }
};

// What the compositor at `socket_path` offers, asked on a connection of
// its own that is closed again; nothing when no compositor answers there.
std::optional<WaylandHoldOffer> probe_wayland_hold(const std::string& socket_path);

// Where the saver's window goes with an exit password in force.
enum class HeldDriver {
  kAsToday,        // SDL's own choice (X11 where DISPLAY is set)
  kNativeWayland,  // a native Wayland window, which the compositor can hold
};

// A native Wayland window is taken when the session is Wayland's, the
// compositor offers a hold and nobody named a video driver: through
// Xwayland nothing the compositor does is held.
HeldDriver choose_held_driver(const std::optional<WaylandHoldOffer>& offer, bool driver_named);

class WaylandHold {
 public:
  // Takes the hold for `surface` on `display` (SDL's connection), on an
  // event queue of its own. The error says why nothing could be held.
  static std::unique_ptr<WaylandHold> take(wl_display* display, wl_surface* surface, std::string& error);
  ~WaylandHold();
  WaylandHold(const WaylandHold&) = delete;
  WaylandHold& operator=(const WaylandHold&) = delete;

  // What is held, for the log ("input inhibitor, shortcuts inhibitor").
  const std::string& description() const;

  // Handles what the compositor said since the last call (the events SDL
  // read from the connection); called with every frame shown. Nothing
  // while the window is held; when it stops being held, why, once: the
  // keyboard coming back to the window holds it again, and a later loss is
  // told again. The inhibitors stay meanwhile (the desktop's lock over the
  // saver takes the keyboard too, and the hold is wanted again after it).
  std::optional<std::string> tend();

  // A keyboard that is there but not on the window for this long means the
  // window lost it (not merely that a keyboard was unplugged: a leave comes
  // just before the keyboard goes).
  static constexpr std::chrono::milliseconds kFocusGrace{500};
  // The keyboard must come to the window within this time of the first
  // tend() (called with the first frame shown), where a keyboard is there.
  static constexpr std::chrono::milliseconds kFirstFocusGrace{3000};

  struct Impl;

 private:
  explicit WaylandHold(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirupon::platform
