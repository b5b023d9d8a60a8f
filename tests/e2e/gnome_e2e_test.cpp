// The full-screen saver on GNOME as it runs by default: headless mutter with
// its Xwayland, the saver an X program. mutter places a new window below a
// title bar before it makes it full screen; the saver must stay up until
// real input comes, and end on a key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/mutter.h"
#include "tests/support/session_user.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mirupon::testing::HeadlessMutter;
using mirupon::testing::UserRuntimeFolder;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return mirupon::testing::eventually(condition, timeout, 50ms);
}

// Run by mutter once its Xwayland is there: tells where that is, runs the
// saver with its built-in settings and keeps its exit status.
constexpr const char* kSession = R"(#!/bin/sh
folder=$1
printf '%s\n%s\n' "$DISPLAY" "$XAUTHORITY" >"$folder/x.part" && mv "$folder/x.part" "$folder/x.txt"
XDG_DATA_HOME="$folder" SDL_AUDIODRIVER=dummy "$2" /s >"$folder/saver.txt" 2>&1
echo $? >"$folder/status.part" && mv "$folder/status.part" "$folder/status.txt"
)";

TEST(GnomeXwayland, TheSaverStaysUpWithoutInputAndEndsOnAKey) {
  for (const char* program : {"mutter", "Xwayland", "dbus-daemon", "xdotool"}) {
    if (!mirupon::testing::program_installed(program)) GTEST_SKIP() << "no " << program;
  }
  UserRuntimeFolder folder("mirupon-gnome");
  folder.write("session.sh", kSession, true);
  HeadlessMutter mutter(folder, {folder / "session.sh", folder.path().string(), MIRUPON_SAVER_PATH});
  ASSERT_TRUE(mirupon::testing::wait_for_file(folder / "x.txt", 20s)) << folder.read("mutter.log");
  std::istringstream where(folder.read("x.txt"));
  std::string display, authority;
  std::getline(where, display);
  std::getline(where, authority);
  ASSERT_FALSE(display.empty()) << folder.read("mutter.log");
  const std::string x = "DISPLAY='" + display + "' XAUTHORITY='" + authority + "' xdotool ";
  const auto xdotool = [&](const std::string& arguments) {
    return std::system((x + arguments + " >/dev/null 2>&1").c_str());
  };
  ASSERT_TRUE(eventually([&] { return xdotool("search --onlyvisible --classname 'ミルポン.scr'") == 0; }, 20s))
      << "the saver did not appear: " << folder.read("saver.txt") << folder.read("mutter.log");

  // mutter places, moves and resizes the window meanwhile; nobody touches
  // the pointer or the keys.
  std::this_thread::sleep_for(4s);
  EXPECT_FALSE(std::ifstream(folder / "status.txt").good())
      << "the saver ended by itself: " << folder.read("saver.txt");

  xdotool("key a");
  ASSERT_TRUE(mirupon::testing::wait_for_file(folder / "status.txt", 5s))
      << "the saver did not end on a key: " << folder.read("saver.txt");
  EXPECT_EQ(folder.read("status.txt"), "0\n") << folder.read("saver.txt");
}

}  // namespace
