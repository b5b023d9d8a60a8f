// The watcher's parts on their own: display names made canonical, and the
// record that finds a saver an earlier watcher left running.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "idle/display_keys.h"
#include "idle/saver_process.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using mirupon::idle::SaverEnd;
using mirupon::idle::SaverProcess;
using mirupon::testing::ChildProcess;
using mirupon::testing::read_bytes;
using mirupon::testing::TempFolder;

TEST(DisplayKeys, EverySpellingOfOneXDisplayGivesOneKey) {
  struct Case {
    const char* display;
    std::optional<std::string> key;
  };
  // Screen numbers (".0", ".1"), a "unix" host and leading zeros all reduce to the same key;
  // named, DECnet "::" and bracketed IPv6 hosts keep their host; empty, colon-less, non-numeric
  // and over-long numbers give no key.
  const Case cases[] = {
      {":57", "x11--57"},           {":57.0", "x11--57"},          {":57.1", "x11--57"},
      {"unix:57", "x11--57"},       {":057", "x11--57"},           {"localhost:57", "x11-localhost-57"},
      {"host:10.0", "x11-host-10"}, {"decnet::3", "x11-decnet-3"}, {"[::1]:2", "x11-[::1]-2"},
      {"", std::nullopt},           {":", std::nullopt},           {"57", std::nullopt},
      {":x", std::nullopt},         {":5.x", std::nullopt},        {":1234567890", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mirupon::idle::x11_display_key(c.display), c.key) << c.display;
}

TEST(DisplayKeys, AWaylandDisplayCountsOnlyWhereACompositorAnswers) {
  TempFolder folder;
  const std::string runtime = folder.path().string();
  // A relative name is joined to the runtime folder; an absolute path is kept as given.
  EXPECT_EQ(mirupon::idle::wayland_socket_path("wayland-1", runtime), runtime + "/wayland-1");
  EXPECT_EQ(mirupon::idle::wayland_socket_path("/elsewhere/w", runtime), "/elsewhere/w");
  // Nobody there, or a file that is no socket: stale.
  EXPECT_EQ(mirupon::idle::wayland_display_key("wayland-1", runtime), std::nullopt);
  // A plain file at the socket path is not enough for a key.
  mirupon::testing::write_bytes(folder / "wayland-2", "");
  EXPECT_EQ(mirupon::idle::wayland_display_key("wayland-2", runtime), std::nullopt);

  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder / "wayland-1";
  std::strcpy(address.sun_path, path.c_str());
  // The socket must be bound and listening, or a connection to it would be refused and the display
  // treated as stale.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  const auto relative = mirupon::idle::wayland_display_key("wayland-1", runtime);
  ASSERT_TRUE(relative);
  // The same socket named by its full path is the same display.
  EXPECT_EQ(mirupon::idle::wayland_display_key(path, "/nowhere"), relative);
  close(server);
}

// A record file as the watcher keeps it in its lock file.
int record_file(const TempFolder& folder, const std::string& text) {
  mirupon::testing::write_bytes(folder / "record", text);
  // Opened read-write because SaverProcess both reads the record and empties it; the record is
  // "pid start-time\n".
  return open((folder / "record").c_str(), O_RDWR | O_CLOEXEC);
}

TEST(SaverRecord, OnlyTheVeryProcessRecordedIsTakenOn) {
  TempFolder folder;
  ChildProcess sleeper({"sleep", "30"}, {});
  ASSERT_GT(sleeper.pid(), 0);
  std::optional<unsigned long long> started;
  // The new process's start time may not be readable at once, so it is retried every 10 ms for up
  // to 1 s.
  mirupon::testing::eventually([&] { return (started = mirupon::idle::process_start_time(sleeper.pid())).has_value(); },
                               1s, 10ms);
  ASSERT_TRUE(started);
  const std::string pid = std::to_string(sleeper.pid());
  {
    // The same pid with another start time: a later process, not ours.
    const int fd = record_file(folder, pid + " " + std::to_string(*started + 1) + "\n");
    SaverProcess saver({fd});
    EXPECT_FALSE(saver.adopt_recorded());
    EXPECT_EQ(read_bytes(folder / "record"), "") << "a stale record is cleared";
    close(fd);
  }
  // An empty record, text, a negative pid, pid 0 and pid 1 with an arbitrary start time are each
  // refused.
  for (const char* text : {"", "garbage", "-1 5", "0 5", "1 5"}) {
    const int fd = record_file(folder, text);
    SaverProcess saver({fd});
    EXPECT_FALSE(saver.adopt_recorded()) << text;
    close(fd);
  }
  const int fd = record_file(folder, pid + " " + std::to_string(*started) + "\n");
  SaverProcess saver({fd});
  ASSERT_TRUE(saver.adopt_recorded());
  EXPECT_EQ(saver.pid(), sleeper.pid());
  // It ends (as a key would end it): known to have ended, not how.
  kill(sleeper.pid(), SIGTERM);
  sleeper.wait_for_exit(2s);
  // The saver's fd becomes readable once the process ends.
  pollfd ended{saver.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&ended, 1, 2000), 1);
  // An adopted process is not this process's child, so its exit status cannot be collected: only
  // kUnknown, with the record emptied.
  EXPECT_EQ(saver.collect().kind, SaverEnd::Kind::kUnknown);
  EXPECT_FALSE(saver.running());
  EXPECT_EQ(read_bytes(folder / "record"), "");
  close(fd);
}

TEST(SaverRecord, AStartedSaverIsRecordedReapedAndStoppedByItsPidfd) {
  TempFolder folder;
  const int fd = record_file(folder, "");
  SaverProcess saver({fd});
  mirupon::testing::write_bytes(folder / "saver", "#!/bin/sh\nexec sleep 30\n");
  chmod((folder / "saver").c_str(), 0700);
  // start returns nullopt on success and writes a record that begins with the saver's pid.
  ASSERT_EQ(saver.start(folder / "saver"), std::nullopt);
  const std::string record = read_bytes(folder / "record");
  EXPECT_EQ(record.substr(0, record.find(' ')), std::to_string(saver.pid()));
  // Stopping within the 2 s limit leaves the saver not running and its record emptied.
  saver.stop(std::chrono::milliseconds(2000));
  EXPECT_FALSE(saver.running());
  EXPECT_EQ(read_bytes(folder / "record"), "");

  // The script kills itself with SIGSEGV, so collect must report kSignalled with that signal.
  mirupon::testing::write_bytes(folder / "crash", "#!/bin/sh\nkill -SEGV $$\n");
  chmod((folder / "crash").c_str(), 0700);
  ASSERT_EQ(saver.start(folder / "crash"), std::nullopt);
  pollfd ended{saver.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&ended, 1, 5000), 1);
  const SaverEnd end = saver.collect();
  EXPECT_EQ(end.kind, SaverEnd::Kind::kSignalled);
  EXPECT_EQ(end.signal, SIGSEGV);
  // A program that does not exist makes start return a value instead of nullopt.
  EXPECT_NE(saver.start(folder / "missing"), std::nullopt);
  close(fd);
}

}  // namespace
