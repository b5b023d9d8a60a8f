// mirupon-idle on plain X11: a headless X server, the real saver, input
// from xdotool. The watcher waits 2 idle seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "store/password_record.h"
#include "tests/idle/login_buses.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_suite.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mirupon::testing::ChildProcess;
using mirupon::testing::LoginBuses;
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

  // The watcher, on this X server alone: no session bus, no compositor,
  // no logind unless `extra_env` points at one.
  std::unique_ptr<ChildProcess> watcher(const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& extra_env = {},
                                        const std::vector<std::string>& launcher = {}) {
    std::vector<std::string> argv = launcher;
    argv.push_back(MIRUPON_IDLE_PATH);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env{"XDG_DATA_HOME=" + home_.path().string(),
                                 "XDG_RUNTIME_DIR=" + home_.path().string(),
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus"),
                                 "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (home_ / "no-bus"),
                                 "XDG_SESSION_ID",
                                 "WAYLAND_DISPLAY=",
                                 "SDL_AUDIODRIVER=disk",
                                 "SDL_DISKAUDIOFILE=" + (home_ / "audio.raw")};
    for (const std::string& variable : extra_env) {
      const std::string name = variable.substr(0, variable.find('='));
      std::erase_if(env, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
      env.push_back(variable);
    }
    auto child = std::make_unique<ChildProcess>(argv, env, home_ / "watcher.txt");
    // Its pid is signalled later: -1 there would reach every process.
    if (child->pid() <= 0) throw std::runtime_error("cannot start the watcher");
    return child;
  }

  std::string said() const { return read_bytes(home_ / "watcher.txt"); }

  bool wait_until_said(const std::string& text, std::chrono::milliseconds limit) const {
    return mirupon::testing::eventually([&] { return said().find(text) != std::string::npos; }, limit);
  }

  // The data folder the saver reads, under the test's data home.
  std::string data() const { return home_ / "Zelvanta/MiruponData/"; }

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
    return mirupon::testing::eventually([&] { return saver_shown() == shown; }, limit);
  }

  Display* display_ = nullptr;
  TempFolder home_;
};

