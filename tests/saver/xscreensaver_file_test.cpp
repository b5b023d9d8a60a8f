/*
 * Checks how the program entry is added to an XScreenSaver settings file. An entry is inserted
 * into the `programs` list, an existing entry is recognised in its many written forms, and the
 * shell command is built with quoting only when needed. Installing reads the file in a home
 * folder, edits it in place and writes it back. When there is no file, one is made from the
 * daemon's app-defaults; when there are no defaults either, the installer fails with advice. Most
 * checks go through `inserted`, which passes only if the edit is one run of added bytes with every
 * other byte unchanged. Each test works in its own TempFolder.
 */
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

// Binary mode returns the bytes exactly as stored, so tabs, backslash continuations and UTF-8
// names compare byte for byte.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `after` is `before` with one run of bytes inserted; returns that run.
std::string inserted(const std::string& before, const std::string& after) {
  // `head` ends at the length of the common prefix. For example, with before "ab\n" and after
  // "aXb\n", head is 1 and added is 1. The tail after.substr(2), "b\n", equals before.substr(1),
  // so the result is "X".
  std::size_t head = 0;
  while (head < before.size() && before[head] == after[head]) ++head;
  const std::size_t added = after.size() - before.size();
  // Reported with EXPECT rather than ASSERT, so the caller still compares the returned run even
  // when other bytes changed.
  EXPECT_EQ(after.substr(head + added), before.substr(head)) << "bytes were changed, not only added";
  return after.substr(head, added);
}

TEST(XScreenSaverFile, TheEntryGoesAfterTheLastOneAndNothingElseChanges) {
  const std::string result = with_module_entry(kWritten, "mirupon --root");
  const std::string added = inserted(kWritten, result);
  // The new line copies the layout of the existing entries: four leading tabs, a quoted "Mirupon"
  // label, the command, then padding and the `\n\` continuation.
  EXPECT_EQ(added, "\t\t\t\t\"Mirupon\" mirupon --root\t\t    \\n\\\n");
  // After the last entry, so "selected: 2" still means attraction.
  EXPECT_LT(result.find("attraction"), result.find("mirupon"));
  // The entry is found by the saver's file name even though the inserted command is "mirupon
  // --root", not a path.
  EXPECT_TRUE(lists_module(result, "ミルポン.scr"));
  EXPECT_FALSE(lists_module(kWritten, "ミルポン.scr"));
}

