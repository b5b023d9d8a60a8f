// mirupon-idle on plain X11: a headless X server, the real saver, input
// from xdotool. The watcher waits 2 idle seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_suite.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mirupon::testing::ChildProcess;
using mirupon::testing::read_bytes;
using mirupon::testing::TempFolder;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class IdleOnX11 : public mirupon::testing::XvfbSuite<"800x600x24"> {
 protected:
  void SetUp() override {
    // A window may go between listing and asking about it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // The watcher, on this X server alone: no session bus, no compositor.
  std::unique_ptr<ChildProcess> watcher(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{MIRUPON_IDLE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<ChildProcess>(
        argv,
        std::vector<std::string>{"XDG_DATA_HOME=" + home_.path().string(), "XDG_RUNTIME_DIR=" + home_.path().string(),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus"), "WAYLAND_DISPLAY=",
                                 "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (home_ / "audio.raw")},
        home_ / "watcher.txt");
  }

  // A window on the screen: with no window manager, only the saver maps one.
  bool saver_shown() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool shown = false;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !shown; ++i) {
        XWindowAttributes attributes;
        shown = XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable;
      }
      if (children) XFree(children);
    }
    return shown;
  }

  bool wait_for(bool shown, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (saver_shown() == shown) return true;
      std::this_thread::sleep_for(20ms);
    }
    return saver_shown() == shown;
  }

  Display* display_ = nullptr;
  TempFolder home_;
};

TEST_F(IdleOnX11, TheRealSaverComesAfterTwoIdleSecondsEndsOnAKeyAndComesBack) {
  xdotool("mousemove 400 300");
  const auto input = Clock::now();
  auto watch = watcher({"--after", "2", "--saver", MIRUPON_SAVER_PATH});
  ASSERT_TRUE(wait_for(true, 5s)) << read_bytes(home_ / "watcher.txt");
  const double first = seconds_since(input);
  EXPECT_GE(first, 1.9);
  std::printf("X11: idle threshold to saver window %.0f ms\n", (first - 2.0) * 1000);

  std::this_thread::sleep_for(500ms);
  xdotool("key a");
  const auto key = Clock::now();
  ASSERT_TRUE(wait_for(false, 2s)) << "the saver did not end on the key";
  std::printf("X11: key to saver gone %.0f ms\n", seconds_since(key) * 1000);

  // Not before the next 2 idle seconds, but then again.
  EXPECT_FALSE(wait_for(true, 1500ms - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - key)));
  ASSERT_TRUE(wait_for(true, 5s)) << read_bytes(home_ / "watcher.txt");
  const double again = seconds_since(key);
  EXPECT_GE(again, 1.9);
  std::printf("X11: idle threshold to saver window, again %.0f ms\n", (again - 2.0) * 1000);

  // SIGTERM reaches the saver, and both end.
  kill(watch->pid(), SIGTERM);
  EXPECT_EQ(watch->wait_for_exit(7s), 0) << read_bytes(home_ / "watcher.txt");
  EXPECT_TRUE(wait_for(false, 1s));
}

// A saver that only notes that it was started.
std::string stand_in_saver(const TempFolder& home) {
  const std::string path = home / "stand-in-saver";
  std::ofstream(path) << "#!/bin/sh\necho \"$1\" >> '" << (home / "started") << "'\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST_F(IdleOnX11, InputAndAScreenSaverResetKeepTheSaverAwayAndOnlyOneWatcherRuns) {
  xdotool("mousemove 100 100");
  const std::string saver = stand_in_saver(home_);
  auto watch = watcher({"--after", "2", "--saver", saver});
  for (int i = 0; i < 250 && read_bytes(home_ / "watcher.txt").find("watching") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
  }
  auto second = watcher({"--after", "2", "--saver", saver});
  EXPECT_EQ(second->wait_for_exit(5s), 1);
  EXPECT_NE(read_bytes(home_ / "watcher.txt").find("another watcher"), std::string::npos)
      << read_bytes(home_ / "watcher.txt");
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(500ms);
    xdotool(i % 2 ? "mousemove 100 100" : "mousemove 120 120");
  }
  // A player holding the screen awake on plain X11 resets the server's
  // screen saver over and over (SDL, mpv and xdg-screensaver do).
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(std::system("xset s reset"), 0);
  }
  EXPECT_EQ(read_bytes(home_ / "started"), "");
  // Idle at last: exactly one start, with "/s".
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(read_bytes(home_ / "started"), "/s\n");
  kill(watch->pid(), SIGTERM);
  EXPECT_EQ(watch->wait_for_exit(5s), 0);
}

TEST_F(IdleOnX11, StaysOutWhereXScreenSaverRuns) {
  xdotool("mousemove 10 10");
  ASSERT_EQ(std::system("xprop -root -f _SCREENSAVER_VERSION 8s -set _SCREENSAVER_VERSION 6.06"), 0);
  auto watch = watcher({"--after", "1", "--saver", MIRUPON_SAVER_PATH});
  EXPECT_EQ(watch->wait_for_exit(5s), 0);
  EXPECT_NE(read_bytes(home_ / "watcher.txt").find("XScreenSaver"), std::string::npos);
  EXPECT_FALSE(saver_shown());
  ASSERT_EQ(std::system("xprop -root -remove _SCREENSAVER_VERSION"), 0);
}

TEST_F(IdleOnX11, TheWatcherEndsWithItsXServer) {
  std::unique_ptr<ChildProcess> watch;
  {
    mirupon::testing::Xvfb session("320x240x24");
    watch = watcher({"--after", "60", "--saver", "/bin/true"});
    for (int i = 0; i < 250 && read_bytes(home_ / "watcher.txt").find("watching") == std::string::npos; ++i) {
      std::this_thread::sleep_for(20ms);
    }
  }
  EXPECT_EQ(watch->wait_for_exit(5s), 0);
  EXPECT_NE(read_bytes(home_ / "watcher.txt").find("the session has ended"), std::string::npos)
      << read_bytes(home_ / "watcher.txt");
}

TEST_F(IdleOnX11, WithoutAnyInterfaceItNamesWhatItTried) {
  ChildProcess watch({MIRUPON_IDLE_PATH, "--saver", "/bin/true"},
                     {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + home_.path().string(),
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus")},
                     home_ / "alone.txt");
  EXPECT_EQ(watch.wait_for_exit(5s), 2);
  const std::string said = read_bytes(home_ / "alone.txt");
  for (const char* tried : {"GNOME", "Wayland", "X screen-saver", "DISPLAY is not set"}) {
    EXPECT_NE(said.find(tried), std::string::npos) << tried << " in: " << said;
  }
}

}  // namespace
