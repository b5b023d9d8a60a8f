// mirupon-idle's ext-idle-notify-v1 path against a stand-in compositor that
// offers only that protocol and a seat (no compositor on this system offers
// it yet): input is a signal to the stand-in, and an inhibitor is a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "tests/idle/login_buses.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/session_user.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mirupon::testing::ChildProcess;
using mirupon::testing::read_bytes;
using mirupon::testing::TempFolder;

int starts(const TempFolder& folder) {
  int n = 0;
  for (char c : read_bytes(folder / "started")) n += c == '\n';
  return n;
}

bool wait_for_starts(const TempFolder& folder, int count, std::chrono::milliseconds limit) {
  return mirupon::testing::eventually([&] { return starts(folder) >= count; }, limit);
}

// Ends the stand-in saver as a key would end the real one.
void end_saver(const TempFolder& folder) {
  const std::string pid = read_bytes(folder / "saver.pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_GT(std::stoi(pid), 0);
  kill(std::stoi(pid), SIGTERM);
}

TEST(IdleOnExtIdleNotifyStandInCompositor, StartsComesBackAfterInputAndRespectsTheInhibitor) {
  TempFolder folder;
  // The session's runtime folder, which goes when the session ends.
  const std::string runtime = folder / "run";
  std::filesystem::create_directory(runtime);
  auto compositor = std::make_unique<ChildProcess>(
      std::vector<std::string>{EXT_IDLE_STAND_IN_PATH, "idle-test-0", folder / "inhibit"},
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime}, folder / "compositor.txt");
  ASSERT_TRUE(mirupon::testing::wait_for_file(runtime + "/idle-test-0", 5s)) << read_bytes(folder / "compositor.txt");
  mirupon::testing::write_bytes(folder / "saver", "#!/bin/sh\necho $$ > " + (folder / "saver.pid") +
                                                      "\necho \"$1\" >> " + (folder / "started") +
                                                      "\nexec sleep 600\n");
  std::filesystem::permissions(folder / "saver", std::filesystem::perms::owner_all);
  const auto input = Clock::now();
  ChildProcess watcher({MIRUPON_IDLE_PATH, "--after", "2", "--saver", folder / "saver"},
                       {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=idle-test-0",
                        "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus"),
                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (folder / "no-bus")},
                       folder / "watcher.txt");
  ASSERT_GT(watcher.pid(), 0);
  ASSERT_TRUE(wait_for_starts(folder, 1, 5s)) << read_bytes(folder / "watcher.txt");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - input).count(), 1.9);
  EXPECT_NE(read_bytes(folder / "watcher.txt").find("ext-idle-notify-v1"), std::string::npos)
      << read_bytes(folder / "watcher.txt");

  // Input, the saver ends; back after two more idle seconds.
  kill(compositor->pid(), SIGUSR1);
  end_saver(folder);
  const auto key = Clock::now();
  ASSERT_TRUE(wait_for_starts(folder, 2, 5s)) << read_bytes(folder / "watcher.txt");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - key).count(), 1.9);

  // Inhibited: the compositor stays quiet, and so does the watcher.
  mirupon::testing::write_bytes(folder / "inhibit", "");
  kill(compositor->pid(), SIGUSR1);
  end_saver(folder);
  EXPECT_FALSE(wait_for_starts(folder, 3, 3500ms));
  std::filesystem::remove(folder / "inhibit");
  EXPECT_TRUE(wait_for_starts(folder, 3, 2s));

  // The compositor crashes and comes back on its socket: the watcher waits
  // for it, watches again, and the saver comes after the idle time.
  end_saver(folder);
  kill(compositor->pid(), SIGKILL);
  compositor->wait_for_exit(2s);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(watcher.running()) << read_bytes(folder / "watcher.txt");
  compositor = std::make_unique<ChildProcess>(
      std::vector<std::string>{EXT_IDLE_STAND_IN_PATH, "idle-test-0", folder / "inhibit"},
      std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime}, folder / "compositor-again.txt");
  const auto back = Clock::now();
  ASSERT_TRUE(wait_for_starts(folder, 4, 8s)) << read_bytes(folder / "watcher.txt");
  std::printf("ext-idle-notify: compositor back to saver %.1f s (2 s idle)\n",
              std::chrono::duration<double>(Clock::now() - back).count());
  EXPECT_NE(read_bytes(folder / "watcher.txt").find("ふたたび監視します"), std::string::npos);

  // The session ends (its runtime folder goes, then the compositor): the
  // watcher ends, and its saver with it.
  const std::string saver_pid = read_bytes(folder / "saver.pid");
  std::filesystem::remove_all(runtime);
  kill(compositor->pid(), SIGTERM);
  EXPECT_EQ(watcher.wait_for_exit(7s), 0) << read_bytes(folder / "watcher.txt");
  EXPECT_NE(read_bytes(folder / "watcher.txt").find("セッションが終わりました"), std::string::npos);
  EXPECT_NE(kill(std::stoi(saver_pid), 0), 0) << "the saver outlived the session";
}

TEST(IdleOnExtIdleNotifyStandInCompositor, AnInhibitorOnTheSessionBusKeepsTheSaverAway) {
  TempFolder folder;
  mirupon::testing::LoginBuses buses(folder.path().string());
  buses.start_power_manager();
  mirupon::testing::write_bytes(buses.path("power-inhibit"), "");
  ChildProcess compositor({EXT_IDLE_STAND_IN_PATH, "idle-test-1", folder / "inhibit"},
                          {"XDG_RUNTIME_DIR=" + folder.path().string()}, folder / "compositor.txt");
  ASSERT_TRUE(mirupon::testing::wait_for_file(folder / "idle-test-1", 5s)) << read_bytes(folder / "compositor.txt");
  mirupon::testing::write_bytes(folder / "saver", "#!/bin/sh\necho \"$1\" >> " + (folder / "started") + "\n");
  std::filesystem::permissions(folder / "saver", std::filesystem::perms::owner_all);
  ChildProcess watcher({MIRUPON_IDLE_PATH, "--after", "2", "--saver", folder / "saver"},
                       {"XDG_RUNTIME_DIR=" + folder.path().string(), "WAYLAND_DISPLAY=idle-test-1",
                        "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=" + buses.session_address(),
                        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (folder / "no-bus")},
                       folder / "watcher.txt");
  ASSERT_GT(watcher.pid(), 0);
  EXPECT_FALSE(wait_for_starts(folder, 1, 4s)) << read_bytes(folder / "watcher.txt");
  EXPECT_NE(read_bytes(folder / "watcher.txt").find("org.freedesktop.PowerManagement"), std::string::npos)
      << read_bytes(folder / "watcher.txt");
  // Lifted: the idle time counts from then.
  std::filesystem::remove(buses.path("power-inhibit"));
  const auto lifted = Clock::now();
  ASSERT_TRUE(wait_for_starts(folder, 1, 6s)) << read_bytes(folder / "watcher.txt");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - lifted).count(), 1.9);
  kill(watcher.pid(), SIGTERM);
  EXPECT_EQ(watcher.wait_for_exit(5s), 0);
}

}  // namespace