TEST(XScreenSaverFile, OtherShapesOfTheListGetOneEntry) {
  struct Case {
    const char* name;
    std::string file;
  };
  // Each case is a list shape other than the settings program's own layout: inline, empty, last
  // entry without continuation, list at end of file, no key, and a capitalised key.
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
    // The `maze` case strings are matched too, so an edit that dropped earlier entries would be
    // caught just below.
    EXPECT_TRUE(lists_module(result, "")) << c.name << ":\n" << result;
    // "no list at all" skips both the single-insertion check and the line count. Its input ends
    // without a newline and has no `programs` key to insert into.
    if (std::string(c.name) != "no list at all") {
      inserted(c.file, result);
      // Exactly one more newline than before means the entry took exactly one new line.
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
  // Forms that must all count: inline, disabled with a leading "-", GL with a quoted label and
  // full path, a single-quoted path with a space among other entries, and a quoted label with a
  // path.
  const std::string forms[] = {
      "programs: mirupon --root\n",
      "programs: \\\n-\t\t\tmirupon --root \\n\\\n\n",  // disabled still counts
      "programs: \\\n  GL: \"Mirupon\"  /usr/libexec/xscreensaver/mirupon --root \\n\\\n\n",
      "programs: \\\n  maze --root \\n\\\n  '/home/a b/System32/ミルポン.scr' --root \\n\\\n\n",
      "programs: \\\n  \"Mirupon\" /x/ミルポン.scr --root \\n\\\n\n",
  };
  // These forms name either "mirupon" or the "ミルポン.scr" file, and all must be recognised from the
  // file name alone.
  for (const std::string& file : forms) EXPECT_TRUE(lists_module(file, "ミルポン.scr")) << file;
  // Only a programs entry counts, not a mention elsewhere.
  EXPECT_FALSE(lists_module("# mirupon --root\nprograms: maze --root\ntextProgram: mirupon\n", "ミルポン.scr"));
}

TEST(XScreenSaverFile, CommandsAreQuotedForTheShellOnlyWhenNeeded) {
  // With true, the command is just the bare program name. With false, it is the full path to the
  // saver followed by --root.
  EXPECT_EQ(*module_command("/usr/lib/mirupon/ミルポン.scr", true), "mirupon --root");
  EXPECT_EQ(*module_command("/home/u/.local/share/Windows/System32/ミルポン.scr", false),
            "/home/u/.local/share/Windows/System32/ミルポン.scr --root");
  // Single quotes are added only when the path holds a space or shell characters such as `$` and
  // `;`. A plain path stays unquoted.
  EXPECT_EQ(*module_command("/home/a b/ミルポン.scr", false), "'/home/a b/ミルポン.scr' --root");
  EXPECT_EQ(*module_command("/home/$x;y/s", false), "'/home/$x;y/s' --root");
  // A path with a single quote, a backslash, a double quote or a newline yields no command at all,
  // rather than a quoted one.
  for (const char* unsafe : {"/home/o'neil/s", "/home/a\\nb/s", "/a\"b/s", "/a\nb/s"}) {
    EXPECT_FALSE(module_command(unsafe, false)) << unsafe;
  }
}

// Installs into a file already in the settings program's shape, checks the one inserted line and
// the file's mode, then installs again to check nothing more is added.
TEST(XScreenSaverFile, TheCommandAddsOnceAndKeepsTheFilesMode) {
  TempFolder home;
  const std::string name = home / ".xscreensaver";
  mirupon::testing::write_bytes(name, kWritten);
  // Chosen so that a rewrite which replaced the file with a newly created one would most likely
  // show a different mode.
  chmod(name.c_str(), 0600);
  std::string message;
  ASSERT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message), 0) << message;
  const std::string once = read(name);
  EXPECT_EQ(inserted(kWritten, once), "\t\t\t\t\"Mirupon\" /opt/m/ミルポン.scr --root\t\t    \\n\\\n");
  struct stat info {};
  ASSERT_EQ(stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The second install finds the entry, leaves the bytes as they were, and says so with "already"
  // in its message.
  ASSERT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message), 0) << message;
  EXPECT_EQ(read(name), once);
  EXPECT_NE(message.find("already"), std::string::npos);
}

// `.xscreensaver` is a symlink into a dotfiles folder. Afterwards it must still be a link, and the
// file it points to must hold the entry.
TEST(XScreenSaverFile, ALinkedFileIsEditedWhereItLives) {
  TempFolder home;
  mirupon::testing::write_bytes(home / "dotfiles/xscreensaver", kWritten);
  std::filesystem::create_symlink(home / "dotfiles/xscreensaver", home / ".xscreensaver");
  std::string message;
  ASSERT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message), 0) << message;
  EXPECT_TRUE(std::filesystem::is_symlink(home / ".xscreensaver"));
  EXPECT_TRUE(lists_module(read(home / "dotfiles/xscreensaver"), "ミルポン.scr"));
}

// The shape of the daemon's app-defaults file: resources with a "*" prefix,
// "!" comments, and a programs list whose last entry ends the setting.
const std::string kDaemonDefaults =
    "! XScreenSaver defaults\n"
    "*mode:\t\t\trandom\n"
    "*lock:\t\t\tTrue\n"
    "! *programs: not this one\n"
    "*programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsquirtorus --root\t\t\t    \\n\n"
    "\n"
    "*pointerHysteresis:\t10\n";

