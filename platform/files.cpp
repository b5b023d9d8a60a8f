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
  error.message += reason_of(code);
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
  const int listing_fd = ::fcntl(folder_fd.get(), F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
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
                 (error ? reason_of(error.value()) : std::string("フォルダではないものがあります")) + ")"};
  }
  return {};
}

namespace {

// The last way to move without replacing, for file systems that can neither
// rename without replacing nor make hard links (FAT, some network shares):
// the content goes to a file that must be new, then the old name goes.
int copy_then_remove(const std::string& from, const std::string& to) {
  Descriptor in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return errno;
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
  if (out.get() < 0) return errno;
  int failure = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    if (!write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(got)))) {
      failure = errno;
      break;
    }
  }
  if (failure == 0 && ::fsync(out.get()) != 0) failure = errno;
  if (::close(out.release()) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::unlink(from.c_str()) != 0) failure = errno;
  if (failure != 0) ::unlink(to.c_str());
  return failure;
}

// The file system cannot do what was asked, as opposed to refusing this move.
bool unsupported(int code) { return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EPERM; }

}  // namespace

Status move_without_replace(const std::string& from, const std::string& to) {
  auto failed = [&](int code) { return with_reason(Error{from + " を " + to + " に移動できません"}, code); };
  // A rename that fails when the new name exists, so nothing is ever replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (!unsupported(errno)) return failed(errno);
  // A hard link fails the same way where the rename flag is not supported.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return {};
    const int code = errno;
    ::unlink(to.c_str());
    return failed(code);
  }
  if (!unsupported(errno)) return failed(errno);
  if (const int code = copy_then_remove(from, to); code != 0) return failed(code);
  return {};
}

Result<std::optional<std::string>> read_file(const std::string& path, std::size_t max_bytes) {
  // Non-blocking, so that a named pipe in the file's place cannot hang the
  // program; only regular files are read.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // ENXIO: a socket, which cannot be opened.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENXIO) return std::optional<std::string>();
    return with_reason(Error{path + " を読めません"}, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return with_reason(Error{path + " を読めません"}, errno);
  // A folder, a pipe or a device where a data file belongs holds no data:
  // it counts as missing, like the file it stands in for.
  if (!S_ISREG(info.st_mode)) return std::optional<std::string>();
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

namespace {

// Where a chain of symbolic links ends: the path itself when it is no link
// (or nothing at all), else the file the last link names, which need not
// exist yet.
Result<std::string> link_target(const std::string& path) {
  std::string current = path;
  // The kernel's own limit for links followed in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
    if (length < 0) return with_reason(cannot_write(path), errno);
    if (static_cast<std::size_t>(length) >= target.size()) continue;  // changed meanwhile: read it again
    target.resize(static_cast<std::size_t>(length));
    current = target.front() == '/' ? target : folder_of(current) + "/" + target;
  }
  return with_reason(cannot_write(path), ELOOP);
}

// Write permission as the file's own bits give it: root, too, is refused a
// file whose owner write bit it has taken away.
bool read_only(const std::string& path, const struct stat& info) {
  if (info.st_uid == ::geteuid()) return (info.st_mode & S_IWUSR) == 0;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace

Status replace_user_file(const std::string& path, std::string_view content, mode_t mode, Permissions permissions) {
  auto target = link_target(path);
  if (!target) return target.error();
  struct stat info {};
  if (::stat(target->c_str(), &info) == 0 && S_ISREG(info.st_mode) && read_only(*target, info)) {
    return Error{cannot_write(*target).message + " (読み取り専用のファイルです)"};
  }
  return replace_file(*target, content, mode, permissions);
}

Error cannot_write(const std::string& path) { return Error{path + " に書き込めません"}; }

std::string reason_of(int code) {
  switch (code) {
    case EACCES:
    case EPERM: return "アクセスが許可されていません";
    case ENOENT: return "ファイルまたはフォルダがありません";
    case ENOTDIR: return "途中にフォルダではないものがあります";
    case EISDIR: return "フォルダです";
    case EROFS: return "読み取り専用のファイルシステムです";
    case ENOSPC: return "ディスクの空きが足りません";
    case EDQUOT: return "ディスクの使用量の上限を超えます";
    case EFBIG: return "ファイルが大きすぎます";
    case ENAMETOOLONG: return "名前が長すぎます";
    case ELOOP: return "シンボリックリンクが多すぎるか、循環しています";
    case EEXIST: return "同じ名前のものがすでにあります";
    case EIO: return "読み書きの途中で装置のエラーが起きました";
    case EMFILE:
    case ENFILE: return "開いているファイルが多すぎます";
    case ENOMEM: return "メモリが足りません";
    case EBUSY:
    case ETXTBSY: return "使用中です";
    case EXDEV: return "別のファイルシステムへは移動できません";
    case EAGAIN: return "一時的に使えません";
    default: return "システムのエラー " + std::to_string(code);
  }
}

}  // namespace mirupon::files
