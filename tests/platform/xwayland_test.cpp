/*
 * Tests the routines that find the X display of the Xwayland a Wayland compositor runs.
 * wayland_socket_path joins a socket name to a folder, and x_lock_pid reads the pid from an X lock
 * file. compositor_x_display takes the path of the compositor's socket and a pair of folders, and
 * picks the display whose socket listens and whose lock names the compositor or its child. The
 * CompositorDisplay fixture points both folders into a temporary folder, where each test lays out
 * sockets and locks.
 */
#include "platform/xwayland.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

namespace mirupon::platform {
namespace {

TEST(WaylandSocketPath, FollowsTheVariablesClientsRead) {
  EXPECT_EQ(wayland_socket_path("wayland-1", "/run/user/1000"), "/run/user/1000/wayland-1");
  EXPECT_EQ(wayland_socket_path("wayland-1", "/run/user/1000/"), "/run/user/1000/wayland-1");
  // A null or empty name falls back to wayland-0.
  EXPECT_EQ(wayland_socket_path(nullptr, "/run/user/1000"), "/run/user/1000/wayland-0");
  EXPECT_EQ(wayland_socket_path("", "/run/user/1000"), "/run/user/1000/wayland-0");
  // An absolute name needs no folder; a relative one with no folder, or with a relative folder,
  // gives an empty path.
  EXPECT_EQ(wayland_socket_path("/tmp/compositor", nullptr), "/tmp/compositor");
  EXPECT_EQ(wayland_socket_path("wayland-0", nullptr), "");
  EXPECT_EQ(wayland_socket_path("wayland-0", "relative"), "");
}

TEST(XLockPid, ReadsOnlyWhatAnXServerWrites) {
  EXPECT_EQ(x_lock_pid("      4808\n"), 4808);
  EXPECT_EQ(x_lock_pid("      4808"), 4808);
  // A trailing NUL is taken like the newline.
  EXPECT_EQ(x_lock_pid(std::string_view("      4808\0", 11)), 4808);  // as wlroots writes it
  EXPECT_EQ(x_lock_pid("1"), 1);
  // Rejected: empty or blank text, a negative or zero pid, stray characters, two numbers, an extra
  // line, and a number too large to be a pid.
  for (const char* bad :
       {"", "          \n", "     -4808\n", "0\n", "48x8\n", "4808 4809\n", "4808\n\n", "99999999999999999999\n"}) {
    EXPECT_FALSE(x_lock_pid(bad)) << '"' << bad << '"';
  }
}

// A listening socket at `path`, ours: the test process is the compositor.
class ListeningSocket {
 public:
  // A failed bind or listen is recorded as a test failure, not thrown, so the test goes on and
  // fails at its own checks.
  explicit ListeningSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0) {
      ADD_FAILURE() << "cannot listen on " << path;
    }
  }
  ~ListeningSocket() { close(fd_); }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

 private:
  int fd_ = -1;
};

class CompositorDisplay : public ::testing::Test {
 protected:
  // Locks lie in the temporary root, and sockets in .X11-unix beneath it, as the lock and socket
  // paths below assume.
  CompositorDisplay() {
    std::filesystem::create_directories(sockets());
    folders_.locks = temp_.path().string();
    folders_.sockets = sockets();
  }

  std::string sockets() const { return temp_ / ".X11-unix"; }
  std::string wayland() const { return temp_ / "wayland-1"; }
  void lock(int display, const std::string& content) {
    testing::write_bytes(temp_ / (".X" + std::to_string(display) + "-lock"), content);
  }
  static std::string pid_line(pid_t pid) {
    char line[16];
    // The pid is right-aligned in ten columns with a newline, the first form x_lock_pid accepts.
    std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(pid));
    return line;
  }

  testing::TempFolder temp_;
  XServerFolders folders_;
};

TEST_F(CompositorDisplay, IsTheDisplayWhoseLockNamesTheCompositor) {
  ListeningSocket compositor(wayland());
  ListeningSocket other(sockets() + "/X0");
  ListeningSocket ours(sockets() + "/X7");
  // Display 0 listens too, but its lock names pid 1, so only display 7, whose lock names this
  // process, fits.
  lock(0, pid_line(1));  // another server's
  lock(7, pid_line(getpid()));
  auto display = compositor_x_display(wayland(), folders_);
  ASSERT_TRUE(display) << display.error().message;
  EXPECT_EQ(*display, ":7");
}

TEST_F(CompositorDisplay, AcceptsAnXwaylandTheCompositorStarted) {
  ListeningSocket compositor(wayland());
  ListeningSocket ours(sockets() + "/X3");
  // The child waits in pause until it is killed, so it is alive while its pid in the lock is
  // checked. It is killed and reaped only after the call.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  lock(3, pid_line(child));
  auto display = compositor_x_display(wayland(), folders_);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(display) << display.error().message;
  EXPECT_EQ(*display, ":3");
}

// Displays 1, 2, 4, 5 and 6 each lack one thing the compositor's display needs, so none is chosen.
TEST_F(CompositorDisplay, RefusesWhatTheCompositorDidNotReserve) {
  ListeningSocket compositor(wayland());
  ListeningSocket socket_only(sockets() + "/X1");  // no lock at all
  ListeningSocket foreign(sockets() + "/X2");      // a lock naming another process
  lock(2, pid_line(1));
  lock(4, pid_line(getpid()));                  // a lock without its socket
  testing::write_bytes(sockets() + "/X5", "");  // a file, not a socket
  lock(5, pid_line(getpid()));
  ListeningSocket linked(sockets() + "/X6");  // a lock that is a link
  testing::write_bytes(temp_ / "elsewhere", pid_line(getpid()));
  std::filesystem::create_symlink(temp_ / "elsewhere", temp_ / ".X6-lock");
  auto display = compositor_x_display(wayland(), folders_);
  ASSERT_FALSE(display);
  EXPECT_NE(display.error().message.find("offers no Xwayland display"), std::string::npos) << display.error().message;
}

TEST_F(CompositorDisplay, RefusesALockOfAnotherUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to give the lock to another user";
  ListeningSocket compositor(wayland());
  ListeningSocket ours(sockets() + "/X8");
  lock(8, pid_line(getpid()));
  // Changing the lock's owner needs root, hence the skip above.
  ASSERT_EQ(chown((temp_ / ".X8-lock").c_str(), 65534, 65534), 0);
  EXPECT_FALSE(compositor_x_display(wayland(), folders_));
}

TEST_F(CompositorDisplay, SaysWhenNoCompositorListens) {
  auto display = compositor_x_display(wayland(), folders_);
  ASSERT_FALSE(display);
  EXPECT_NE(display.error().message.find("cannot reach the Wayland compositor"), std::string::npos);
  // An empty socket path also gives no display.
  EXPECT_FALSE(compositor_x_display("", folders_));
}

}  // namespace
}  // namespace mirupon::platform