// The saver a watcher runs: its one child, or 0.
pid_t child_of(pid_t parent) {
  const std::string children =
      read_bytes("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  return children.empty() ? 0 : std::stoi(children);
}

// A signal to that child alone: never to a pid of 0 or below, which would
// reach a whole process group or every process.
void signal_child_of(pid_t parent, int signal) {
  const pid_t child = child_of(parent);
  ASSERT_GT(child, 0) << "the watcher runs no saver";
  kill(child, signal);
}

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
  wait_until_said("を監視します", 5s);
  auto second = watcher({"--after", "2", "--saver", saver});
  EXPECT_EQ(second->wait_for_exit(5s), 1);
  EXPECT_NE(read_bytes(home_ / "watcher.txt").find("別の mirupon-idle"), std::string::npos)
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

TEST_F(IdleOnX11, AGoneXServerIsWaitedForAndTheWatcherEndsWithTheSession) {
  LoginBuses buses(home_.path().string());
  buses.start_logind("c7");
  const std::string saver = stand_in_saver(home_);
  std::unique_ptr<ChildProcess> watch;
  std::string display;
  {
    mirupon::testing::Xvfb session("320x240x24");
    display = session.display();
    watch = watcher({"--after", "2", "--saver", saver}, {buses.env()[0], "XDG_SESSION_ID=c7"});
    ASSERT_TRUE(wait_until_said("を監視します", 5s)) << said();
  }
  // The server crashed: the session is still there, so the watcher waits.
  ASSERT_TRUE(wait_until_said("接続が切れました", 5s)) << said();
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(watch->running()) << said();
  {
    // Back on the same display: watched again, and idle starts the saver.
    mirupon::testing::XServer again("Xvfb", {display, "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(wait_until_said("ふたたび監視します", 10s)) << said();
    mirupon::testing::eventually([&] { return !read_bytes(home_ / "started").empty(); }, 6s, 20ms);
    EXPECT_EQ(read_bytes(home_ / "started"), "/s\n") << said();
    // The session ends (logind calls it closing) and its X server with it.
    mirupon::testing::write_bytes(buses.path("session-state"), "closing");
  }
  EXPECT_EQ(watch->wait_for_exit(5s), 0) << said();
  EXPECT_NE(said().find("セッションが終わりました"), std::string::npos) << said();
}

// The saver started by the watcher, with the exit password in force or
// not: only an end that was not the person's leaves the session to the
// desktop's lock.
TEST_F(IdleOnX11, ASaverThatDiesWhileItsExitPasswordHoldsEndsInALockRequest) {
  LoginBuses buses(home_.path().string());
  buses.start_logind("c7");
  mirupon::testing::write_settings(data(), "[Speak]\nUse=0\n[PassWord]\nUse=1\n[Haikei]\nValue=1\n");
  ASSERT_TRUE(mirupon::store::write_password_record(data() + "record1.dat", "pw"));
  xdotool("mousemove 200 200");
  auto watch = watcher({"--after", "2", "--saver", MIRUPON_SAVER_PATH}, {buses.env()[0], "XDG_SESSION_ID=c7"});

  // The password typed: a normal end, nothing locked.
  ASSERT_TRUE(wait_for(true, 6s)) << said();
  std::this_thread::sleep_for(700ms);
  xdotool("type pw");
  ASSERT_TRUE(wait_for(false, 3s)) << "the password did not end the saver";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(buses.lock_requests(), "") << said();

  // Killed: the session is locked before the watcher watches again.
  ASSERT_TRUE(wait_for(true, 6s)) << said();
  const auto killed = Clock::now();
  signal_child_of(watch->pid(), SIGKILL);
  ASSERT_TRUE(buses.wait_for_lock_request(3s)) << said();
  std::printf("X11: saver killed to lock request %.0f ms\n", seconds_since(killed) * 1000);
  EXPECT_EQ(buses.lock_requests(), "Lock /org/freedesktop/login1/session/c7\n");
  EXPECT_NE(said().find("SIGKILL"), std::string::npos) << said();

  // The watcher's own end (the session's) stops the saver and locks nothing.
  xdotool("mousemove 250 250");
  ASSERT_TRUE(wait_for(true, 6s)) << said();
  kill(watch->pid(), SIGTERM);
  EXPECT_EQ(watch->wait_for_exit(7s), 0) << said();
  EXPECT_EQ(buses.lock_requests(), "Lock /org/freedesktop/login1/session/c7\n");
}

TEST_F(IdleOnX11, WithoutAnExitPasswordADyingSaverLocksNothing) {
  LoginBuses buses(home_.path().string());
  buses.start_logind("c7");
  // A password record alone, with the password switched off, holds nothing.
  mirupon::testing::write_settings(data(), "[Speak]\nUse=0\n[PassWord]\nUse=0\n[Haikei]\nValue=1\n");
  ASSERT_TRUE(mirupon::store::write_password_record(data() + "record1.dat", "pw"));
  xdotool("mousemove 300 300");
  auto watch = watcher({"--after", "2", "--saver", MIRUPON_SAVER_PATH}, {buses.env()[0], "XDG_SESSION_ID=c7"});
  ASSERT_TRUE(wait_for(true, 6s)) << said();
  signal_child_of(watch->pid(), SIGKILL);
  ASSERT_TRUE(wait_until_said("SIGKILL", 3s)) << said();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(buses.lock_requests(), "");
  kill(watch->pid(), SIGTERM);
  EXPECT_EQ(watch->wait_for_exit(7s), 0) << said();
}

// A stand-in saver that stays until it is ended, noting its starts.
std::string staying_saver(const TempFolder& home) {
  const std::string path = home / "staying-saver";
  std::ofstream(path) << "#!/bin/sh\necho \"$1\" >> '" << (home / "started") << "'\nexec sleep 600\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

int lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(IdleOnX11, OneWatcherPerDisplayWhateverItsSpelling) {
  const std::string display = std::getenv("DISPLAY");
  auto first = watcher({"--after", "60", "--saver", "/bin/true"});
  ASSERT_TRUE(wait_until_said("を監視します", 5s)) << said();
  const std::string number = display.substr(display.find(':') + 1);
  for (const std::vector<std::string>& env :
       std::vector<std::vector<std::string>>{{"DISPLAY=" + display + ".0"},
                                             {"DISPLAY=unix:" + number},
                                             {"DISPLAY=" + display, "WAYLAND_DISPLAY=wayland-stale"}}) {
    auto second = watcher({"--after", "60", "--saver", "/bin/true"}, env);
    EXPECT_EQ(second->wait_for_exit(5s), 1) << env[0];
  }
  EXPECT_EQ(lines(said()) - 1, 3) << said();
  kill(first->pid(), SIGTERM);
  EXPECT_EQ(first->wait_for_exit(5s), 0);
}

TEST_F(IdleOnX11, ASaverLeftByAKilledWatcherIsFoundAndNotDoubled) {
  xdotool("mousemove 50 50");
  const std::string saver = staying_saver(home_);
  auto first = watcher({"--after", "1", "--saver", saver});
  mirupon::testing::eventually([&] { return !read_bytes(home_ / "started").empty(); }, 8s, 20ms);
  ASSERT_EQ(read_bytes(home_ / "started"), "/s\n") << said();
  const pid_t left = child_of(first->pid());
  ASSERT_GT(left, 0);
  kill(first->pid(), SIGKILL);
  first->wait_for_exit(2s);
  ASSERT_EQ(kill(left, 0), 0) << "the saver should have outlived its watcher";

  // Idle all along, but the saver left running counts.
  auto second = watcher({"--after", "1", "--saver", saver});
  ASSERT_TRUE(wait_until_said("まだ動いています", 5s)) << said();
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(read_bytes(home_ / "started"), "/s\n") << said();

  // Once it ends (a key), the next idle period starts one again; the
  // watcher's end stops the new one.
  xdotool("mousemove 60 60");
  kill(left, SIGTERM);
  ASSERT_TRUE(wait_until_said("前の監視が起動したセーバーが終わりました", 5s)) << said();
  mirupon::testing::eventually([&] { return lines(read_bytes(home_ / "started")) >= 2; }, 8s, 20ms);
  EXPECT_EQ(read_bytes(home_ / "started"), "/s\n/s\n") << said();
  const pid_t next = child_of(second->pid());
  ASSERT_GT(next, 0);
  kill(second->pid(), SIGTERM);
  EXPECT_EQ(second->wait_for_exit(7s), 0);
  EXPECT_NE(kill(next, 0), 0) << "the watcher's end stops its saver";
}

// Started as launchers sometimes start it: SIGCHLD ignored, or under nohup.
TEST_F(IdleOnX11, InheritedSignalDispositionsNeitherLoseTheSaverNorEndTheWatcher) {
  xdotool("mousemove 70 70");
  const std::string saver = staying_saver(home_);
  auto watch = watcher({"--after", "1", "--saver", saver}, {}, {"sh", "-c", "trap '' CHLD HUP; exec \"$0\" \"$@\""});
  mirupon::testing::eventually([&] { return !read_bytes(home_ / "started").empty(); }, 8s, 20ms);
  ASSERT_EQ(read_bytes(home_ / "started"), "/s\n") << said();
  // SIGHUP was ignored when it started, and stays so.
  kill(watch->pid(), SIGHUP);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(watch->running()) << said();
  // Its saver ends, and the end is seen: the next idle period brings another.
  xdotool("mousemove 80 80");
  signal_child_of(watch->pid(), SIGTERM);
  mirupon::testing::eventually([&] { return lines(read_bytes(home_ / "started")) >= 2; }, 8s, 20ms);
  EXPECT_EQ(read_bytes(home_ / "started"), "/s\n/s\n") << said();
  kill(watch->pid(), SIGTERM);
  EXPECT_EQ(watch->wait_for_exit(7s), 0);

  // Without nohup, SIGHUP ends it as before.
  std::filesystem::remove(home_ / "watcher.txt");
  auto plain = watcher({"--after", "60", "--saver", "/bin/true"});
  ASSERT_TRUE(wait_until_said("を監視します", 5s)) << said();
  kill(plain->pid(), SIGHUP);
  EXPECT_EQ(plain->wait_for_exit(5s), 0);
}

TEST_F(IdleOnX11, PlayersKeepingTheScreenAwakeKeepTheSaverAway) {
  xdotool("mousemove 90 90");
  const std::string saver = stand_in_saver(home_);
  // The server's saver settings go back to their defaults however the test
  // ends: the other cases share this server.
  struct Restore {
    ~Restore() { EXPECT_EQ(std::system("xset s default"), 0); }
  } restore;
  // A browser playing a video holds XScreenSaverSuspend; the server's own
  // saver would come after a second here, and does not.
  ASSERT_EQ(std::system("xset s 1"), 0);
  Display* player = XOpenDisplay(nullptr);
  ASSERT_NE(player, nullptr);
  XScreenSaverSuspend(player, True);
  XSync(player, False);
  auto watch = watcher({"--after", "2", "--saver", saver});
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(read_bytes(home_ / "started"), "") << said();
  EXPECT_NE(said().find("XScreenSaverSuspend"), std::string::npos) << said();
  // The video ends: the saver comes after the idle time from then.
  XScreenSaverSuspend(player, False);
  XSync(player, False);
  const auto ended = Clock::now();
  mirupon::testing::eventually([&] { return !read_bytes(home_ / "started").empty(); }, 8s, 20ms);
  EXPECT_EQ(read_bytes(home_ / "started"), "/s\n") << said();
  EXPECT_GE(seconds_since(ended), 1.5);
  XCloseDisplay(player);

  // xdg-screensaver on Xfce switches the server's saver off for as long as
  // the player's window asks.
  ASSERT_EQ(std::system("xset s 600"), 0);
  const Window video = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, 0, 0);
  XSync(display_, False);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", video);
  const std::string xdg = std::string("XDG_CURRENT_DESKTOP=XFCE DBUS_SESSION_BUS_ADDRESS=unix:path=") +
                          (home_ / "no-bus") + " TMPDIR=" + home_.path().string() + " xdg-screensaver ";
  xdotool("mousemove 100 100");
  ASSERT_EQ(std::system((xdg + "suspend " + id + " >/dev/null 2>&1").c_str()), 0);
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(read_bytes(home_ / "started"), "/s\n") << said();
  EXPECT_NE(said().find("切られました"), std::string::npos) << said();
  ASSERT_EQ(std::system((xdg + "resume " + id + " >/dev/null 2>&1").c_str()), 0);
  const auto resumed = Clock::now();
  mirupon::testing::eventually([&] { return lines(read_bytes(home_ / "started")) >= 2; }, 8s, 20ms);
  EXPECT_EQ(read_bytes(home_ / "started"), "/s\n/s\n") << said();
  EXPECT_GE(seconds_since(resumed), 1.5);
  XDestroyWindow(display_, video);
  XSync(display_, False);
  kill(watch->pid(), SIGTERM);
  EXPECT_EQ(watch->wait_for_exit(5s), 0);
}

TEST_F(IdleOnX11, TheSessionsInhibitorsOnTheBusKeepTheSaverAway) {
  LoginBuses buses(home_.path().string());
  buses.start_power_manager();
  mirupon::testing::write_bytes(buses.path("power-inhibit"), "");
  xdotool("mousemove 110 110");
  auto watch = watcher({"--after", "2", "--saver", stand_in_saver(home_)},
                       {"DBUS_SESSION_BUS_ADDRESS=" + buses.session_address()});
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(read_bytes(home_ / "started"), "") << said();
  EXPECT_NE(said().find("org.freedesktop.PowerManagement"), std::string::npos) << said();
  std::filesystem::remove(buses.path("power-inhibit"));
  const auto lifted = Clock::now();
  mirupon::testing::eventually([&] { return !read_bytes(home_ / "started").empty(); }, 8s, 20ms);
  EXPECT_EQ(read_bytes(home_ / "started"), "/s\n") << said();
  EXPECT_GE(seconds_since(lifted), 1.5);
  kill(watch->pid(), SIGTERM);
  EXPECT_EQ(watch->wait_for_exit(5s), 0);
}

TEST_F(IdleOnX11, WithoutAnyInterfaceItNamesWhatItTried) {
  ChildProcess watch({MIRUPON_IDLE_PATH, "--saver", "/bin/true"},
                     {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=" + home_.path().string(),
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus")},
                     home_ / "alone.txt");
  EXPECT_EQ(watch.wait_for_exit(5s), 2);
  const std::string said = read_bytes(home_ / "alone.txt");
  for (const char* tried : {"GNOME", "Wayland", "X のスクリーンセーバー拡張", "DISPLAY がありません"}) {
    EXPECT_NE(said.find(tried), std::string::npos) << tried << " in: " << said;
  }
}

}  // namespace
