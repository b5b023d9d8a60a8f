// LockWatch against a stand-in logind on a private bus: the Lock of the
// caller's own session is heard, that session found by the id the
// environment names or else by the pid; a logind that never answers keeps
// nothing waiting, and no bus at all leaves nothing to hear.
#include "platform/lock_watch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tests/idle/login_buses.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mirupon::LockWatch;
using mirupon::testing::LoginBuses;
using mirupon::testing::TempFolder;

class LockWatchOnLogind : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", buses_.system_address().c_str(), 1);
    unsetenv("XDG_SESSION_ID");
  }

  // Whether a locking moment comes within `limit`, polled as the saver's
  // frames poll.
  static bool locking_within(LockWatch& watch, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      if (watch.poll().locking) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Session.Lock, as `loginctl lock-session` asks for it; logind sends the
  // session's Lock signal.
  void lock(const std::string& session_path) const {
    const std::string command = "DBUS_SYSTEM_BUS_ADDRESS=" + buses_.system_address() +
                                " dbus-send --system --type=method_call --dest=org.freedesktop.login1 " + session_path +
                                " org.freedesktop.login1.Session.Lock";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  TempFolder folder_;
  LoginBuses buses_{folder_.path().string()};
};

TEST_F(LockWatchOnLogind, TheLockOfTheOwnSessionIsHeardOnceFoundByItsIdOrElseByThePid) {
  buses_.start_logind("c7");
  const struct {
    const char* session_id;  // nullptr: none in the environment
    const char* what;
  } cases[] = {
      {"c7", "the session the environment names"},
      {nullptr, "no session id: the pid's session"},
      {"c99", "an id logind does not know: the pid's session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.session_id) {
      setenv("XDG_SESSION_ID", c.session_id, 1);
    } else {
      unsetenv("XDG_SESSION_ID");
    }
    LockWatch watch("");
    EXPECT_TRUE(watch.listening());
    // The lookup and the match are asked for without waiting; nothing is
    // heard before a lock.
    EXPECT_FALSE(locking_within(watch, 300ms));
    lock("/org/freedesktop/login1/session/auto");
    EXPECT_TRUE(locking_within(watch, 2s));
    EXPECT_FALSE(locking_within(watch, 100ms)) << "one lock, one moment";
  }
}

TEST_F(LockWatchOnLogind, ALogindThatNeverAnswersKeepsNothingWaiting) {
  buses_.start_silent_logind();
  setenv("XDG_SESSION_ID", "c7", 1);
  const auto start = Clock::now();
  LockWatch watch("");
  const auto made = Clock::now() - start;
  Clock::duration longest{};
  for (int frame = 0; frame < 50; ++frame) {
    const auto before = Clock::now();
    EXPECT_FALSE(watch.poll().locking);
    longest = std::max(longest, Clock::now() - before);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LT(made, 100ms);
  EXPECT_LT(longest, 20ms);
  std::printf("made in %.2f ms; the longest poll %.2f ms\n", std::chrono::duration<double, std::milli>(made).count(),
              std::chrono::duration<double, std::milli>(longest).count());
}

TEST(LockWatchWithoutPeers, NoSystemBusAndNoDisplayLeaveNothingToHear) {
  TempFolder folder;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus")).c_str(), 1);
  LockWatch watch(":0.no-such-display");
  EXPECT_FALSE(watch.listening());
  const LockWatch::Moments moments = watch.poll();
  EXPECT_FALSE(moments.locking);
  EXPECT_FALSE(moments.woken);
}

}  // namespace
