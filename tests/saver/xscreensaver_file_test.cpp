#include "saver/xscreensaver_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace mirupon::saver {
namespace {

using mirupon::testing::TempFolder;

// The shape the daemon's settings program writes.
const std::string kWritten =
    "# XScreenSaver Preferences File\n"
    "mode:\t\tone\n"
    "selected:\t2\n"
    "\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "-\t\t\t\tattraction --root\t\t\t    \\n\\\n"
    "\n"
    "\n"
    "pointerHysteresis:\t10\n";

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `after` is `before` with one run of bytes inserted; returns that run.
std::string inserted(const std::string& before, const std::string& after) {
  std::size_t head = 0;
  while (head < before.size() && before[head] == after[head]) ++head;
  const std::size_t added = after.size() - before.size();
  EXPECT_EQ(after.substr(head + added), before.substr(head)) << "bytes were changed, not only added";
  return after.substr(head, added);
}

TEST(XScreenSaverFile, TheEntryGoesAfterTheLastOneAndNothingElseChanges) {
  const std::string result = with_module_entry(kWritten, "mirupon --root");
  const std::string added = inserted(kWritten, result);
  EXPECT_EQ(added, "\t\t\t\t\"Mirupon\" mirupon --root\t\t    \\n\\\n");
  // After the last entry, so "selected: 2" still means attraction.
  EXPECT_LT(result.find("attraction"), result.find("mirupon"));
  EXPECT_TRUE(lists_module(result, "ミルポン.scr"));
  EXPECT_FALSE(lists_module(kWritten, "ミルポン.scr"));
}

TEST(XScreenSaverFile, OtherShapesOfTheListGetOneEntry) {
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"list on the key's line", "programs: maze --root\nmode: one\n"},
      {"empty list", "programs:\nmode: one\n"},
      {"last entry without a line of its own", "programs: \\\n  maze --root \\n\\\n  qix --root\nlock: False\n"},
      {"file ends inside the list", "programs: \\\n  maze --root \\n\\\n"},
      {"no list at all", "mode: one"},
      {"key in capitals", "Programs:\t\\\n  maze --root \\n\\\n\n"},
  };
  for (const Case& c : cases) {
    const std::string result = with_module_entry(c.file, "mirupon --root");
    EXPECT_TRUE(lists_module(result, "")) << c.name << ":\n" << result;
    if (std::string(c.name) != "no list at all") {
      inserted(c.file, result);
      EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), std::count(c.file.begin(), c.file.end(), '\n') + 1)
          << c.name;
    }
    // What was listed before is still listed.
    if (c.file.find("maze") != std::string::npos) {
      EXPECT_NE(result.find("maze --root"), std::string::npos);
    }
  }
}

TEST(XScreenSaverFile, ExistingEntriesAreFoundInEveryForm) {
  const std::string forms[] = {
      "programs: mirupon --root\n",
      "programs: \\\n-\t\t\tmirupon --root \\n\\\n\n",  // disabled still counts
      "programs: \\\n  GL: \"Mirupon\"  /usr/libexec/xscreensaver/mirupon --root \\n\\\n\n",
      "programs: \\\n  maze --root \\n\\\n  '/home/a b/System32/ミルポン.scr' --root \\n\\\n\n",
      "programs: \\\n  \"Mirupon\" /x/ミルポン.scr --root \\n\\\n\n",
  };
  for (const std::string& file : forms) EXPECT_TRUE(lists_module(file, "ミルポン.scr")) << file;
  // Only a programs entry counts, not a mention elsewhere.
  EXPECT_FALSE(lists_module("# mirupon --root\nprograms: maze --root\ntextProgram: mirupon\n", "ミルポン.scr"));
}

TEST(XScreenSaverFile, CommandsAreQuotedForTheShellOnlyWhenNeeded) {
  EXPECT_EQ(*module_command("/usr/lib/mirupon/ミルポン.scr", true), "mirupon --root");
  EXPECT_EQ(*module_command("/home/u/.local/share/Windows/System32/ミルポン.scr", false),
            "/home/u/.local/share/Windows/System32/ミルポン.scr --root");
  EXPECT_EQ(*module_command("/home/a b/ミルポン.scr", false), "'/home/a b/ミルポン.scr' --root");
  EXPECT_EQ(*module_command("/home/$x;y/s", false), "'/home/$x;y/s' --root");
  for (const char* unsafe : {"/home/o'neil/s", "/home/a\\nb/s", "/a\"b/s", "/a\nb/s"}) {
    EXPECT_FALSE(module_command(unsafe, false)) << unsafe;
  }
}

TEST(XScreenSaverFile, TheCommandAddsOnceAndKeepsTheFilesMode) {
  TempFolder home;
  const std::string name = home / ".xscreensaver";
  mirupon::testing::write_bytes(name, kWritten);
  chmod(name.c_str(), 0600);
  std::string message;
  ASSERT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message), 0) << message;
  const std::string once = read(name);
  EXPECT_EQ(inserted(kWritten, once), "\t\t\t\t\"Mirupon\" /opt/m/ミルポン.scr --root\t\t    \\n\\\n");
  struct stat info {};
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message), 0) << message;
  EXPECT_EQ(read(name), once);
  EXPECT_NE(message.find("already"), std::string::npos);
}

TEST(XScreenSaverFile, ALinkedFileIsEditedWhereItLives) {
  TempFolder home;
  mirupon::testing::write_bytes(home / "dotfiles/xscreensaver", kWritten);
  std::filesystem::create_symlink(home / "dotfiles/xscreensaver", home / ".xscreensaver");
  std::string message;
  ASSERT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message), 0) << message;
  EXPECT_TRUE(std::filesystem::is_symlink(home / ".xscreensaver"));
  EXPECT_TRUE(lists_module(read(home / "dotfiles/xscreensaver"), "ミルポン.scr"));
}

TEST(XScreenSaverFile, WithoutAFileItSaysWhatToDoAndMakesNone) {
  TempFolder home;
  std::string message;
  EXPECT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message), 1);
  EXPECT_NE(message.find("xscreensaver-settings"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(home / ".xscreensaver"));
}

}  // namespace
}  // namespace mirupon::saver
