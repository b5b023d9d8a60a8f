/*
 * Exercises the file helpers, each test in its own TempFolder. It covers existence checks that
 * tell files from folders, nested folder creation, moves that never replace, and reads. A read
 * returns an outer error/success, with an inner empty value when no regular file is there. It also
 * covers replace_file and replace_user_file, which must keep permissions, follow links, clean
 * stale temporary files and leave old content when they fail. Failures carry a Japanese message
 * that names the path and a reason.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace mirupon {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

TEST(Files, ExistenceTellsFilesFromFolders) {
  TempFolder temp;
  write_bytes(temp / "a.txt", "x");
  EXPECT_TRUE(files::file_exists(temp / "a.txt"));
  EXPECT_FALSE(files::folder_exists(temp / "a.txt"));
  EXPECT_TRUE(files::folder_exists(temp.path().string()));
  EXPECT_FALSE(files::file_exists(temp.path().string()));
  EXPECT_FALSE(files::file_exists(temp / "missing"));
}

TEST(Files, CreatesEveryMissingParent) {
  TempFolder temp;
  const std::string deep = temp / "a/b/c";
  ASSERT_TRUE(files::create_folders(deep));
  EXPECT_TRUE(files::folder_exists(deep));
  EXPECT_TRUE(files::create_folders(deep));  // already there
  write_bytes(temp / "file", "x");
  // A regular file in the way cannot become a folder, so creating a folder below it must fail.
  EXPECT_FALSE(files::create_folders(temp / "file/sub"));
}

TEST(Files, MoveNeverReplaces) {
  TempFolder temp;
  write_bytes(temp / "Speak.txt", "old");
  ASSERT_TRUE(files::move_without_replace(temp / "Speak.txt", temp / "Speak1.txt"));
  EXPECT_FALSE(files::file_exists(temp / "Speak.txt"));
  EXPECT_EQ(read_bytes(temp / "Speak1.txt"), "old");

  write_bytes(temp / "Speak.txt", "older");
  // The name is already taken, so the move fails and both files keep their bytes.
  EXPECT_FALSE(files::move_without_replace(temp / "Speak.txt", temp / "Speak1.txt"));
  EXPECT_EQ(read_bytes(temp / "Speak.txt"), "older");
  EXPECT_EQ(read_bytes(temp / "Speak1.txt"), "old");
}

TEST(Files, ReadsWholeOrCappedAndTellsMissingFromUnreadable) {
  TempFolder temp;
  write_bytes(temp / "f", std::string(100000, 'z'));
  auto whole = files::read_file(temp / "f");
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ((*whole)->size(), 100000u);
  // A cap of 408 on the 100000-byte file yields exactly 408 bytes.
  auto capped = files::read_file(temp / "f", 408);
  ASSERT_TRUE(capped && *capped);
  EXPECT_EQ((*capped)->size(), 408u);

  // Missing is not an error: the outer result succeeds and the inner value is empty.
  auto missing = files::read_file(temp / "none");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // No regular file holds no data: a folder, a named pipe (at once, without
  // waiting for a writer) or a device in a file's place counts as missing.
  ASSERT_EQ(::mkfifo((temp / "Speak1.txt").c_str(), 0600), 0);
  // Covers the temp folder itself, the fifo just made, and /dev/zero, which would otherwise yield
  // bytes without end.
  for (const std::string& path : {temp.path().string(), temp / "Speak1.txt", std::string("/dev/zero")}) {
    auto other = files::read_file(path);
    ASSERT_TRUE(other) << path;
    EXPECT_FALSE(*other) << path;
  }

  // A file that is there but may not be read is an error, not missing.
  write_bytes(temp / "locked", "x");
  ::chmod((temp / "locked").c_str(), 0);
  // Root ignores the permission bits, so the unreadable case only holds for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(files::read_file(temp / "locked"));
  }
}

TEST(Files, AFileThatMustBeReadWholeIsRefusedWhenTooLarge) {
  TempFolder temp;
  write_bytes(temp / "Speak3.txt", std::string(1000, 'a'));
  // The limit is inclusive: 1000 bytes fit a limit of 1000, while 999 is refused with an error
  // naming both the path and the limit.
  auto fits = files::read_whole_file(temp / "Speak3.txt", 1000);
  ASSERT_TRUE(fits && *fits);
  EXPECT_EQ((*fits)->size(), 1000u);
  auto large = files::read_whole_file(temp / "Speak3.txt", 999);
  ASSERT_FALSE(large);
  EXPECT_NE(large.error().message.find(temp / "Speak3.txt"), std::string::npos);
  EXPECT_NE(large.error().message.find("999"), std::string::npos);
  // A missing file is reported the same way as with read_file, even with a limit.
  auto missing = files::read_whole_file(temp / "none", 10);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(Files, AWriteRemovesOnlyItsOwnStaleTemporaryFiles) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  struct Case {
    const char* name;
    bool old;
    bool locked;
    bool removed;
  };
  // Only files named after the target plus a dot and exactly six letters or digits count. A five-
  // or seven-character tail, a dash, or another base name are all left alone. Among those, only
  // old and unlocked ones are removed.
  const Case cases[] = {
      {"Settei.ini.aB3xY9", true, false, true},    // left by a killed writer
      {"Settei.ini.Zz0000", false, false, false},  // a writer may be at work on it
      {"Settei.ini.Qq1111", true, true, false},    // held by a live writer
      {"Settei.ini.aB3xY", true, false, false},    // not our pattern
      {"Settei.ini.aB3xY9z", true, false, false}, {"Settei.ini.aB3-Y9", true, false, false},
      {"Other.ini.aB3xY9", true, false, false},
  };
  std::vector<int> held;
  for (const Case& c : cases) {
    write_bytes(temp / c.name, "x");
    if (c.old) {
      // Access and modification times go back to 1,000,000,000 seconds after the epoch. Files
      // without this keep the current time and look recent.
      const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (temp / c.name).c_str(), times, 0), 0);
    }
    if (c.locked) {
      const int fd = ::open((temp / c.name).c_str(), O_RDONLY | O_CLOEXEC);
      // The exclusive flock stays held through the open descriptor until the end of the test.
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      held.push_back(fd);
    }
  }
  // The cleanup happens as part of this write; nothing else in the test removes files.
  ASSERT_TRUE(files::replace_file(path, "[Speak]\r\n"));
  for (const Case& c : cases) EXPECT_EQ(!files::file_exists(temp / c.name), c.removed) << c.name;
  for (int fd : held) ::close(fd);
}

TEST(Files, NewFilesFollowTheUmask) {
  TempFolder temp;
  // With 077 masked, no group or other bits can survive, so the new file ends at 0600. The old
  // mask is restored at once so later tests keep theirs.
  const mode_t old = ::umask(077);
  const Status written = files::replace_file(temp / "Settei.ini", "x");
  ::umask(old);
  ASSERT_TRUE(written);
  struct stat info {};
  ASSERT_EQ(::stat((temp / "Settei.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Files, ReplaceWritesTheWholeContentAndKeepsPermissions) {
  TempFolder temp;
  const std::string path = temp / "record1.dat";
  ASSERT_TRUE(files::replace_file(path, "first", 0600));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No mode is given here, yet 0600 must survive: the existing file's permissions carry over to
  // the replacement.
  ASSERT_TRUE(files::replace_file(path, "second, longer"));
  EXPECT_EQ(read_bytes(path), "second, longer");
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  int entries = 0;
  // Only record1.dat may remain in the folder.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, AFailedReplaceLeavesTheOldContentAndNamesTheFile) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  write_bytes(path, "[Speak]\r\nUse=1\r\n");
  // A file-size limit makes the write fail half way, even for root.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the test
  // process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // The cap is 8 bytes against 100 bytes of content, so the write stops part way.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status status = files::replace_file(path, std::string(100, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(status);
  // The message starts with the full path.
  EXPECT_NE(status.error().message.find(path + " に書き込めません"), std::string::npos);
  EXPECT_EQ(read_bytes(path), "[Speak]\r\nUse=1\r\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(temp.path())) ++entries;
  EXPECT_EQ(entries, 1);  // the temporary file is gone
}

TEST(Files, WritingUnderAFileFails) {
  TempFolder temp;
  write_bytes(temp / "blocker", "x");
  // The parent is a regular file, so nothing can be created below it. The message names the path
  // under the blocker.
  Status status = files::replace_file(temp / "blocker/Settei.ini", "x");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find("blocker/Settei.ini に書き込めません"), std::string::npos);
}

TEST(Files, ReplacingAFolderFails) {
  TempFolder temp;
  std::filesystem::create_directory(temp / "dir");
  // A folder in the target's place is refused, with a reason saying that it is a folder.
  Status status = files::replace_file(temp / "dir", "x");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find("に書き込めません"), std::string::npos);
  EXPECT_NE(status.error().message.find("(フォルダです)"), std::string::npos) << status.error().message;
}

TEST(Files, AUserFileIsWrittenThroughItsLinksAndTheLinksStay) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "data");
  std::filesystem::create_directories(temp / "kept");
  write_bytes(temp / "kept/Settei.ini", "old");
  ::chmod((temp / "kept/Settei.ini").c_str(), 0640);
  // A relative link to a relative link.
  std::filesystem::create_symlink("../kept/Settei.ini", temp / "data/middle.ini");
  std::filesystem::create_symlink("middle.ini", temp / "data/Settei.ini");
  // The chain data/Settei.ini to middle.ini to ../kept/Settei.ini resolves each link against its
  // own folder. The final file is written, and mode 0640 and both links survive.
  ASSERT_TRUE(files::replace_user_file(temp / "data/Settei.ini", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "data/Settei.ini"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "data/middle.ini"));
  EXPECT_EQ(read_bytes(temp / "kept/Settei.ini"), "new");
  struct stat info {};
  ASSERT_EQ(::stat((temp / "kept/Settei.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // A link to a file not yet there makes the file.
  std::filesystem::create_symlink("../kept/Data.dat", temp / "data/Data.dat");
  // A dangling link gets its target created at the place it points to.
  ASSERT_TRUE(files::replace_user_file(temp / "data/Data.dat", "x"));
  EXPECT_EQ(read_bytes(temp / "kept/Data.dat"), "x");
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "data/Data.dat"));
  // Links in a circle are refused, in words.
  std::filesystem::create_symlink("b", temp / "data/a");
  std::filesystem::create_symlink("a", temp / "data/b");
  // a and b point at each other; resolving must stop with an error instead of looping.
  Status circle = files::replace_user_file(temp / "data/a", "x");
  ASSERT_FALSE(circle);
  EXPECT_NE(circle.error().message.find("循環"), std::string::npos) << circle.error().message;
}

TEST(Files, AReadOnlyUserFileIsRefusedAndKept) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  write_bytes(path, "[Speak]\r\nUse=1\r\n");
  ::chmod(path.c_str(), 0444);
  Status status = files::replace_user_file(path, "changed");
  ASSERT_FALSE(status);
  // Mode 0444 is refused even though the owner could still replace the file by renaming over it.
  EXPECT_EQ(status.error().message, path + " に書き込めません (読み取り専用のファイルです)");
  EXPECT_EQ(read_bytes(path), "[Speak]\r\nUse=1\r\n");
  // The same through a link.
  std::filesystem::create_symlink(path, temp / "link.ini");
  // Following a link reaches the same read-only file and is refused too.
  EXPECT_FALSE(files::replace_user_file(temp / "link.ini", "changed"));
  EXPECT_EQ(read_bytes(path), "[Speak]\r\nUse=1\r\n");
  // Made writable again, it is replaced.
  ::chmod(path.c_str(), 0644);
  EXPECT_TRUE(files::replace_user_file(path, "changed"));
}

TEST(Files, ReasonsAreGivenInJapanese) {
  // Bytes from 'A' to 'z' also cover a few punctuation marks, so the check rejects any ASCII
  // letter. Japanese text is encoded as UTF-8 bytes, which all lie above this range.
  for (int code : {EACCES, ENOENT, ENOSPC, EROFS, EISDIR, EDQUOT}) {
    const std::string reason = files::reason_of(code);
    EXPECT_EQ(std::count_if(reason.begin(), reason.end(), [](char c) { return c >= 'A' && c <= 'z'; }), 0) << reason;
  }
  EXPECT_EQ(files::reason_of(EACCES), "アクセスが許可されていません");
  // An unknown code falls back to a generic reason that carries the number.
  EXPECT_EQ(files::reason_of(9999), "システムのエラー 9999");
}

}  // namespace
}  // namespace mirupon