// No settings file exists, and the candidate list starts with a missing path. The app-defaults
// file after it is used, and the message names it.
TEST(XScreenSaverFile, WithoutAFileOneIsMadeFromTheDaemonsDefaults) {
  TempFolder home;
  mirupon::testing::write_bytes(home / "app-defaults", kDaemonDefaults);
  std::string message;
  ASSERT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message, {home / "absent", home / "app-defaults"}),
            0)
      << message;
  EXPECT_NE(message.find("app-defaults"), std::string::npos) << message;
  const std::string made = read(home / ".xscreensaver");
  // The defaults' list, every entry as it was, and Mirupon after the last.
  const std::size_t list = made.find("\nprograms:\t");
  ASSERT_NE(list, std::string::npos) << made;
  for (const char* entry :
       {"\t\t\t\tmaze --root\t\t\t\t    \\n\\\n", "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n",
        "- GL: \t\t\t\tsquirtorus --root\t\t\t    \\n\\\n"}) {
    // The third entry gains a continuation: the defaults end "squirtorus" with a bare `\n`, but in
    // the made file it is followed by Mirupon, so it must end `\n\` and keep the list going.
    EXPECT_NE(made.find(entry, list), std::string::npos) << entry << " is missing:\n" << made;
  }
  EXPECT_LT(made.find("squirtorus"), made.find("\"Mirupon\" /opt/m/ミルポン.scr --root"));
  // The commented "! *programs:" line in the defaults must not be taken for the list.
  EXPECT_EQ(made.find("not this one"), std::string::npos);
  // The other settings stay the daemon's: they are not copied.
  EXPECT_EQ(made.find("mode"), std::string::npos);
  EXPECT_EQ(made.find("pointerHysteresis"), std::string::npos);
  EXPECT_EQ(made.find('*'), std::string::npos);

  // The file made by the first run now exists, so the second run must recognise its entry and
  // change no byte.
  ASSERT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message, {home / "app-defaults"}), 0);
  EXPECT_EQ(read(home / ".xscreensaver"), made) << "a second run changed the file";
}

// Defaults are converted and then given the entry: inline lists, the "XScreenSaver.programs :"
// form with a space before the colon, an empty list, no list, and empty input all must end with a
// Mirupon entry.
TEST(XScreenSaverFile, DefaultsInOtherShapesGiveAListEndingWithMirupon) {
  struct Case {
    const char* defaults;
    const char* listed;  // a program of the defaults that must stay listed
  };
  const Case cases[] = {
      {"*programs: maze --root\n", "maze"},
      {"XScreenSaver.programs :\\\n  maze --root \\n\\\n  qix --root\n", "qix"},
      {"*programs:\n*mode: one\n", nullptr},
      {"*mode: one\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::string made = with_module_entry(file_from_defaults(c.defaults), "mirupon --root");
    EXPECT_TRUE(lists_module(made, "")) << c.defaults << "\n→\n" << made;
    if (c.listed) {
      EXPECT_TRUE(lists_module(made, c.listed)) << made;
      // A program from the defaults must come before Mirupon, matching the rule that the new entry
      // goes after the last one.
      EXPECT_LT(made.find(c.listed), made.find("mirupon --root")) << made;
    }
    EXPECT_EQ(made.find("mode"), std::string::npos) << made;
  }
}

// Both home and defaults are absent. The return value is 1, the message gives the package install
// command, and no file is created.
TEST(XScreenSaverFile, WithoutAFileOrTheDaemonsDefaultsItSaysWhatToDoAndMakesNone) {
  TempFolder home;
  std::string message;
  EXPECT_EQ(install_xscreensaver(home.path(), "/opt/m/ミルポン.scr", message, {home / "absent"}), 1);
  EXPECT_NE(message.find("apt-get install xscreensaver"), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(home / ".xscreensaver"));
}

}  // namespace
}  // namespace mirupon::saver
