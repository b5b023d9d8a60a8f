/*
 * Listens for the moments the desktop locks the session from two sources kept in Sources: logind's
 * Lock signal on the system bus, and the X server's screen-saver extension on a display connection
 * of its own. The constructor opens both; the bus side starts an asynchronous session lookup whose
 * reply, in on_session, installs the match for Lock, and on_lock only sets a flag. poll() drains
 * both sources without blocking, turning that flag and the X saver's notify events into Moments. A
 * source that fails is closed with a note on standard error, and listening() reports whether
 * either is left.
 */
#include "platform/lock_watch.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace mirupon {
namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
// logind may take its time; nothing waits for the answer meanwhile.
constexpr std::uint64_t kLookupTimeout = 10'000'000;  // µs

void note(const std::string& what) { std::fprintf(stderr, "mirupon: %s\n", what.c_str()); }

// A set bus error gives its name and message; otherwise r is read as an errno, negated first
// because sd-bus returns negative ones.
std::string describe(const sd_bus_error* error, int r) {
  if (error && sd_bus_error_is_set(error)) {
    return std::string(error->name) + (error->message ? ": " + std::string(error->message) : "");
  }
  return std::strerror(r < 0 ? -r : r);
}

}  // namespace

struct LockWatch::Sources {
  // logind: the session is looked up first, then its Lock signal matched.
  sd_bus* bus = nullptr;
  sd_bus_slot* lookup = nullptr;
  sd_bus_slot* match = nullptr;
  // Tells on_session which lookup is in flight, and so whether a retry by pid is still left.
  bool asked_by_pid = false;
  // Set by on_lock between polls; poll() reports it once and clears it.
  bool locking = false;

  // The X server's screen saver, on a connection of our own: SDL's would
  // read its events and drop them.
  Display* display = nullptr;
  // The extension's event base: its notify events arrive as this plus ScreenSaverNotify.
  int screen_saver_event = 0;

  ~Sources() {
    close_bus();
    if (display) XCloseDisplay(display);
  }

  // Slots go before the bus they belong to; with everything already null, a second call does
  // nothing.
  void close_bus() {
    sd_bus_slot_unref(lookup);
    sd_bus_slot_unref(match);
    lookup = match = nullptr;
    sd_bus_flush_close_unref(bus);
    bus = nullptr;
  }

  // The caller's own session: the one its environment names, else the one
  // logind finds for its pid. Both answers arrive in on_session.
  int look_up_session() {
    sd_bus_message* request = nullptr;
    const char* id = std::getenv("XDG_SESSION_ID");
    // An empty XDG_SESSION_ID counts as none, so the lookup goes by pid.
    asked_by_pid = !(id && *id);
    int r = sd_bus_message_new_method_call(bus, &request, kLogindName, kLogindPath, kManagerInterface,
                                           asked_by_pid ? "GetSessionByPID" : "GetSession");
    // The call must not start logind through bus activation.
    if (r >= 0) r = sd_bus_message_set_auto_start(request, 0);
    if (r >= 0) {
      r = asked_by_pid ? sd_bus_message_append(request, "u", static_cast<std::uint32_t>(getpid()))
                       : sd_bus_message_append(request, "s", id);
    }
    if (r >= 0) {
      // A slot left from an earlier lookup is dropped before the new one takes its place.
      sd_bus_slot_unref(lookup);
      lookup = nullptr;
      r = sd_bus_call_async(bus, &lookup, request, &Sources::on_session, this, kLookupTimeout);
    }
    sd_bus_message_unref(request);
    return r;
  }

