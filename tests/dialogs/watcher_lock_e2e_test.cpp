// The settings dialog finds the real watcher by the lock it holds: the
// lock's name and the watcher's arguments as the dialog reads them, against
// mirupon-idle itself watching a headless X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "idle/autostart.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_suite.h"

namespace {

using namespace std::chrono_literals;

class WatcherLock : public mirupon::testing::XvfbSuite<"640x480x24"> {
 protected:
  // Points XDG_RUNTIME_DIR at a fresh folder and removes WAYLAND_DISPLAY for each test, keeping
  // only the variables that were set.
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"}) {
      if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
    }
    setenv("XDG_RUNTIME_DIR", home_.path().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    // Unsetting first means a variable that had no value before stays unset.
    unsetenv("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }

  mirupon::testing::TempFolder home_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(WatcherLock, TheRunningWatcherIsFoundWithItsArguments) {
  // Before the watcher starts, nothing may hold the lock.
  const std::string lock = mirupon::idle::watcher_lock_path();
  ASSERT_FALSE(lock.empty());
  EXPECT_FALSE(mirupon::idle::running_watcher(lock).has_value());
  // The session bus address points at a socket that does not exist in the temp folder. The
  // watcher's output goes to watcher.txt, which is printed if the lock is never found.
  mirupon::testing::ChildProcess watcher({MIRUPON_IDLE_PATH, "--after", "600"},
                                         {"XDG_RUNTIME_DIR=" + home_.path().string(), "WAYLAND_DISPLAY",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus")},
                                         home_ / "watcher.txt");
  std::optional<mirupon::idle::RunningWatcher> found;
  // Up to 200 tries 25 ms apart, about 5 s, for the watcher to take its lock.
  for (int i = 0; i < 200 && !found; ++i) {
    found = mirupon::idle::running_watcher(lock);
    if (!found) std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(found.has_value()) << mirupon::testing::read_bytes(home_ / "watcher.txt");
  EXPECT_EQ(found->pid, watcher.pid());
  EXPECT_EQ(found->program, MIRUPON_IDLE_PATH);
  // after holds the arguments that followed the program.
  EXPECT_EQ(found->after, (std::vector<std::string>{"--after", "600"}));
}

}  // namespace
