// The X display a Wayland compositor offers X programs through Xwayland,
// found where the environment names only the Wayland display. Compositors
// that run Xwayland (wlroots ones like sway, GNOME's, KDE's) reserve the X
// display themselves: they write their own process id into its lock file
// /tmp/.X<n>-lock and listen on /tmp/.X11-unix/X<n>, starting Xwayland when
// the first X program connects.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirupon::platform {

// The path of the Wayland compositor's socket as clients find it:
// WAYLAND_DISPLAY ("wayland-0" when unset) inside XDG_RUNTIME_DIR, or
// WAYLAND_DISPLAY itself when it is an absolute path. Empty when no runtime
// folder is given for a relative name.
std::string wayland_socket_path(const char* wayland_display, const char* runtime_dir);

// The process id an X server's lock file holds (ten columns, then a
// newline or a zero byte), or nothing when the content is not one.
std::optional<pid_t> x_lock_pid(std::string_view content);

// Where X servers keep their lock files and sockets; tests point it
// elsewhere.
struct XServerFolders {
  std::string locks = "/tmp";              // .X<n>-lock
  std::string sockets = "/tmp/.X11-unix";  // X<n>
};

// The display (":<n>") that the compositor behind `wayland_socket` reserved
// for Xwayland: its lock file and socket belong to the compositor's user and
// the lock names the compositor (or a child of it). The error says why none
// was found.
Result<std::string> compositor_x_display(const std::string& wayland_socket, const XServerFolders& folders = {});

}  // namespace mirupon::platform
