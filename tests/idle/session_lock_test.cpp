// request_session_lock against stand-ins for logind and a ScreenSaver
// service on private buses: who is asked, in which order, and how long a
// request may take when nobody answers.
#include "platform/session_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "tests/idle/login_buses.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mirupon::testing::LoginBuses;
using mirupon::testing::TempFolder;

class SessionLock : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", buses_.system_address().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", buses_.session_address().c_str(), 1);
    unsetenv("XDG_SESSION_ID");
  }

  // The request, and how long it took.
  mirupon::Status request(double& seconds) {
    const auto start = Clock::now();
    mirupon::Status done = mirupon::request_session_lock();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return done;
  }

  TempFolder folder_;
  LoginBuses buses_{folder_.path().string()};
};

TEST_F(SessionLock, LogindLocksTheSessionTheEnvironmentNamesOrElseTheOneOfThePid) {
  buses_.start_logind("c7");
  buses_.start_screen_saver();
  double seconds = 0;
  setenv("XDG_SESSION_ID", "c7", 1);
  ASSERT_TRUE(request(seconds)) << mirupon::request_session_lock().error().message;
  // logind answered, so the ScreenSaver service is not asked as well.
  EXPECT_EQ(buses_.lock_requests(), "Lock /org/freedesktop/login1/session/c7\n");

  unsetenv("XDG_SESSION_ID");
  ASSERT_TRUE(request(seconds));
  EXPECT_EQ(buses_.lock_requests(),
            "Lock /org/freedesktop/login1/session/c7\n"
            "Lock /org/freedesktop/login1/session/c7\n");
  EXPECT_LT(seconds, 1.0);
}

TEST_F(SessionLock, AnUnknownSessionIdFallsBackToTheSessionOfThePid) {
  mirupon::testing::write_bytes(buses_.path("session-state"), "gone");
  buses_.start_logind("c7");
  setenv("XDG_SESSION_ID", "c99", 1);
  double seconds = 0;
  // Gone: no session by id, by pid or "auto", and nobody else to ask.
  EXPECT_FALSE(request(seconds));
  mirupon::testing::write_bytes(buses_.path("session-state"), "active");
  ASSERT_TRUE(request(seconds));
  EXPECT_EQ(buses_.lock_requests(), "Lock /org/freedesktop/login1/session/c7\n");
}

TEST_F(SessionLock, WithoutLogindTheScreenSaverServiceLocks) {
  buses_.start_screen_saver();
  double seconds = 0;
  ASSERT_TRUE(request(seconds));
  EXPECT_EQ(buses_.lock_requests(), "ScreenSaver.Lock /org/freedesktop/ScreenSaver\n");
  EXPECT_LT(seconds, 1.0);
}

TEST_F(SessionLock, AHungLogindCostsAtMostASecondBeforeTheScreenSaverService) {
  buses_.start_silent_logind();
  buses_.start_screen_saver();
  double seconds = 0;
  ASSERT_TRUE(request(seconds));
  EXPECT_EQ(buses_.lock_requests(), "ScreenSaver.Lock /org/freedesktop/ScreenSaver\n");
  EXPECT_LT(seconds, 1.5);
  std::printf("hung logind, then the ScreenSaver service: %.2f s\n", seconds);
}

TEST_F(SessionLock, NobodyAnsweringIsAnErrorThatNamesBoth) {
  double seconds = 0;
  mirupon::Status done = request(seconds);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message.find("logind"), std::string::npos) << done.error().message;
  EXPECT_NE(done.error().message.find("org.freedesktop.ScreenSaver"), std::string::npos) << done.error().message;
  EXPECT_LT(seconds, 1.0);

  // No bus at all, as in a bare container.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + buses_.path("no-bus")).c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + buses_.path("no-bus")).c_str(), 1);
  done = request(seconds);
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message.find("システムバス"), std::string::npos) << done.error().message;
  EXPECT_LT(seconds, 1.0);
}

}  // namespace
