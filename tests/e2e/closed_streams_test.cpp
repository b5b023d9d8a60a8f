// The programs started without standard input, output and error, as
// xautolock starts its locker: each opens /dev/null in their place before
// anything else takes those numbers, and the saver still ends on a signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using mirupon::testing::ChildProcess;

// Where descriptor `fd` of a program leads, "" while it is closed.
std::string descriptor(pid_t pid, int fd) {
  std::error_code error;
  const auto target =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error);
  return error ? std::string() : target.string();
}

// A program started with descriptors 0, 1 and 2 closed.
class WithoutStreams : public ChildProcess {
 public:
  WithoutStreams(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env)
      : ChildProcess(argv, extra_env, ClosedStreams{}) {}

  // Waits until all three lead to /dev/null; what they lead to otherwise.
  std::string wait_for_null_streams(std::chrono::milliseconds timeout) {
    std::string seen;
    mirupon::testing::eventually(
        [&] {
          seen = descriptor(pid(), 0) + " | " + descriptor(pid(), 1) + " | " + descriptor(pid(), 2);
          return seen == "/dev/null | /dev/null | /dev/null";
        },
        timeout);
    return seen;
  }
};

constexpr const char* kNullStreams = "/dev/null | /dev/null | /dev/null";

TEST(ClosedStreams, TheSaverRunsOnNullStreamsAndStillEndsOnSIGTERM) {
  mirupon::testing::Xvfb server("800x600x24");
  mirupon::testing::TempFolder home;
  // ALSA, finding no sound card, writes its complaints to standard error:
  // with descriptor 2 closed they went into the X connection.
  WithoutStreams saver({MIRUPON_SAVER_PATH, "/s"}, {"XDG_DATA_HOME=" + home.path().string(), "SDL_AUDIODRIVER=alsa"});
  EXPECT_EQ(saver.wait_for_null_streams(10s), kNullStreams);
  // Long enough for the window to be up and drawing.
  std::this_thread::sleep_for(1500ms);
  ASSERT_FALSE(saver.wait_for_exit(0ms)) << "the saver ended by itself";
  kill(saver.pid(), SIGTERM);
  const std::optional<int> status = saver.wait_for_exit(10s);
  EXPECT_TRUE(status) << "the saver ran on after SIGTERM";
}

TEST(ClosedStreams, TheInstallerRunsOnNullStreams) {
  mirupon::testing::TempFolder home;
  WithoutStreams installer({MIRUPON_SETUP_PATH},
                           {"XDG_DATA_HOME=" + home.path().string(), "QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(installer.wait_for_null_streams(10s), kNullStreams);
}

TEST(ClosedStreams, TheSpeakingToolRunsOnNullStreams) {
  WithoutStreams say({MIRUPON_SAY_PATH, "こんにちわ/きょーわ/い'い/てんきで_す/ね。あした'も/はれるで_しょ'う。"},
                     {"SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(say.wait_for_null_streams(10s), kNullStreams);
}

TEST(ClosedStreams, TheIdleWatcherRunsOnNullStreams) {
  mirupon::testing::Xvfb server("800x600x24");
  mirupon::testing::TempFolder runtime;
  WithoutStreams watcher({MIRUPON_IDLE_PATH, "--after", "600"}, {"XDG_RUNTIME_DIR=" + runtime.path().string(),
                                                                 "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS="});
  EXPECT_EQ(watcher.wait_for_null_streams(10s), kNullStreams);
  ASSERT_FALSE(watcher.wait_for_exit(0ms)) << "the watcher found nothing to watch";
  kill(watcher.pid(), SIGTERM);
  EXPECT_EQ(watcher.wait_for_exit(10s), 0);
}

}  // namespace
