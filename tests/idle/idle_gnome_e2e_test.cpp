// mirupon-idle on GNOME's path, against the idle monitor of a real headless
// mutter on a private session bus. gnome-session is not there: its inhibitor
// query comes from a small stand-in service. Input is mutter's own idle-time
// reset, and the saver is a stand-in that notes its starts.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/mutter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using namespace mirupon::testing;

int starts(const UserRuntimeFolder& folder) {
  const std::string text = folder.read("started");
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

bool wait_for_starts(const UserRuntimeFolder& folder, int count, std::chrono::milliseconds limit) {
  return mirupon::testing::eventually([&] { return starts(folder) >= count; }, limit);
}

// How often a process has slept and been woken.
long voluntary_switches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// Ends the stand-in saver as a key would end the real one.
void end_saver(const UserRuntimeFolder& folder) {
  const std::string pid = folder.read("saver.pid");
  if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
}

TEST(IdleOnGnomeMutterHeadlessWithStandInSessionInhibitor,
     StartsAfterIdleComesBackRespectsTheInhibitorAndEndsWithTheSession) {
  UserRuntimeFolder folder;
  HeadlessMutter mutter(folder);
  folder.write("saver",
               "#!/bin/sh\n"
               "echo $$ > " +
                   (folder / "saver.pid") +
                   "\n"
                   "echo \"$1\" >> " +
                   (folder / "started") +
                   "\n"
                   "exec sleep 600\n",
               true);
  ASSERT_EQ(mutter.reset_idle_time(), 0);
  const auto input = Clock::now();
  ChildProcess watcher(as_user({MIRUPON_IDLE_PATH, "--after", "2", "--saver", folder / "saver"}), mutter.env(),
                       folder / "watcher.txt");

  ASSERT_TRUE(wait_for_starts(folder, 1, 5s)) << folder.read("watcher.txt");
  const double first = std::chrono::duration<double>(Clock::now() - input).count();
  EXPECT_GE(first, 1.9);
  std::printf("GNOME (mutter): idle threshold to saver start %.0f ms\n", (first - 2.0) * 1000);
  EXPECT_NE(folder.read("watcher.txt").find("GNOME"), std::string::npos) << folder.read("watcher.txt");
  EXPECT_EQ(folder.read("started"), "/s\n");

  // At most one saver while it runs, however long the idle lasts.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(starts(folder), 1);

  // Other clients coming and going on the bus do not wake the watcher.
  const long before = voluntary_switches(watcher.pid());
  for (int i = 0; i < 20; ++i) {
    run_as_user({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetId"},
                mutter.env());
  }
  const long woken = voluntary_switches(watcher.pid()) - before;
  std::printf("GNOME: watcher woken %ld times while 20 other bus clients came and went\n", woken);
  EXPECT_LT(woken, 10);

  // Input ends it; two idle seconds later it is back.
  ASSERT_EQ(mutter.reset_idle_time(), 0);
  end_saver(folder);
  const auto key = Clock::now();
  ASSERT_TRUE(wait_for_starts(folder, 2, 5s)) << folder.read("watcher.txt");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - key).count(), 1.9);

  // A session inhibitor keeps it away; once it goes the idle time counts
  // afresh.
  folder.write("inhibit", "");
  ChildProcess session(as_user({GNOME_SESSION_STAND_IN_PATH, folder / "inhibit"}), mutter.env(),
                       folder / "session.txt");
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(mutter.reset_idle_time(), 0);
  end_saver(folder);
  EXPECT_FALSE(wait_for_starts(folder, 3, 4s)) << "the saver came while the session inhibited idling";
  std::filesystem::remove(folder / "inhibit");
  const auto lifted = Clock::now();
  ASSERT_TRUE(wait_for_starts(folder, 3, 5s)) << folder.read("watcher.txt");
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - lifted).count(), 1.8);

  // The session ends: so do the watcher and its saver.
  const std::string saver_pid = folder.read("saver.pid");
  mutter.end_session();
  EXPECT_EQ(watcher.wait_for_exit(7s), 0) << folder.read("watcher.txt");
  EXPECT_NE(folder.read("watcher.txt").find("セッションが終わりました"), std::string::npos)
      << folder.read("watcher.txt");
  EXPECT_NE(kill(std::stoi(saver_pid), 0), 0) << "the saver outlived the session";
}

}  // namespace
