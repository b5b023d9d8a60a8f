#include "idle/watcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace mirupon::idle {
namespace {

sigset_t watcher_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  return set;
}

class Loop {
 public:
  Loop(IdleSource& source, const std::string& saver) : source_(source), saver_(saver) {
    const sigset_t set = watcher_signals();
    signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~Loop() {
    if (signal_fd_ >= 0) close(signal_fd_);
  }

  int run() {
    if (signal_fd_ < 0) {
      std::fprintf(stderr, "mirupon-idle: cannot take signals (%s)\n", std::strerror(errno));
      return 1;
    }
    std::fprintf(stderr, "mirupon-idle: watching %s\n", source_.name().c_str());
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{signal_fd_, POLLIN, 0});
      std::optional<Clock::time_point> deadline;
      source_.prepare(fds, deadline);
      int timeout = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      }
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
        std::fprintf(stderr, "mirupon-idle: poll: %s\n", std::strerror(errno));
        for (std::size_t i = 0; i < fds.size(); ++i) fds[i].revents = 0;
      }
      const bool stop = fds[0].revents ? take_signals() : false;
      const IdleSource::Event event = source_.process(fds.data() + 1, fds.size() - 1);
      if (stop) {
        end_saver();
        return 0;
      }
      if (event == IdleSource::Event::kSessionEnded) {
        std::fprintf(stderr, "mirupon-idle: the session has ended\n");
        end_saver();
        return 0;
      }
      if (event == IdleSource::Event::kIdle && saver_pid_ <= 0) start_saver();
    }
  }

 private:
  // Reaps our saver and reports whether a stop was asked for.
  bool take_signals() {
    bool stop = false;
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo == SIGCHLD) {
        reap();
      } else {
        stop = true;
      }
    }
    return stop;
  }

  void reap() {
    if (saver_pid_ <= 0) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      return;
    }
    int status = 0;
    if (waitpid(saver_pid_, &status, WNOHANG) != saver_pid_) return;
    saver_pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "mirupon-idle: the saver ended with status %d\n", WEXITSTATUS(status));
    } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGTERM) {
      std::fprintf(stderr, "mirupon-idle: the saver ended on signal %d\n", WTERMSIG(status));
    }
    source_.saver_ended();
  }

  void start_saver() {
    const char* argv[] = {saver_.c_str(), "/s", nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int failed =
        posix_spawn(&saver_pid_, saver_.c_str(), nullptr, &attributes, const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
      saver_pid_ = -1;
      std::fprintf(stderr, "mirupon-idle: cannot start %s (%s)\n", saver_.c_str(), std::strerror(failed));
      // Not again before the next idle period: a missing saver must not be
      // tried in a loop.
      source_.saver_ended();
    }
  }

  // SIGTERM to the saver, and a few seconds to end (it finishes a message
  // being spoken first) before it is killed.
  void end_saver() {
    if (saver_pid_ <= 0) return;
    kill(saver_pid_, SIGTERM);
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < give_up) {
      if (waitpid(saver_pid_, nullptr, WNOHANG) == saver_pid_) {
        saver_pid_ = -1;
        return;
      }
      pollfd fd{signal_fd_, POLLIN, 0};
      poll(&fd, 1, 50);
      signalfd_siginfo info;
      while (read(signal_fd_, &info, sizeof info) == sizeof info) {
      }
    }
    kill(saver_pid_, SIGKILL);
    waitpid(saver_pid_, nullptr, 0);
    saver_pid_ = -1;
  }

  IdleSource& source_;
  std::string saver_;
  int signal_fd_ = -1;
  pid_t saver_pid_ = -1;
};

}  // namespace

void block_watcher_signals() {
  const sigset_t set = watcher_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

int watch(IdleSource& source, const std::string& saver) {
  Loop loop(source, saver);
  return loop.run();
}

}  // namespace mirupon::idle
