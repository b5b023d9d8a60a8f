#include "idle/saver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace mirupon::idle {
namespace {

// The system calls themselves, for a saver of an earlier watcher: glibc
// 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
int pidfd_open(pid_t pid, unsigned flags) { return static_cast<int>(syscall(SYS_pidfd_open, pid, flags)); }
int pidfd_send_signal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

std::string read_record(int fd) {
  char text[128] = {};
  const ssize_t got = pread(fd, text, sizeof text - 1, 0);
  return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// The saver has ended when its pidfd is readable.
bool ended(int pidfd, int timeout_ms) {
  pollfd fd{pidfd, POLLIN, 0};
  int r = 0;
  while ((r = poll(&fd, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  return r > 0;
}

}  // namespace

std::optional<unsigned long long> process_start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces and parentheses itself.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 3 to 21 come before the start time.
  for (int n = 3; n <= 21; ++n) {
    if (!(fields >> field)) return std::nullopt;
  }
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

SaverProcess::~SaverProcess() {
  child_.detach();
  if (adopted_fd_ >= 0) close(adopted_fd_);
}

std::optional<std::string> SaverProcess::start(const std::string& program) {
  platform::ChildLaunch launch;
  launch.arguments = {program, "/s"};
  launch.search_path = false;
  platform::ChildProcess child = platform::ChildProcess::start(launch);
  if (!child.started()) return std::string(std::strerror(child.start_error()));
  if (child.fd() < 0) {
    // Without a pidfd the saver's end could not be waited for with the rest.
    const int error = child.pidfd_error();
    child.signal(SIGKILL);
    [[maybe_unused]] const auto end = child.reap();
    return std::string("pidfd_open: ") + std::strerror(error);
  }
  child_ = std::move(child);
  pid_ = child_.pid();
  adopted_ = false;
  if (auto started = process_start_time(pid_)) {
    write_records(std::to_string(pid_) + " " + std::to_string(*started) + "\n");
  }
  return std::nullopt;
}

bool SaverProcess::adopt_recorded() {
  for (int record : records_) {
    std::istringstream text(read_record(record));
    long long pid = 0;
    unsigned long long started = 0;
    if (!(text >> pid >> started) || pid <= 1 || pid > INT32_MAX) continue;
    // The pidfd first, the start time after: if the start time still
    // matches, the pidfd holds the recorded process and no later one.
    const int fd = pidfd_open(static_cast<pid_t>(pid), 0);
    if (fd < 0) continue;
    if (process_start_time(static_cast<pid_t>(pid)) != started || ended(fd, 0)) {
      close(fd);
      continue;
    }
    adopted_fd_ = fd;
    pid_ = static_cast<pid_t>(pid);
    adopted_ = true;
    write_records(std::to_string(pid) + " " + std::to_string(started) + "\n");
    return true;
  }
  write_records("");
  return false;
}

SaverEnd SaverProcess::collect() {
  SaverEnd end;
  if (!running()) return end;
  if (adopted_) {
    end.kind = SaverEnd::Kind::kUnknown;
  } else if (const auto ended = child_.reap()) {
    end.kind = ended->kind == platform::ChildEnd::Kind::kExited ? SaverEnd::Kind::kExited : SaverEnd::Kind::kSignalled;
    end.code = ended->code;
    end.signal = ended->signal;
  } else {
    // SIGCHLD ignored: the system collected it.
    end.kind = SaverEnd::Kind::kUnknown;
  }
  forget();
  return end;
}

void SaverProcess::stop(std::chrono::milliseconds grace) {
  if (!running()) return;
  if (adopted_) {
    pidfd_send_signal(adopted_fd_, SIGTERM);
    if (!ended(adopted_fd_, static_cast<int>(grace.count()))) {
      pidfd_send_signal(adopted_fd_, SIGKILL);
      ended(adopted_fd_, 5'000);
    }
  } else {
    child_.signal(SIGTERM);
    if (!child_.wait_for_end(grace)) {
      child_.signal(SIGKILL);
      child_.wait_for_end(std::chrono::milliseconds(5'000));
    }
    // One that has not ended even so is collected in the background.
    if (child_.wait_for_end(std::chrono::milliseconds(0))) {
      [[maybe_unused]] const auto end = child_.reap();
    } else {
      child_.detach();
    }
  }
  forget();
}

void SaverProcess::write_records(const std::string& text) {
  for (int record : records_) {
    if (ftruncate(record, 0) != 0) continue;
    if (!text.empty() && pwrite(record, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      std::fprintf(stderr, "mirupon-idle: セーバーの記録を書けません (%s)\n", std::strerror(errno));
    }
  }
}

void SaverProcess::forget() {
  if (adopted_fd_ >= 0) close(adopted_fd_);
  adopted_fd_ = -1;
  pid_ = -1;
  adopted_ = false;
  write_records("");
}

}  // namespace mirupon::idle
