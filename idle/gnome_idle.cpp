// GNOME: Mutter's idle monitor on the session bus (org.gnome.Mutter.IdleMonitor),
// on Wayland and on X11 alike. The session's idle inhibitors (a video, a
// presentation) live in gnome-session, and Mutter follows them itself: while
// one is held it fires no idle watch, and once the last goes it counts the
// idle time afresh. The watcher still asks gnome-session before each start,
// and counts afresh itself after InhibitorRemoved, for a Mutter that does
// not follow them (an older one, or one beside another session manager);
// on GNOME as shipped that path never runs.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "idle/idle_source.h"

namespace mirupon::idle {
namespace {

constexpr const char* kMonitorName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kSessionName = "org.gnome.SessionManager";
constexpr const char* kSessionPath = "/org/gnome/SessionManager";
constexpr uint32_t kInhibitIdle = 8;  // GsmInhibitorFlag "idle"

class GnomeIdle final : public IdleSource {
 public:
  GnomeIdle(sd_bus* bus, int seconds) : bus_(bus), threshold_ms_(static_cast<uint64_t>(seconds) * 1000) {}
  ~GnomeIdle() override {
    for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus_);
  }

  bool start(std::string& why) {
    int has_owner = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", &error, &reply, "s", kMonitorName);
    if (r >= 0) r = sd_bus_message_read(reply, "b", &has_owner);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (r < 0 || !has_owner) {
      why = std::string("セッションバスに ") + kMonitorName + " がありません";
      return false;
    }
    // Mutter sends WatchFired to the watch's owner alone, from its unique name;
    // the path and interface say enough.
    if (!match(nullptr, kMonitorPath, kMonitorName, "WatchFired", on_watch_fired) || !match_monitor_owner() ||
        !match(nullptr, kSessionPath, kSessionName, "InhibitorRemoved", on_inhibitor_removed)) {
      why = "セッションバスのシグナルを受け取れません";
      return false;
    }
    if (!add_watch()) {
      why = kMonitorName + std::string(" がアイドルの監視を断りました");
      return false;
    }
    return true;
  }

  std::string name() const override { return "GNOME のアイドル監視 (org.gnome.Mutter.IdleMonitor)"; }

  void prepare(std::vector<pollfd>& fds, std::optional<Clock::time_point>& deadline) override {
    const int events = sd_bus_get_events(bus_);
    fds.push_back({sd_bus_get_fd(bus_), static_cast<short>(events < 0 ? POLLIN : events), 0});
    uint64_t usec = 0;
    if (sd_bus_get_timeout(bus_, &usec) >= 0 && usec != UINT64_MAX) {
      // Both count CLOCK_MONOTONIC.
      deadline = Clock::time_point(std::chrono::microseconds(usec));
    }
    if (recount_at_ && (!deadline || *recount_at_ < *deadline)) deadline = recount_at_;
  }

  Event process(const pollfd*, std::size_t) override {
    for (;;) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) return Event::kConnectionLost;
      if (r == 0) break;
    }
    if (monitor_back_) {
      monitor_back_ = false;
      add_watch();
    }
    bool idle = false;
    if (fired_) {
      fired_ = false;
      if (session_inhibits_idle()) {
        waiting_for_uninhibit_ = true;
      } else {
        idle = true;
      }
    }
    if (inhibitor_removed_) {
      inhibitor_removed_ = false;
      if (waiting_for_uninhibit_ && !session_inhibits_idle()) {
        waiting_for_uninhibit_ = false;
        recount_at_ = Clock::now() + std::chrono::milliseconds(threshold_ms_);
      }
    }
    if (recount_at_ && Clock::now() >= *recount_at_) {
      recount_at_.reset();
      // Input since the inhibitor went means the watch fires again later.
      if (idle_time_ms() >= threshold_ms_) idle = !session_inhibits_idle();
    }
    return idle ? Event::kIdle : Event::kNone;
  }

 private:
  bool match(const char* sender, const char* path, const char* interface, const char* member,
             sd_bus_message_handler_t handler) {
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus_, &slot, sender, path, interface, member, handler, this) < 0) return false;
    slots_.push_back(slot);
    return true;
  }

  // NameOwnerChanged for the idle monitor's name alone: without the arg0
  // filter the bus would wake the watcher for every client that comes or
  // goes.
  bool match_monitor_owner() {
    const std::string rule = std::string(
                                 "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                 "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
                             kMonitorName + "'";
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_match(bus_, &slot, rule.c_str(), on_owner_changed, this) < 0) return false;
    slots_.push_back(slot);
    return true;
  }

  bool add_watch() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus_, kMonitorName, kMonitorPath, kMonitorName, "AddIdleWatch", &error, &reply, "t",
                               threshold_ms_);
    uint32_t id = 0;
    if (r >= 0) r = sd_bus_message_read(reply, "u", &id);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    watch_id_ = r >= 0 ? id : 0;
    return r >= 0;
  }

  uint64_t idle_time_ms() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    uint64_t idle = 0;
    if (sd_bus_call_method(bus_, kMonitorName, kMonitorPath, kMonitorName, "GetIdletime", &error, &reply, "") >= 0) {
      if (sd_bus_message_read(reply, "t", &idle) < 0) idle = 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return idle;
  }

  // Without gnome-session (a bare Mutter) nothing can inhibit.
  bool session_inhibits_idle() {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int inhibited = 0;
    if (sd_bus_call_method(bus_, kSessionName, kSessionPath, kSessionName, "IsInhibited", &error, &reply, "u",
                           kInhibitIdle) >= 0) {
      if (sd_bus_message_read(reply, "b", &inhibited) < 0) inhibited = 0;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return inhibited != 0;
  }

  static int on_watch_fired(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<GnomeIdle*>(data);
    uint32_t id = 0;
    if (sd_bus_message_read(message, "u", &id) >= 0 && id != 0 && id == self->watch_id_) self->fired_ = true;
    return 0;
  }

  // Mutter restarting (on X11 it can) forgets its watches: ask again when
  // the name comes back.
  static int on_owner_changed(sd_bus_message* message, void* data, sd_bus_error*) {
    auto* self = static_cast<GnomeIdle*>(data);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (std::strcmp(name, kMonitorName) != 0) return 0;
    if (new_owner && *new_owner) {
      self->monitor_back_ = true;
    } else {
      self->watch_id_ = 0;
    }
    return 0;
  }

  static int on_inhibitor_removed(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<GnomeIdle*>(data)->inhibitor_removed_ = true;
    return 0;
  }

  sd_bus* bus_;
  uint64_t threshold_ms_;
  std::vector<sd_bus_slot*> slots_;
  uint32_t watch_id_ = 0;
  bool fired_ = false;
  bool monitor_back_ = false;
  bool inhibitor_removed_ = false;
  bool waiting_for_uninhibit_ = false;
  std::optional<Clock::time_point> recount_at_;
};

}  // namespace

std::unique_ptr<IdleSource> open_gnome_idle(int seconds, NotOpened& not_opened) {
  std::string& why = not_opened.why;
  sd_bus* bus = nullptr;
  if (const int r = sd_bus_open_user(&bus); r < 0) {
    why = std::string("セッションバスがありません (") + std::strerror(-r) + ")";
    return nullptr;
  }
  // Calls to a peer that has gone answer with an error at once; one that
  // hangs must not hold the watcher for long.
  sd_bus_set_method_call_timeout(bus, 5'000'000);
  auto source = std::make_unique<GnomeIdle>(bus, seconds);
  if (!source->start(why)) return nullptr;
  return source;
}

}  // namespace mirupon::idle