  static int on_session(sd_bus_message* reply, void* self_pointer, sd_bus_error*) {
    auto& self = *static_cast<Sources*>(self_pointer);
    // An error reply, a timeout included, ends up here.
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
      if (!self.asked_by_pid) {
        // A session id from elsewhere (a nested or remote login): the pid's
        // own session is the one that locks.
        self.asked_by_pid = true;
        sd_bus_message* request = nullptr;
        int r = sd_bus_message_new_method_call(self.bus, &request, kLogindName, kLogindPath, kManagerInterface,
                                               "GetSessionByPID");
        if (r >= 0) r = sd_bus_message_set_auto_start(request, 0);
        if (r >= 0) r = sd_bus_message_append(request, "u", static_cast<std::uint32_t>(getpid()));
        sd_bus_slot* next = nullptr;
        // The retry carries the same self pointer, so its answer comes back through this same
        // callback.
        if (r >= 0) r = sd_bus_call_async(self.bus, &next, request, &Sources::on_session, self_pointer, kLookupTimeout);
        sd_bus_message_unref(request);
        if (r >= 0) {
          // The slot of this very call is let go once the callback returns.
          sd_bus_slot_unref(self.lookup);
          self.lookup = next;
          return 0;
        }
      }
      note("logind names no session for the saver (" + describe(error, 0) + "); its Lock goes unheard");
      return 0;
    }
    const char* path = nullptr;
    // A successful reply holds the session's object path, which the match is bound to.
    int r = sd_bus_message_read(reply, "o", &path);
    if (r >= 0) {
      // The match is installed asynchronously; on_match_installed only notes a refusal, and
      // on_lock fires for each later Lock.
      r = sd_bus_match_signal_async(self.bus, &self.match, kLogindName, path, kSessionInterface, "Lock",
                                    &Sources::on_lock, &Sources::on_match_installed, self_pointer);
    }
    if (r < 0) note("cannot listen for logind's Lock (" + describe(nullptr, r) + ")");
    return 0;
  }

  static int on_match_installed(sd_bus_message* reply, void*, sd_bus_error*) {
    if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
      note("the system bus refused to pass on logind's Lock (" + describe(error, 0) + ")");
    }
    return 0;
  }

  static int on_lock(sd_bus_message*, void* self_pointer, sd_bus_error*) {
    static_cast<Sources*>(self_pointer)->locking = true;
    return 0;
  }

  void open_bus() {
    int r = sd_bus_open_system(&bus);
    if (r >= 0) r = look_up_session();
    if (r < 0) {
      note("no system bus (" + describe(nullptr, r) + "); logind's Lock goes unheard");
      close_bus();
    }
  }

  void open_display(const std::string& name) {
    display = XOpenDisplay(name.c_str());
    if (!display) {
      note("cannot open the display " + name + "; the X server's screen saver goes unheard");
      return;
    }
    int error_base = 0;
    if (!XScreenSaverQueryExtension(display, &screen_saver_event, &error_base)) {
      note("the X server has no screen-saver extension; its screen saver goes unheard");
      XCloseDisplay(display);
      display = nullptr;
      return;
    }
    // Every screen's root is selected, so that the saver on any screen is heard.
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
      XScreenSaverSelectInput(display, RootWindow(display, screen), ScreenSaverNotifyMask);
    }
    // Sends the selections at once rather than with the first later request.
    XFlush(display);
  }

  void poll_bus() {
    if (!bus) return;
    int r = 0;
    // sd_bus_process returns a positive value while it still did work, so the loop ends on 0
    // (nothing left) or on an error.
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0) {
      // The bus went (a restart of its daemon): the saver goes on without.
      note("the system bus went away (" + describe(nullptr, r) + "); logind's Lock goes unheard");
      close_bus();
    }
  }

  void poll_display(Moments& moments) {
    if (!display) return;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      // Any other event on this connection is dropped.
      if (event.type != screen_saver_event + ScreenSaverNotify) continue;
      const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
      // A cycling saver counts as locking just as one coming on; only Off counts as woken.
      if (notify.state == ScreenSaverOn || notify.state == ScreenSaverCycle) {
        moments.locking = true;
      } else if (notify.state == ScreenSaverOff) {
        moments.woken = true;
      }
    }
  }
};

LockWatch::LockWatch(const std::string& x_display) : sources_(std::make_unique<Sources>()) {
  // The bus is always tried; the display only when it is named.
  sources_->open_bus();
  if (!x_display.empty()) sources_->open_display(x_display);
}

LockWatch::~LockWatch() = default;

LockWatch::Moments LockWatch::poll() {
  Moments moments;
  sources_->poll_bus();
  sources_->poll_display(moments);
  // The logind flag is merged into whatever the display reported and cleared, so each Lock is
  // reported exactly once.
  if (sources_->locking) {
    sources_->locking = false;
    moments.locking = true;
  }
  return moments;
}

// This can turn false later, when poll_bus closes a bus that went away.
bool LockWatch::listening() const { return sources_->bus || sources_->display; }

}  // namespace mirupon
