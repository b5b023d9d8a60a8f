// The autostart switch: the entry's text, its Exec quoting, and that
// switching on and off twice touches no other file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "idle/autostart.h"
#include "tests/support/temp_folder.h"

namespace {

using mirupon::testing::read_bytes;
using mirupon::testing::TempFolder;
using namespace mirupon::idle;

// @EXEC@ is replaced by the quoted program path followed by --after and the seconds, as the
// expected entries show.
constexpr const char* kTemplate = "[Desktop Entry]\nType=Application\nExec=@EXEC@\n";

// Each case pairs an argument with its Exec form: paths with nothing reserved stay bare, non-ASCII
// included; a space or shell character adds quotes; a percent sign is doubled even without quotes.
TEST(ExecArgument, QuotesAndEscapesOnlyWhatTheEntryFormatReserves) {
  const struct {
    const char* argument;
    const char* written;
  } cases[] = {
      {"/usr/lib/mirupon/mirupon-idle", "/usr/lib/mirupon/mirupon-idle"},
      {"/home/a b/mirupon-idle", "\"/home/a b/mirupon-idle\""},
      {"/home/ミルポン/x", "/home/ミルポン/x"},
      {"/x/100%/y", "/x/100%%/y"},
      // Inside quotes " ` $ \ take a backslash, and the string value doubles
      // every backslash once more.
      {"/x/$HOME", "\"/x/\\\\$HOME\""},
      {"/x/a\"b", "\"/x/a\\\\\"b\""},
      {"/x/a\\b", "\"/x/a\\\\\\\\b\""},
      {"/x/`id`", "\"/x/\\\\`id\\\\`\""},
      {"/x/a;b", "\"/x/a;b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_argument(c.argument), c.written) << c.argument;
}

// A path with a percent sign gets an env prefix as well as the doubled percent; a plain path gets
// neither.
TEST(AutostartEntry, APathWithAPercentSignIsStartedThroughEnv) {
  EXPECT_EQ(autostart_entry(kTemplate, "/opt/100% sure/mirupon-idle", 60),
            "[Desktop Entry]\nType=Application\nExec=env \"/opt/100%% sure/mirupon-idle\" --after 60\n");
  EXPECT_EQ(autostart_entry(kTemplate, "/opt/plain/mirupon-idle", 60),
            "[Desktop Entry]\nType=Application\nExec=/opt/plain/mirupon-idle --after 60\n");
}

TEST(IdleSeconds, TakesWholeSecondsUpToADay) {
  EXPECT_EQ(parse_idle_seconds("600"), 600);
  EXPECT_EQ(parse_idle_seconds("1"), 1);
  EXPECT_EQ(parse_idle_seconds("86400"), 86400);
  // Rejected: empty, zero, above 86400, a sign, a suffix, a leading space, an exponent, and a
  // number too large for the range.
  for (const char* bad : {"", "0", "86401", "-5", "5s", " 5", "1e3", "9999999999"}) {
    EXPECT_FALSE(parse_idle_seconds(bad)) << bad;
  }
}

TEST(Autostart, EnableAndDisableAreRepeatableAndTouchNoOtherFile) {
  TempFolder home;
  const std::string folder = home / "autostart";
  std::filesystem::create_directories(folder);
  const std::string other = folder + "/other.desktop";
  std::ofstream(other) << "[Desktop Entry]\nExec=other\n";
  const std::string entry = folder + "/mirupon-idle.desktop";

  ASSERT_TRUE(enable_autostart(folder, kTemplate, "/opt/my saver/mirupon-idle", 120).ok());
  EXPECT_EQ(read_bytes(entry), "[Desktop Entry]\nType=Application\nExec=\"/opt/my saver/mirupon-idle\" --after 120\n");
  struct stat first {};
  ASSERT_EQ(stat(entry.c_str(), &first), 0);
  // The entry is written readable by all and writable only by its owner.
  EXPECT_EQ(first.st_mode & 0777, 0644u);

  // The same switch again leaves the very same file in place.
  ASSERT_TRUE(enable_autostart(folder, kTemplate, "/opt/my saver/mirupon-idle", 120).ok());
  struct stat second {};
  ASSERT_EQ(stat(entry.c_str(), &second), 0);
  // The same inode shows that a second identical enable left the file in place rather than writing
  // a new one.
  EXPECT_EQ(first.st_ino, second.st_ino);

  const AutostartState on = read_autostart(folder);
  EXPECT_TRUE(on.enabled);
  EXPECT_EQ(on.seconds, 120);

  // A different delay does rewrite the entry, and read_autostart reads the new --after value back.
  ASSERT_TRUE(enable_autostart(folder, kTemplate, "/opt/my saver/mirupon-idle", 300).ok());
  EXPECT_EQ(read_autostart(folder).seconds, 300);

  ASSERT_TRUE(disable_autostart(folder).ok());
  // Disabling when the entry is already gone still reports success.
  ASSERT_TRUE(disable_autostart(folder).ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(read_autostart(folder).enabled);
  EXPECT_EQ(read_bytes(other), "[Desktop Entry]\nExec=other\n");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++files;
  // Only other.desktop remains, so no entry or temporary file is left behind.
  EXPECT_EQ(files, 1u);
}

TEST(Autostart, CreatesTheFolderAndReportsOneItCannotWrite) {
  TempFolder home;
  const std::string folder = home / "config/autostart";
  // The nested config/autostart folder does not exist yet; enable creates it.
  ASSERT_TRUE(enable_autostart(folder, kTemplate, "/w", 600).ok());
  EXPECT_TRUE(std::filesystem::exists(folder + "/mirupon-idle.desktop"));

  // A file where the folder should be.
  mirupon::testing::write_bytes(home / "blocked", "x");
  const mirupon::Status blocked = enable_autostart(home / "blocked", kTemplate, "/w", 600);
  ASSERT_FALSE(blocked.ok());
  // The error message must name the path that could not be used.
  EXPECT_NE(blocked.error().message.find("blocked"), std::string::npos) << blocked.error().message;
}

TEST(Autostart, AnEntryWithoutAReadableAfterShowsTheDefault) {
  TempFolder home;
  // The folder holds an entry whose --after is not a number; it still counts as enabled.
  mirupon::testing::write_bytes(home / "mirupon-idle.desktop", "[Desktop Entry]\nExec=/w --after soon\n");
  const AutostartState state = read_autostart(home.path().string());
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.seconds, kDefaultIdleSeconds);
}

TEST(Autostart, TheTemplateMustBeThere) {
  TempFolder program;
  // The folder is given with a trailing slash, and a missing template is an error rather than an
  // empty text.
  EXPECT_FALSE(read_autostart_template(program.path().string() + "/").ok());
  mirupon::testing::write_bytes(program / kAutostartTemplateFileName, kTemplate);
  auto read_back = read_autostart_template(program.path().string() + "/");
  ASSERT_TRUE(read_back.ok());
  EXPECT_EQ(*read_back, kTemplate);
}

}  // namespace
