/*
 * Turns the environment's display names into keys that match however the same display is spelled,
 * and turns a key into a lock file path. display_keys gathers a Wayland key, then an X11 key, and
 * falls back to the session bus address when neither yields one. key_file_name and
 * watcher_lock_file then map one key to a file in the runtime folder.
 */
#include "idle/display_keys.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace mirupon::idle {

std::optional<std::string> x11_display_key(std::string_view display) {
  // The last colon splits host from number, e.g. "unix:57.0" gives host "unix" and rest "57.0",
  // which ends as "x11--57".
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = display.substr(0, colon);
  std::string_view rest = display.substr(colon + 1);
  // DECnet's "HOST::N".
  if (!host.empty() && host.back() == ':') host.remove_suffix(1);
  const std::size_t dot = rest.find('.');
  const std::string_view number = rest.substr(0, dot);
  // At most nine digits, so strtol below cannot overflow.
  if (number.empty() || number.size() > 9 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (dot != std::string_view::npos) {
    const std::string_view screen = rest.substr(dot + 1);
    // An empty screen passes all_of, so ":57." is accepted like ":57".
    if (!std::all_of(screen.begin(), screen.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  }
  if (host == "unix") host = {};
  // "0057" and "57" are the same display.
  const std::string n = std::to_string(std::strtol(std::string(number).c_str(), nullptr, 10));
  return "x11-" + std::string(host) + "-" + n;
}

std::string wayland_socket_path(std::string_view wayland_display, std::string_view runtime_dir) {
  if (!wayland_display.empty() && wayland_display.front() == '/') return std::string(wayland_display);
  return std::string(runtime_dir) + "/" + std::string(wayland_display);
}

std::optional<std::string> wayland_display_key(std::string_view wayland_display, std::string_view runtime_dir) {
  if (wayland_display.empty()) return std::nullopt;
  // A relative name needs the runtime folder to resolve against.
  if (wayland_display.front() != '/' && runtime_dir.empty()) return std::nullopt;
  const std::string path = wayland_socket_path(wayland_display, runtime_dir);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating NUL must fit sun_path; a longer one names no display.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // The connection only probes whether a compositor serves the socket, and is closed at once.
  const bool served = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  if (!served) return std::nullopt;
  char real[PATH_MAX];
  // realpath makes two spellings of one socket give one key; if it fails, the unresolved path is
  // used.
  return "wayland-" + std::string(realpath(path.c_str(), real) ? real : path.c_str());
}

std::vector<std::string> display_keys() {
  std::vector<std::string> keys;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY")) {
    if (auto key = wayland_display_key(wayland, runtime ? runtime : "")) keys.push_back(*key);
  }
  if (const char* x11 = std::getenv("DISPLAY")) {
    if (auto key = x11_display_key(x11)) keys.push_back(*key);
  }
  if (keys.empty()) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    keys.push_back(std::string("bus-") + (bus && *bus ? bus : "user"));
  }
  // Sorting gives one order whichever variables are set.
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string key_file_name(std::string_view key) {
  // Truncated to 200 characters; e.g. "wayland-/run/user/1000/wayland-0" becomes
  // "wayland-_run_user_1000_wayland-0".
  std::string name(key.substr(0, 200));
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  }
  return name;
}

std::string watcher_lock_file(std::string_view key) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset or relative runtime folder yields no lock file.
  if (!runtime || runtime[0] != '/') return {};
  return std::string(runtime) + "/mirupon-idle-" + key_file_name(key) + ".lock";
}

}  // namespace mirupon::idle
