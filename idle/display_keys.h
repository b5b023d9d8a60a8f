// What makes two watchers one too many: the displays they would watch,
// named the same however the environment spells them (":57", ":57.0" and
// "unix:57" are one X server; a WAYLAND_DISPLAY whose socket nobody serves
// names no display at all).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirupon::idle {

// "x11-HOST-N" for an X display name ("[HOST]:N[.SCREEN]"), HOST empty for the
// local socket ("", "unix"); std::nullopt for a name that is none.
std::optional<std::string> x11_display_key(std::string_view display);

// The socket a WAYLAND_DISPLAY value names (absolute, or in `runtime_dir`).
std::string wayland_socket_path(std::string_view wayland_display, std::string_view runtime_dir);

// "wayland-" and the real path of that socket, when a compositor accepts a
// connection there; std::nullopt otherwise.
std::optional<std::string> wayland_display_key(std::string_view wayland_display, std::string_view runtime_dir);

// The keys of this environment's displays, sorted; the session bus's address
// stands in when neither display is named (GNOME's idle monitor alone).
std::vector<std::string> display_keys();

// A key made safe as part of a file name.
std::string key_file_name(std::string_view key);

// The file a watcher keeps locked for the display `key`, in the session's
// runtime folder; empty when there is no such folder.
std::string watcher_lock_file(std::string_view key);

}  // namespace mirupon::idle
