// The desktop's own blanking and lock still come while the full-screen
// saver runs: the saver holds back neither the X server's screen saver nor
// XScreenSaver's lock, and still ends on a key afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/session_user.h"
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
using mirupon::testing::as_user;
using mirupon::testing::TempFolder;
using Process = mirupon::testing::ChildProcess;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return mirupon::testing::eventually(condition, timeout, 50ms);
}

int xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()); }

class DesktopIdle : public mirupon::testing::XvfbSuite<"1024x768x24"> {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // The folders the saver and the daemon (as nobody, when the test is
    // root) read.
    std::filesystem::permissions(home_.path(), std::filesystem::perms::all);
  }
  void TearDown() override {
    if (!display_) return;
    XSetScreenSaver(display_, 0, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(display_, ScreenSaverReset);
    XCloseDisplay(display_);
  }

  std::unique_ptr<Process> start_saver() {
    return std::make_unique<Process>(
        std::vector<std::string>{MIRUPON_SAVER_PATH, "/s"},
        std::vector<std::string>{"XDG_DATA_HOME=" + home_.path().string(), "SDL_AUDIODRIVER=dummy"},
        home_ / "saver.txt");
  }
  bool shown(const Process& saver) { return xdotool("search --onlyvisible --pid " + std::to_string(saver.pid())) == 0; }
  // Whether the X server's own screen saver is on now.
  bool server_saver_on() {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    const bool on = XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info) && info->state == ScreenSaverOn;
    XFree(info);
    return on;
  }
  std::string saver_output() const { return mirupon::testing::read_bytes(home_ / "saver.txt"); }

  TempFolder home_;
  Display* display_ = nullptr;
};

TEST_F(DesktopIdle, TheServersBlankingComesOverTheSaverWhichStillEndsOnAKey) {
  xdotool("mousemove 500 500");
  auto saver = start_saver();
  ASSERT_TRUE(eventually([&] { return shown(*saver); }, 10s)) << saver_output();
  // `xset s 2 0`: blank after two seconds without input.
  XSetScreenSaver(display_, 2, 0, PreferBlanking, AllowExposures);
  XForceScreenSaver(display_, ScreenSaverReset);
  XSync(display_, False);
  EXPECT_TRUE(eventually([&] { return server_saver_on(); }, 6s)) << "the saver held the server's blanking back";
  EXPECT_TRUE(saver->running()) << saver_output();
  // The key that ends the blanking ends the saver too.
  xdotool("key a");
  EXPECT_EQ(saver->wait_for_exit(5s), 0) << saver_output();
}

TEST_F(DesktopIdle, XScreenSaversLockComesOverTheSaver) {
  if (!mirupon::testing::program_installed("xscreensaver")) GTEST_SKIP() << "no XScreenSaver";
  // Blanking only, never by itself: the lock comes when it is asked for.
  const std::string settings = home_ / ".xscreensaver";
  mirupon::testing::write_bytes(settings,
                                "mode:\t\tblank\nlock:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\n"
                                "splash:\t\tFalse\ntimeout:\t0:30:00\ncycle:\t\t0:00:00\n");
  chmod(settings.c_str(), 0644);
  const std::vector<std::string> env{"HOME=" + home_.path().string()};
  Process daemon(as_user({"xscreensaver", "--no-splash"}), env, home_ / "daemon.txt");
  const auto command = [&](const std::string& verb) {
    Process client(as_user({"xscreensaver-command", verb}), env, home_ / "command.txt");
    return client.wait_for_exit(10s);
  };
  ASSERT_TRUE(eventually([&] { return command("-time") == 0; }, 10s)) << "the daemon did not start";

  xdotool("mousemove 500 500");
  auto saver = start_saver();
  ASSERT_TRUE(eventually([&] { return shown(*saver); }, 10s)) << saver_output();
  ASSERT_EQ(command("-lock"), 0);
  std::filesystem::remove(home_ / "command.txt");
  EXPECT_TRUE(eventually(
      [&] {
        command("-time");
        return mirupon::testing::read_bytes(home_ / "command.txt").find("locked") != std::string::npos;
      },
      10s))
      << "no lock over the saver: " << mirupon::testing::read_bytes(home_ / "command.txt")
      << mirupon::testing::read_bytes(home_ / "daemon.txt");
  // The daemon will not leave while it locks; ended, it takes its lock away.
  kill(daemon.pid(), SIGTERM);
  EXPECT_TRUE(daemon.wait_for_exit(5s));
  // The lock took the keys while it was up; the saver is still there, and
  // ends on the first key once the lock is gone.
  EXPECT_TRUE(saver->running()) << saver_output();
  xdotool("key a");
  EXPECT_EQ(saver->wait_for_exit(5s), 0) << saver_output();
}

}  // namespace
