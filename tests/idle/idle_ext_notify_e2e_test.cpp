// mirupon-idle's ext-idle-notify-v1 path against a stand-in compositor that
// offers only that protocol and a seat (no compositor on this system offers
// it yet): input is a signal to the stand-in, and an inhibitor is a file.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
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
  const auto end = Clock::now() + limit;
  while (starts(folder) < count && Clock::now() < end) std::this_thread::sleep_for(20ms);
  return starts(folder) >= count;
}

TEST(IdleOnExtIdleNotifyStandInCompositor, StartsComesBackAfterInputAndRespectsTheInhibitor) {
  TempFolder folder;
  ChildProcess compositor({EXT_IDLE_STAND_IN_PATH, "idle-test-0", folder / "inhibit"},
                          {"XDG_RUNTIME_DIR=" + folder.path().string()}, folder / "compositor.txt");
  ASSERT_TRUE(mirupon::testing::wait_for_file(folder / "idle-test-0", 5s)) << read_bytes(folder / "compositor.txt");
  mirupon::testing::write_bytes(folder / "saver", "#!/bin/sh\necho $$ > " + (folder / "saver.pid") +
                                                      "\necho \"$1\" >> " + (folder / "started") +
                                                      "\nexec sleep 600\n");
  std::filesystem::permissions(folder / "saver", std::filesystem::perms::owner_all);
  const auto input = Clock::now();
  ChildProcess watcher({MIRUPON_IDLE_PATH, "--after", "2", "--saver", folder / "saver"},
                       {"XDG_RUNTIME_DIR=" + folder.path().string(), "WAYLAND_DISPLAY=idle-test-0",
                        "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder / "no-bus")},
                       folder / "watcher.txt");
  ASSERT_TRUE(wait_for_starts(folder, 1, 5s)) << read_bytes(folder / "watcher.txt");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - input).count(), 1.9);
  EXPECT_NE(read_bytes(folder / "watcher.txt").find("ext-idle-notify-v1"), std::string::npos)
      << read_bytes(folder / "watcher.txt");

  // Input, the saver ends; back after two more idle seconds.
  kill(compositor.pid(), SIGUSR1);
  kill(std::stoi(read_bytes(folder / "saver.pid")), SIGTERM);
  const auto key = Clock::now();
  ASSERT_TRUE(wait_for_starts(folder, 2, 5s)) << read_bytes(folder / "watcher.txt");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - key).count(), 1.9);

  // Inhibited: the compositor stays quiet, and so does the watcher.
  mirupon::testing::write_bytes(folder / "inhibit", "");
  kill(compositor.pid(), SIGUSR1);
  kill(std::stoi(read_bytes(folder / "saver.pid")), SIGTERM);
  EXPECT_FALSE(wait_for_starts(folder, 3, 3500ms));
  std::filesystem::remove(folder / "inhibit");
  EXPECT_TRUE(wait_for_starts(folder, 3, 2s));

  // The compositor goes: the watcher ends, and its saver with it.
  kill(compositor.pid(), SIGTERM);
  EXPECT_EQ(watcher.wait_for_exit(7s), 0) << read_bytes(folder / "watcher.txt");
  EXPECT_NE(read_bytes(folder / "watcher.txt").find("the session has ended"), std::string::npos);
}

}  // namespace
