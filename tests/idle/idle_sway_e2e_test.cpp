// mirupon-idle under headless sway 1.7, which offers KDE's idle protocol
// (org_kde_kwin_idle): the real saver through Xwayland, keys from wtype,
// and an idle inhibitor held by a window.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/session_user.h"
#include "tests/support/sway.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace mirupon::testing;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The saver's window on Xwayland: any mapped window but the inhibiting
// xmessage.
class SaverWindows {
 public:
  // Xwayland lets in its own user alone; the peer's credentials are taken
  // when the connection is made.
  explicit SaverWindows(const std::string& display) {
    // A window may go between listing and asking about it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (seteuid(kNobody) != 0) return;
    display_ = XOpenDisplay(display.c_str());
    if (seteuid(0) != 0) std::abort();
  }
  ~SaverWindows() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  bool shown() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.override_redirect) {
          continue;
        }
        XClassHint hint{};
        bool inhibitor = false;
        if (XGetClassHint(display_, children[i], &hint)) {
          inhibitor = hint.res_class && std::string(hint.res_class) == "Xmessage";
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
        found = !inhibitor;
      }
      if (children) XFree(children);
    }
    return found;
  }

  bool wait_for(bool want, std::chrono::milliseconds limit) {
    return mirupon::testing::eventually([&] { return shown() == want; }, limit);
  }

 private:
  Display* display_ = nullptr;
};

TEST(IdleOnSwayKdeIdleProtocol, TheRealSaverComesEndsOnAKeyComesBackAndAnInhibitorKeepsItAway) {
  UserRuntimeFolder folder;
  Sway sway(
      Sway::Options{.xwayland_at_once = true, .config_extra = "for_window [class=\"Xmessage\"] inhibit_idle open\n"});
  SaverWindows windows(sway.x_display());
  ASSERT_TRUE(windows.ok()) << "cannot open Xwayland's display " << sway.x_display();

  // No session bus: the watcher must find sway's own idle protocol.
  auto env = sway.session_environment(true);
  env.insert(env.end(),
             {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus"), "XDG_DATA_HOME=" + (folder / "data"),
              "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (folder / "audio.raw")});
  ASSERT_TRUE(sway.press("a"));
  const auto input = Clock::now();
  ChildProcess watcher(as_user({MIRUPON_IDLE_PATH, "--after", "2", "--saver", MIRUPON_SAVER_PATH}), env,
                       folder / "watcher.txt");

  ASSERT_TRUE(windows.wait_for(true, 5s)) << folder.read("watcher.txt");
  const double first = seconds_since(input);
  EXPECT_GE(first, 1.9);
  std::printf("sway: idle threshold to saver window %.0f ms\n", (first - 2.0) * 1000);
  EXPECT_NE(folder.read("watcher.txt").find("org_kde_kwin_idle"), std::string::npos) << folder.read("watcher.txt");

  // Through Xwayland a key in the saver's first second can still be lost
  // (the saver's own focus at start, apart from the watcher); the key comes
  // after it.
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(sway.press("a"));
  const auto key = Clock::now();
  ASSERT_TRUE(windows.wait_for(false, 2s)) << "the saver did not end on the key";
  std::printf("sway: key to saver gone %.0f ms\n", seconds_since(key) * 1000);
  ASSERT_TRUE(windows.wait_for(true, 5s)) << folder.read("watcher.txt");
  const double again = seconds_since(key);
  EXPECT_GE(again, 1.9);
  std::printf("sway: idle threshold to saver window, again %.0f ms\n", (again - 2.0) * 1000);

  // A window that inhibits idling keeps the saver away until it goes. (Keys
  // until the saver ends: the saver's own focus at start is not the point.)
  for (int i = 0; i < 5 && windows.shown(); ++i) {
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(sway.press("a"));
    windows.wait_for(false, 1s);
  }
  ASSERT_FALSE(windows.shown());
  ChildProcess inhibitor(as_user({"xmessage", "playing"}), sway.session_environment(true));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(sway.press("a"));
  EXPECT_FALSE(windows.wait_for(true, 4s)) << "the saver came while idling was inhibited";
  kill(inhibitor.pid(), SIGTERM);
  EXPECT_TRUE(windows.wait_for(true, 5s)) << "the saver did not come once the inhibitor went";

  kill(watcher.pid(), SIGTERM);
  EXPECT_EQ(watcher.wait_for_exit(7s), 0) << folder.read("watcher.txt");
  EXPECT_TRUE(windows.wait_for(false, 1s));
}

}  // namespace
