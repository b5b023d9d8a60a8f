// Wayland: the compositor's idle-notify protocol (ext-idle-notify-v1, or
// KDE's older org_kde_kwin_idle where only that is offered). The compositor
// counts the idle time itself and keeps quiet while a client inhibits idling.
// Inhibitors held on the session bus (a power manager's) are asked as well
// when it reports idle; while one is held the source asks again every two
// seconds, and once it goes the idle time counts afresh.
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle/idle_source.h"
#include "idle/session_inhibitors.h"
#include "kde-idle-client-protocol.h"

namespace mirupon::idle {
namespace {

// Turns the compositor's idle and resume events into Event::kIdle, but only when no session
// inhibitor is held. An idle event only sets idled_; process() acts on it after dispatch. While an
// inhibitor is held, process() asks again every two seconds. Once it goes, start_at_ restarts the
// count: with a 300 s threshold and the inhibitor gone at t, kIdle comes at t+300 s unless the
// session inhibits again then. resumed() drops all of this.
class WaylandIdle final : public IdleSource {
 public:
  WaylandIdle(wl_display* display, int seconds) : display_(display), threshold_(std::chrono::seconds(seconds)) {}
  // Each idle object goes before the global it came from, and the display goes last. The source
  // owns the display, so it is disconnected here even when start() failed.
  ~WaylandIdle() override {
    if (ext_notification_) ext_idle_notification_v1_destroy(ext_notification_);
    if (kde_timeout_) org_kde_kwin_idle_timeout_release(kde_timeout_);
    if (ext_notifier_) ext_idle_notifier_v1_destroy(ext_notifier_);
    if (kde_idle_) org_kde_kwin_idle_destroy(kde_idle_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }

  // Binds the globals and asks for the idle notification.
  bool start(int seconds, std::string& why) {
    // The first roundtrip makes the compositor list its globals, so global() has bound the seat
    // and notifiers before seat_ is tested.
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    if (wl_display_roundtrip(display_) < 0) {
      why = "コンポジターが接続を閉じました";
      return false;
    }
    if (!seat_) {
      why = "コンポジターに seat がありません";
      return false;
    }
    // The protocols take milliseconds: 300 seconds becomes 300000.
    const auto timeout = static_cast<uint32_t>(seconds) * 1000u;
    // When both protocols are offered, only ext-idle-notify-v1 is used.
    if (ext_notifier_) {
      ext_notification_ = ext_idle_notifier_v1_get_idle_notification(ext_notifier_, timeout, seat_);
      ext_idle_notification_v1_add_listener(ext_notification_, &kExtListener, this);
      name_ = "Wayland のアイドル通知 (ext-idle-notify-v1)";
    } else if (kde_idle_) {
      kde_timeout_ = org_kde_kwin_idle_get_idle_timeout(kde_idle_, seat_, timeout);
      org_kde_kwin_idle_timeout_add_listener(kde_timeout_, &kKdeListener, this);
      name_ = "KDE の Wayland アイドル通知 (org_kde_kwin_idle)";
    } else {
      why = "コンポジターに ext-idle-notify-v1 も org_kde_kwin_idle もありません";
      return false;
    }
    // The second roundtrip sends the request and shows that the compositor accepted it before
    // start() reports success.
    if (wl_display_roundtrip(display_) < 0) {
      why = "コンポジターが接続を閉じました";
      return false;
    }
    return true;
  }

  std::string name() const override { return name_; }

  void prepare(std::vector<pollfd>& fds, std::optional<Clock::time_point>& deadline) override {
    // The caller sleeps no later than the sooner of the pending inhibitor check and the fresh
    // count's end.
    if (held_) deadline = next_check_;
    if (start_at_ && (!deadline || *start_at_ < *deadline)) deadline = start_at_;
    // Events already read stay queued until dispatched; none may wait
    // behind the poll.
    while (wl_display_prepare_read(display_) != 0) {
      if (wl_display_dispatch_pending(display_) < 0) {
        lost_ = true;
        return;
      }
    }
    // A prepared read must be followed by exactly one read or cancel; process() does that.
    reading_ = true;
    short events = POLLIN;
    // If the output buffer could not be fully written, the poll also waits until the socket can
    // take more.
    if (wl_display_flush(display_) < 0 && errno == EAGAIN) events |= POLLOUT;
    fds.push_back({wl_display_get_fd(display_), events, 0});
  }

  Event process(const pollfd* fds, std::size_t count) override {
    if (lost_) return Event::kConnectionLost;
    if (reading_) {
      reading_ = false;
      // fds[0] is taken to be the entry prepare() pushed. Events are read only when the poll
      // reported it ready; otherwise the read is cancelled.
      if (count > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (wl_display_read_events(display_) < 0) return Event::kConnectionLost;
      } else {
        wl_display_cancel_read(display_);
      }
    }
    // Dispatch runs the listeners, which may set idled_ or call resumed() before the checks below.
    if (wl_display_dispatch_pending(display_) < 0) return Event::kConnectionLost;
    const auto now = Clock::now();
    if (idled_) {
      idled_ = false;
      if (!inhibited()) return Event::kIdle;
      held_ = true;
      next_check_ = now + std::chrono::seconds(2);
    }
    // When the inhibitor has gone, the full threshold is counted again from now, not from the
    // compositor's original idle start.
    if (held_ && now >= next_check_) {
      if (inhibited()) {
        next_check_ = now + std::chrono::seconds(2);
      } else {
        held_ = false;
        start_at_ = now + threshold_;
      }
    }
    // When the fresh count ends while an inhibitor is held again, the two-second checks take over.
    if (start_at_ && now >= *start_at_) {
      start_at_.reset();
      if (!inhibited()) return Event::kIdle;
      held_ = true;
      next_check_ = now + std::chrono::seconds(2);
    }
    return Event::kNone;
  }

 private:
  // Logs only when a hold begins, not on every two-second check.
  bool inhibited() {
    auto who = session_inhibits_idle();
    if (who && !said_held_) std::fprintf(stderr, "mirupon-idle: セッションの抑止があります (%s)\n", who->c_str());
    said_held_ = who.has_value();
    return who.has_value();
  }

  // The compositor says the person is back: no idle period goes on.
  void resumed() {
    idled_ = false;
    held_ = false;
    start_at_.reset();
  }

  static void global(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t) {
    auto* self = static_cast<WaylandIdle*>(data);
    // Only the first seat is bound; every listener binds version 1.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
      self->ext_notifier_ =
          static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, id, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0) {
      self->kde_idle_ =
          static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, id, &org_kde_kwin_idle_interface, 1));
    }
  }
  static void global_remove(void*, wl_registry*, uint32_t) {}
  // Sets only a flag, so the session bus is asked from process(), not from inside the listener.
  static void ext_idled(void* data, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(data)->idled_ = true; }
  static void ext_resumed(void* data, ext_idle_notification_v1*) { static_cast<WaylandIdle*>(data)->resumed(); }
  static void kde_idled(void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(data)->idled_ = true; }
  static void kde_resumed(void* data, org_kde_kwin_idle_timeout*) { static_cast<WaylandIdle*>(data)->resumed(); }

