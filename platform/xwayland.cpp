/*
 * Finds the X display that a Wayland compositor reserved for Xwayland. The kernel names the
 * process and user listening on the Wayland socket. The code then lists the X<n> entries in the
 * sockets folder and keeps those whose socket belongs to that user. It returns the first whose
 * lock file, of the same user, names the compositor or a child of it. wayland_socket_path builds
 * the socket path beforehand, and x_lock_pid reads a lock file's content.
 */
#include "platform/xwayland.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace mirupon::platform {
namespace {

struct Peer {
  pid_t pid = 0;
  uid_t uid = 0;
};

// Who listens on the socket: the kernel's word, not anything the peer says.
Result<Peer> socket_peer(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, so a path exactly as long as sun_path is
  // refused.
  if (path.size() >= sizeof address.sun_path) return Error{"the Wayland socket's path is too long: " + path};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{std::string("socket: ") + std::strerror(errno)};
  Peer peer;
  ucred credentials{};
  socklen_t size = sizeof credentials;
  std::string failure;
  // A failure is only recorded here, so that the single close below runs on every path.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    failure = "cannot reach the Wayland compositor at " + path + ": " + std::strerror(errno);
  } else if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0) {
    failure = "cannot tell which process the Wayland compositor is";
  } else {
    peer = {credentials.pid, credentials.uid};
  }
  close(fd);
  if (!failure.empty()) return Error{failure};
  return peer;
}

// Returns the parent process id from /proc/<pid>/stat, or nothing when the process or its stat
// line cannot be read.
std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const std::size_t close = line.rfind(')');
  // After ')' come a space, a one-character state, a space and the ppid. For "12 (a b) S 34", ')'
  // is at 7, the search from 9 finds the space at 10, and 34 is read from 11.
  if (close == std::string::npos || close + 4 >= line.size()) return std::nullopt;
  const std::size_t start = line.find(' ', close + 2);
  if (start == std::string::npos) return std::nullopt;
  pid_t parent = 0;
  const char* first = line.data() + start + 1;
  // Parsing stops at the space after the ppid; only the lack of a leading number fails.
  if (std::from_chars(first, line.data() + line.size(), parent).ec != std::errc()) return std::nullopt;
  return parent;
}

// A lock file is taken only when it is a plain file of the compositor's
// user: anyone may write a file into /tmp.
std::optional<pid_t> lock_owner(const std::string& path, uid_t uid) {
  // O_NOFOLLOW refuses a symlink, and O_NONBLOCK keeps a FIFO placed there from blocking the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  char content[64];
  ssize_t length = -1;
  // The checks use fstat on the open descriptor, so they apply to the very file that is read.
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == uid) {
    length = read(fd, content, sizeof content);
  }
  close(fd);
  // The length stays -1 when a check or the read fails, and is 0 for an empty file.
  if (length <= 0) return std::nullopt;
  return x_lock_pid(std::string_view(content, static_cast<std::size_t>(length)));
}

// lstat does not follow links, so a link to another user's socket is not taken.
bool is_socket_of(const std::string& path, uid_t uid) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == uid;
}

}  // namespace

// For example, ("wayland-1", "/run/user/1000") gives "/run/user/1000/wayland-1", and a runtime
// folder ending in '/' gets no second slash.
std::string wayland_socket_path(const char* wayland_display, const char* runtime_dir) {
  const std::string name = wayland_display && *wayland_display ? wayland_display : "wayland-0";
  if (name.front() == '/') return name;
  if (!runtime_dir || *runtime_dir != '/') return {};
  std::string folder = runtime_dir;
  if (folder.back() != '/') folder += '/';
  return folder + name;
}

// "      4321\n" gives 4321; "4321" with nothing after it is accepted too; "4321\n\n", "0" and
// "-5" give nothing.
std::optional<pid_t> x_lock_pid(std::string_view content) {
  std::size_t at = content.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  content.remove_prefix(at);
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), pid);
  if (error != std::errc() || pid <= 0) return std::nullopt;
  // X servers end the number with a newline; wlroots writes the C string's
  // terminating zero instead.
  const std::string_view rest(end, static_cast<std::size_t>(content.data() + content.size() - end));
  if (rest.size() > 1 || (rest.size() == 1 && rest[0] != '\n' && rest[0] != '\0')) return std::nullopt;
  return pid;
}

Result<std::string> compositor_x_display(const std::string& wayland_socket, const XServerFolders& folders) {
  if (wayland_socket.empty()) return Error{"no Wayland display is named (XDG_RUNTIME_DIR is not set)"};
  auto peer = socket_peer(wayland_socket);
  if (!peer) return peer.error();
  std::error_code error;
  std::vector<std::string> displays;
  for (const auto& entry : std::filesystem::directory_iterator(folders.sockets, error)) {
    const std::string name = entry.path().filename().string();
    // Only "X" followed by digits counts: "X0" and "X12" are kept, while "X" alone and "X1-lock"
    // are skipped.
    if (name.size() < 2 || name[0] != 'X' || name.find_first_not_of("0123456789", 1) != std::string::npos) continue;
    displays.push_back(name.substr(1));
  }
  for (const std::string& number : displays) {
    if (!is_socket_of(folders.sockets + "/X" + number, peer->uid)) continue;
    const auto holder = lock_owner(folders.locks + "/.X" + number + "-lock", peer->uid);
    // The first display in directory order whose lock holder is the compositor, or the holder's
    // parent is, wins; "X12" gives ":12".
    if (holder && (*holder == peer->pid || parent_of(*holder) == peer->pid)) return ":" + number;
  }
  return Error{"the Wayland compositor (process " + std::to_string(peer->pid) + ") offers no Xwayland display"};
}

}  // namespace mirupon::platform
