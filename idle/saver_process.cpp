#include "idle/saver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace mirupon::idle {
namespace {

// The system calls themselves: glibc 2.36's <sys/pidfd.h> declares its
// wrappers without C linkage.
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
  if (pidfd_ >= 0) close(pidfd_);
}

std::optional<std::string> SaverProcess::start(const std::string& program) {
  const char* argv[] = {program.c_str(), "/s", nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  // The watcher's own signals go back to their defaults in the saver; one
  // that was ignored when the watcher started (SIGHUP under nohup) stays so.
  sigemptyset(&defaults);
  for (int s : {SIGTERM, SIGINT, SIGCHLD, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), nullptr, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::string(std::strerror(failed));
  // Nobody reaps the child but us, so the pid is still its own here.
  const int fd = pidfd_open(pid, 0);
  if (fd < 0) {
    const int error = errno;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::string("pidfd_open: ") + std::strerror(error);
  }
  pidfd_ = fd;
  pid_ = pid;
  adopted_ = false;
  if (auto started = process_start_time(pid)) {
    write_records(std::to_string(pid) + " " + std::to_string(*started) + "\n");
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
    pidfd_ = fd;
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
  if (pidfd_ < 0) return end;
  if (adopted_) {
    end.kind = SaverEnd::Kind::kUnknown;
  } else {
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED) == 0) {
      if (info.si_code == CLD_EXITED) {
        end.kind = SaverEnd::Kind::kExited;
        end.code = info.si_status;
      } else {
        end.kind = SaverEnd::Kind::kSignalled;
        end.signal = info.si_status;
      }
    } else {
      end.kind = SaverEnd::Kind::kUnknown;
    }
  }
  forget();
  return end;
}

void SaverProcess::stop(std::chrono::milliseconds grace) {
  if (pidfd_ < 0) return;
  pidfd_send_signal(pidfd_, SIGTERM);
  if (!ended(pidfd_, static_cast<int>(grace.count()))) {
    pidfd_send_signal(pidfd_, SIGKILL);
    ended(pidfd_, 5'000);
  }
  if (!adopted_) {
    siginfo_t info{};
    waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG);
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
  close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
  adopted_ = false;
  write_records("");
}

}  // namespace mirupon::idle
