// Moving a file on file systems that lack what the move prefers: renaming
// without replacing (older kernels, some network shares) and hard links
// (FAT, exFAT). This program replaces the C library's renameat2 and link with
// versions that fail as such a file system does, while `supported` says so.
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_folder.h"

namespace {
struct Supported {
  bool rename_noreplace = true;
  bool hard_links = true;
};
Supported supported;
}  // namespace

extern "C" int renameat2(int old_folder, const char* old_path, int new_folder, const char* new_path,
                         unsigned int flags) noexcept {
  if (!supported.rename_noreplace) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_renameat2, old_folder, old_path, new_folder, new_path, flags));
}

extern "C" int link(const char* from, const char* to) noexcept {
  if (!supported.hard_links) {
    errno = EPERM;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

namespace mirupon {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

TEST(MoveWithoutReplace, WorksWhateverTheFileSystemLacks) {
  const struct {
    const char* name;
    Supported support;
  } cases[] = {
      {"everything", {true, true}},
      {"no hard links", {true, false}},
      {"no rename flag", {false, true}},
      {"neither", {false, false}},
  };
  for (const auto& c : cases) {
    supported = c.support;
    TempFolder temp;
    write_bytes(temp / "Speak.txt", "old");
    const Status moved = files::move_without_replace(temp / "Speak.txt", temp / "Speak1.txt");
    EXPECT_TRUE(moved) << c.name << ": " << (moved ? "" : moved.error().message);
    EXPECT_FALSE(files::file_exists(temp / "Speak.txt")) << c.name;
    EXPECT_EQ(read_bytes(temp / "Speak1.txt"), "old") << c.name;

    // An existing file of the new name is never replaced, and both stay.
    write_bytes(temp / "Speak.txt", "older");
    EXPECT_FALSE(files::move_without_replace(temp / "Speak.txt", temp / "Speak1.txt")) << c.name;
    EXPECT_EQ(read_bytes(temp / "Speak.txt"), "older") << c.name;
    EXPECT_EQ(read_bytes(temp / "Speak1.txt"), "old") << c.name;
  }
  supported = {};
}

}  // namespace
}  // namespace mirupon
