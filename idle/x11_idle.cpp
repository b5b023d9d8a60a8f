// Plain X11: the X server's screen-saver extension tells how long ago the
// last input came. The source sleeps until the idle time can first reach
// the threshold, then asks again; it never reads input devices.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdlib>

#include "idle/idle_source.h"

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
      fired_input_ = last_input;
      next_check_ = Clock::time_point::max();
      return Event::kIdle;
    }
    next_check_ = now + (threshold_ - *idle);
    return Event::kNone;
  }

  void saver_ended() override {
    waiting_for_input_ = true;
    next_check_ = Clock::now();
  }

 private:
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

std::unique_ptr<IdleSource> open_x11_idle(int seconds, std::string& why) {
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
    why = kXScreenSaverRuns;
    return nullptr;
  }
  return std::make_unique<X11Idle>(display, seconds);
}

}  // namespace mirupon::idle
