#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace mirupon::files {
namespace {

// Closes a descriptor on every path out of a function.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Error with_reason(Error error, int code) {
  error.message += " (";
  error.message += std::strerror(code);
  error.message += ")";
  return error;
}

// mkstemp's six letters.
bool is_temporary_name(std::string_view name, std::string_view base) {
  if (name.size() != base.size() + 7 || name.substr(0, base.size()) != base || name[base.size()] != '.') return false;
  for (char c : name.substr(base.size() + 1)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A writer holds its temporary file for the moment of one write and keeps it
// locked meanwhile; one older than this that nobody holds was left by a
// writer that died between creating it and renaming it.
constexpr std::time_t kStaleAfterSeconds = 60;

void remove_stale_temporaries(const std::string& path) {
  const std::string folder = folder_of(path);
  const std::size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  Descriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() < 0) return;
  DIR* listing = ::fdopendir(::dup(folder_fd.get()));
  if (!listing) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temporary_name(entry->d_name, base)) continue;
    Descriptor fd(::openat(folder_fd.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        now - info.st_mtime < kStaleAfterSeconds) {
      continue;
    }
    // Held by a live writer: not ours to take.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name may meanwhile have been renamed into place and reused for a
    // new temporary file; remove only the file that was checked.
    struct stat now_named {};
    if (::fstatat(folder_fd.get(), entry->d_name, &now_named, AT_SYMLINK_NOFOLLOW) == 0 &&
        now_named.st_ino == info.st_ino && now_named.st_dev == info.st_dev) {
      ::unlinkat(folder_fd.get(), entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

}  // namespace

bool file_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool folder_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Status create_folders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error || !folder_exists(path)) {
    return Error{"フォルダ " + path + " を作成できません (" +
                 (error ? error.message() : std::string("not a folder")) + ")"};
  }
  return {};
}

Status move_without_replace(const std::string& from, const std::string& to) {
  // A hard link fails when the new name exists, so nothing is ever replaced.
  if (::link(from.c_str(), to.c_str()) != 0) {
    return with_reason(Error{from + " を " + to + " に移動できません"}, errno);
  }
  if (::unlink(from.c_str()) != 0) {
    const int code = errno;
    ::unlink(to.c_str());
    return with_reason(Error{from + " を " + to + " に移動できません"}, code);
  }
  return {};
}

Result<std::optional<std::string>> read_file(const std::string& path, std::size_t max_bytes) {
  // Non-blocking, so that a named pipe in the file's place cannot hang the
  // program; only regular files are read.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return with_reason(Error{path + " を読めません"}, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return with_reason(Error{path + " を読めません"}, errno);
  if (!S_ISREG(info.st_mode)) return with_reason(Error{path + " を読めません"}, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  std::string content;
  char buffer[65536];
  while (content.size() < max_bytes) {
    const std::size_t want = std::min(sizeof buffer, max_bytes - content.size());
    const ssize_t got = ::read(fd.get(), buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return with_reason(Error{path + " を読めません"}, errno);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return std::optional<std::string>(std::move(content));
}

Result<std::optional<std::string>> read_whole_file(const std::string& path, std::size_t max_bytes) {
  auto content = read_file(path, max_bytes + 1);
  if (content && *content && (*content)->size() > max_bytes) {
    return Error{path + " は大きすぎて読めません (" + std::to_string(max_bytes) + " バイトまで)"};
  }
  return content;
}

Status replace_file(const std::string& path, std::string_view content, mode_t mode, Permissions permissions) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return with_reason(cannot_write(path), EISDIR);
    if (permissions == Permissions::kKeepExisting) mode = old.st_mode & 07777;
  } else if (permissions == Permissions::kKeepExisting) {
    // A new file gets what the user's umask allows, as with open().
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }

  remove_stale_temporaries(path);
  std::string temporary = path + ".XXXXXX";
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return with_reason(cannot_write(path), errno);
  // Tells a writer cleaning up after a crash that this file is in use.
  ::flock(fd.get(), LOCK_EX);

  int failure = 0;
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), content) || ::fsync(fd.get()) != 0) {
    failure = errno;
  }
  if (::close(fd.release()) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return with_reason(cannot_write(path), failure);
  }

  // The rename itself reaches the disk with the folder.
  Descriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

Error cannot_write(const std::string& path) { return Error{path + " に書き込めません"}; }

}  // namespace mirupon::files
