#include "idle/watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "idle/exit_password.h"
#include "idle/idle_source.h"
#include "idle/saver_process.h"
#include "idle/session_presence.h"
#include "platform/session_lock.h"

namespace mirupon::idle {
namespace {

using std::chrono::milliseconds;

// Back-off between attempts to reach a desktop that has gone: soon at
// first (a compositor restarting after a crash), then every few seconds.
constexpr milliseconds kFirstRetry(250);
constexpr milliseconds kLastRetry(8'000);
constexpr milliseconds kStopGrace(5'000);

sigset_t watcher_signals(bool take_hangup) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT}) sigaddset(&set, s);
  if (take_hangup) sigaddset(&set, SIGHUP);
  return set;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The interfaces in the order they are tried; `why` collects each one's
// reason, and `xscreensaver` says XScreenSaver's daemon has the display.
std::unique_ptr<IdleSource> open_source(int seconds, std::string& why, bool& xscreensaver) {
  struct Tried {
    const char* what;
    std::unique_ptr<IdleSource> (*open)(int, NotOpened&);
  };
  static constexpr Tried kTried[] = {
      {"GNOME のアイドル監視", open_gnome_idle},
      {"Wayland のアイドル通知", open_wayland_idle},
      {"X のスクリーンセーバー拡張", open_x11_idle},
  };
  why.clear();
  xscreensaver = false;
  for (const Tried& t : kTried) {
    NotOpened not_opened;
    if (auto source = t.open(seconds, not_opened)) return source;
    if (not_opened.xscreensaver_runs) {
      xscreensaver = true;
      return nullptr;
    }
    why += std::string("  ") + t.what + ": " + not_opened.why + "\n";
  }
  return nullptr;
}

class Loop {
 public:
  explicit Loop(const WatchSetup& setup) : setup_(setup), saver_(setup.records) {
    const sigset_t set = watcher_signals(setup.take_hangup);
    signal_fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~Loop() {
    if (signal_fd_ >= 0) close(signal_fd_);
  }

  int run() {
    if (signal_fd_ < 0) {
      std::fprintf(stderr, "mirupon-idle: シグナルを受け取れません (%s)\n", std::strerror(errno));
      return 1;
    }
    presence_ = SessionPresence::observe();
    if (saver_.adopt_recorded()) {
      std::fprintf(stderr,
                   "mirupon-idle: 前の監視が起動したセーバー (pid %d) がまだ動いています。終わるまで次は起動しません\n",
                   saver_.pid());
    }
    std::string why;
    bool xscreensaver = false;
    source_ = open_source(setup_.seconds, why, xscreensaver);
    if (xscreensaver) return stay_out();
    if (!source_) {
      std::fprintf(stderr, "mirupon-idle: 監視できるアイドル通知がありません。試したもの:\n%s", why.c_str());
      return 2;
    }
    std::fprintf(stderr, "mirupon-idle: %s を監視します\n", source_->name().c_str());

    std::vector<pollfd> fds;
    for (;;) {
      fds.assign({pollfd{signal_fd_, POLLIN, 0}, pollfd{saver_.fd(), POLLIN, 0}});
      std::optional<Clock::time_point> deadline;
      if (source_) {
        source_->prepare(fds, deadline);
      } else {
        deadline = next_attempt_;
      }
      int timeout = -1;
      if (deadline) {
        const auto left = std::chrono::ceil<milliseconds>(*deadline - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      }
      if (poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno != EINTR) std::fprintf(stderr, "mirupon-idle: poll: %s\n", std::strerror(errno));
        for (pollfd& fd : fds) fd.revents = 0;
      }
      const bool stop = fds[0].revents ? take_signals() : false;
      if (fds[1].revents) saver_ended();
      IdleSource::Event event = IdleSource::Event::kNone;
      if (source_) event = source_->process(fds.data() + 2, fds.size() - 2);
      if (stop) {
        saver_.stop(kStopGrace);
        return 0;
      }
      if (event == IdleSource::Event::kConnectionLost) {
        std::fprintf(stderr, "mirupon-idle: %s との接続が切れました\n", source_->name().c_str());
        source_.reset();
        retry_ = kFirstRetry;
        next_attempt_ = Clock::now();
      }
      if (!source_ && Clock::now() >= next_attempt_) {
        if (presence_.ended()) {
          std::fprintf(stderr, "mirupon-idle: セッションが終わりました\n");
          saver_.stop(kStopGrace);
          return 0;
        }
        source_ = open_source(setup_.seconds, why, xscreensaver);
        if (xscreensaver) return stay_out();
        if (source_) {
          std::fprintf(stderr, "mirupon-idle: %s をふたたび監視します\n", source_->name().c_str());
        } else {
          next_attempt_ = Clock::now() + retry_;
          retry_ = std::min(retry_ * 2, kLastRetry);
        }
      }
      if (event == IdleSource::Event::kIdle && !saver_.running()) start_saver();
    }
  }

 private:
  // XScreenSaver's daemon starts Mirupon itself; a saver of an earlier
  // watcher is left to end by itself.
  int stay_out() {
    std::fprintf(
        stderr,
        "mirupon-idle: この画面では XScreenSaver が動いていて、ミルポンは XScreenSaver が起動します。監視しません\n");
    return 0;
  }

  // Whether a stop was asked for.
  bool take_signals() {
    bool stop = false;
    signalfd_siginfo info;
    while (read(signal_fd_, &info, sizeof info) == sizeof info) stop = true;
    return stop;
  }

  void start_saver() {
    password_in_force_ = exit_password_in_force(folder_of(setup_.saver));
    if (auto failed = saver_.start(setup_.saver)) {
      std::fprintf(stderr, "mirupon-idle: %s を起動できません (%s)\n", setup_.saver.c_str(), failed->c_str());
      // Not again before the next idle period: a missing saver must not be
      // tried in a loop.
      if (source_) source_->saver_ended();
    }
  }

  // The saver tells how it ended by its exit status: 0 when the person
  // ended it (the exit password typed, or any input without one). Anything
  // else, a signal or a crash above all, left the session open that the
  // password was guarding: the desktop's lock takes over before the
  // watcher watches again.
  void saver_ended() {
    const SaverEnd end = saver_.collect();
    bool lock = false;
    switch (end.kind) {
      case SaverEnd::Kind::kExited:
        if (end.code != 0) std::fprintf(stderr, "mirupon-idle: セーバーが終了コード %d で終わりました\n", end.code);
        lock = end.code != 0;
        break;
      case SaverEnd::Kind::kSignalled:
        std::fprintf(stderr, "mirupon-idle: セーバーがシグナル %d (SIG%s) で終わりました\n", end.signal,
                     sigabbrev_np(end.signal) ? sigabbrev_np(end.signal) : "?");
        lock = true;
        break;
      case SaverEnd::Kind::kUnknown:
        std::fprintf(stderr, "mirupon-idle: 前の監視が起動したセーバーが終わりました\n");
        break;
    }
    if (lock && password_in_force_) {
      std::fprintf(stderr, "mirupon-idle: 終了パスワードが有効だったので、セッションをロックします\n");
      if (Status locked = request_session_lock(); !locked) {
        std::fprintf(stderr, "mirupon-idle: %s\n", locked.error().message.c_str());
      }
    }
    password_in_force_ = false;
    if (source_) source_->saver_ended();
  }

  const WatchSetup& setup_;
  SaverProcess saver_;
  std::unique_ptr<IdleSource> source_;
  SessionPresence presence_;
  int signal_fd_ = -1;
  bool password_in_force_ = false;
  milliseconds retry_ = kFirstRetry;
  Clock::time_point next_attempt_{};
};

}  // namespace

void block_watcher_signals(bool take_hangup) {
  const sigset_t set = watcher_signals(take_hangup);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

int watch(const WatchSetup& setup) {
  Loop loop(setup);
  return loop.run();
}

}  // namespace mirupon::idle
