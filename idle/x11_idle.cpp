// Plain X11: the X server's screen-saver extension tells how long ago the
// last input came. The source sleeps until the idle time can first reach
// the threshold, then asks again; it never reads input devices.
//
// Players keep the screen awake on X11 in several ways, all respected here:
// XResetScreenSaver now and then (seen as input); XScreenSaverSuspend, which
// the extension shows no other client, so it is read from its effect: the
// server's own saver time has passed and its saver did not come; and
// switching the server's saver or DPMS off for a while (xdg-screensaver
// suspend on Xfce and other plain X desktops: "xset s off", "xset -dpms").
// The session's own inhibitors on the bus are asked too.
// A saver or DPMS that was already off when the watcher started is the
// person's own setting and holds nothing back. Once a hold ends, the idle
// time is counted afresh from then.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "idle/idle_source.h"
#include "idle/session_inhibitors.h"

namespace mirupon::idle {
namespace {

using std::chrono::milliseconds;

// Xlib ends the program on a lost connection unless told otherwise; a lost
// connection is an event like any other here (the server may come back).
int quiet_io_error(Display*) { return 0; }

void note_connection_lost(Display*, void* lost) { *static_cast<bool*>(lost) = true; }

class X11Idle final : public IdleSource {
 public:
  X11Idle(Display* display, int seconds) : display_(display), threshold_(seconds * 1000) {
    XSetIOErrorExitHandler(display_, note_connection_lost, &lost_);
    info_ = XScreenSaverAllocInfo();
    next_check_ = Clock::now();
    saver_was_on_ = server_saver_timeout() > 0;
    dpms_was_on_ = dpms_enabled();
  }
  ~X11Idle() override {
    if (info_) XFree(info_);
    if (!lost_) XCloseDisplay(display_);
  }

  std::string name() const override { return "X のスクリーンセーバー拡張 (MIT-SCREEN-SAVER)"; }

  void prepare(std::vector<pollfd>& fds, std::optional<Clock::time_point>& deadline) override {
    fds.push_back({ConnectionNumber(display_), POLLIN, 0});
    deadline = next_check_;
  }

  Event process(const pollfd* fds, std::size_t count) override {
    if (count > 0 && fds[0].revents != 0) {
      // Nothing is asked for but errors and the server's goodbye; drain it.
      while (!lost_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
      }
      if (lost_) return Event::kConnectionLost;
    }
    const auto now = Clock::now();
    if (now < next_check_) return Event::kNone;
    auto idle = idle_time();
    if (!idle) return Event::kConnectionLost;
    const auto last_input = now - *idle;
    if (waiting_for_input_) {
      // The saver ended without input after it started (it failed, or was
      // ended from outside): only a new idle period starts it again.
      if (last_input <= fired_input_ + milliseconds(500)) {
        next_check_ = now + milliseconds(1000);
        return Event::kNone;
      }
      waiting_for_input_ = false;
    }
    if (*idle >= threshold_) {
      if (const char* why = held(*idle)) {
        if (!held_) std::fprintf(stderr, "mirupon-idle: 画面を起こしておく指示が出ています (%s)\n", why);
        held_ = true;
        next_check_ = now + milliseconds(1000);
        return Event::kNone;
      }
      if (held_) {
        held_ = false;
        released_ = now;
      }
    }
    // After a hold, idle time counts from its end.
    const auto counted =
        released_ ? std::min(*idle, std::chrono::duration_cast<milliseconds>(now - *released_)) : *idle;
    if (counted >= threshold_) {
      fired_input_ = last_input;
      next_check_ = Clock::time_point::max();
      return Event::kIdle;
    }
    next_check_ = now + (threshold_ - counted);
    return Event::kNone;
  }

  void saver_ended() override {
    waiting_for_input_ = true;
    next_check_ = Clock::now();
  }

 private:
  int server_saver_timeout() {
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(display_, &timeout, &interval, &blanking, &exposures);
    return timeout;
  }

  bool dpms_enabled() {
    int event_base = 0, error_base = 0;
    if (!DPMSQueryExtension(display_, &event_base, &error_base) || !DPMSCapable(display_)) return false;
    CARD16 level = 0;
    BOOL enabled = False;
    return DPMSInfo(display_, &level, &enabled) && enabled;
  }

  // Why the screen is being kept awake, or nullptr. `idle` was just read
  // with info_.
  const char* held(milliseconds idle) {
    const int timeout = server_saver_timeout();
    if (saver_was_on_ && timeout == 0) return "X サーバーのスクリーンセーバーが切られました";
    if (dpms_was_on_ && !dpms_enabled()) return "DPMS が切られました";
    if (timeout > 0 && idle >= milliseconds(timeout * 1000 + 1000) && info_->state == ScreenSaverOff) {
      return "X サーバーのスクリーンセーバーが止められています (XScreenSaverSuspend)";
    }
    if (auto who = session_inhibits_idle()) {
      inhibitor_ = "セッションの抑止 (" + *who + ")";
      return inhibitor_.c_str();
    }
    return nullptr;
  }

  std::optional<milliseconds> idle_time() {
    if (lost_ || !XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info_) || lost_) {
      return std::nullopt;
    }
    return milliseconds(info_->idle);
  }

  Display* display_;
  milliseconds threshold_;
  XScreenSaverInfo* info_ = nullptr;
  bool lost_ = false;
  bool waiting_for_input_ = false;
  bool saver_was_on_ = false;
  bool dpms_was_on_ = false;
  bool held_ = false;
  std::optional<Clock::time_point> released_;
  std::string inhibitor_;
  Clock::time_point fired_input_{};
  Clock::time_point next_check_{};
};

// XScreenSaver's daemon marks the root window while it runs; it then starts
// Mirupon itself as its display module, and a second saver must not come.
bool xscreensaver_running(Display* display) {
  const Atom version = XInternAtom(display, "_SCREENSAVER_VERSION", True);
  if (version == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(display, DefaultRootWindow(display), version, 0, 64, False, XA_STRING, &type,
                                     &format, &items, &after, &data);
  if (data) XFree(data);
  return got == Success && type != None;
}

}  // namespace

std::unique_ptr<IdleSource> open_x11_idle(int seconds, NotOpened& not_opened) {
  std::string& why = not_opened.why;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    why = "DISPLAY がありません";
    return nullptr;
  }
  XSetIOErrorHandler(quiet_io_error);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    why = std::string("ディスプレイ ") + name + " を開けません";
    return nullptr;
  }
  int event_base = 0, error_base = 0;
  if (!XScreenSaverQueryExtension(display, &event_base, &error_base)) {
    XCloseDisplay(display);
    why = std::string(name) + " の X サーバーに MIT-SCREEN-SAVER 拡張がありません";
    return nullptr;
  }
  if (xscreensaver_running(display)) {
    XCloseDisplay(display);
    not_opened.xscreensaver_runs = true;
    return nullptr;
  }
  return std::make_unique<X11Idle>(display, seconds);
}

}  // namespace mirupon::idle