  static constexpr wl_registry_listener kRegistryListener = {global, global_remove};
  static constexpr ext_idle_notification_v1_listener kExtListener = {ext_idled, ext_resumed};
  static constexpr org_kde_kwin_idle_timeout_listener kKdeListener = {kde_idled, kde_resumed};

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* ext_notifier_ = nullptr;
  org_kde_kwin_idle* kde_idle_ = nullptr;
  ext_idle_notification_v1* ext_notification_ = nullptr;
  org_kde_kwin_idle_timeout* kde_timeout_ = nullptr;
  std::string name_;
  bool reading_ = false;
  bool idled_ = false;
  bool lost_ = false;
  std::chrono::milliseconds threshold_;
  bool held_ = false;
  bool said_held_ = false;
  Clock::time_point next_check_{};
  std::optional<Clock::time_point> start_at_;
};

}  // namespace

std::unique_ptr<IdleSource> open_wayland_idle(int seconds, NotOpened& not_opened) {
  std::string& why = not_opened.why;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (!name || !*name) {
    why = "WAYLAND_DISPLAY がありません";
    return nullptr;
  }
  // A null name makes libwayland use WAYLAND_DISPLAY itself, which was checked above.
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    why = std::string("コンポジター ") + name + " につながりません";
    return nullptr;
  }
  auto source = std::make_unique<WaylandIdle>(display, seconds);
  // On failure the returned null destroys the source, and with it the connection.
  if (!source->start(seconds, why)) return nullptr;
  return source;
}

}  // namespace mirupon::idle
