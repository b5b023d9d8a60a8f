/*
 * Tests how the folder for Xlib's compose cache is chosen and set up. compose_cache_folder maps a
 * ComposeCacheContext (the XCOMPOSECACHE value, the cache home, the home folder and two flags) to
 * a folder under the cache home, or to none. use_compose_cache makes that folder and names it in
 * XCOMPOSECACHE. The use tests run in a forked child, dropped to an ordinary user where needed,
 * with a controlled environment, and they report through the exit status.
 */
#include "platform/compose_cache.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace mirupon::platform {
namespace {

TEST(ComposeCache, TheFolderIsOursOnlyWhereXlibHasNoneOfItsOwn) {
  struct Case {
    ComposeCacheContext context;
    std::optional<std::string> folder;
  };
  // Fields are, in order: XCOMPOSECACHE, the cache home, the home folder, then the two flags. Any
  // true flag, or an XCOMPOSECACHE of its own, gives nullopt; without an absolute cache home the
  // folder falls back to home/.cache, and with no absolute home there is no folder.
  const Case cases[] = {
      {{nullptr, "/c", "/h", false, false}, "/c/mirupon/compose"},
      {{nullptr, nullptr, "/h", false, false}, "/h/.cache/mirupon/compose"},
      // A relative cache home is no cache home.
      {{nullptr, "c", "/h", false, false}, "/h/.cache/mirupon/compose"},
      {{"", nullptr, "/h", false, false}, "/h/.cache/mirupon/compose"},
      {{"/mine", "/c", "/h", false, false}, std::nullopt},
      {{nullptr, "/c", "/h", true, false}, std::nullopt},
      {{nullptr, "/c", "/h", false, true}, std::nullopt},
      {{nullptr, nullptr, nullptr, false, false}, std::nullopt},
      {{nullptr, nullptr, "relative", false, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Null fields print as "-", so the message shows which case failed.
    EXPECT_EQ(compose_cache_folder(c.context), c.folder)
        << (c.context.compose_cache ? c.context.compose_cache : "-") << " "
        << (c.context.cache_home ? c.context.cache_home : "-") << " " << (c.context.home ? c.context.home : "-");
  }
}

// Xlib keeps no copy for root, so the program's side is run as an ordinary
// user: as nobody, in a child, when the tests run as root. The child's exit
// status is 0 when `check` holds.
template <typename Check>
void run_as_user(const testing::TempFolder& temp, Check check) {
  const uid_t nobody = 65534;
  if (geteuid() == 0) {
    // The temp folder is handed to that user first, so the demoted child can create the cache
    // folder inside it.
    ASSERT_EQ(chown(temp.path().c_str(), nobody, nobody), 0);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is dropped before the user, because once setuid has dropped root the process can
    // no longer setgid; exit code 10 tells a failed drop apart from a failed check.
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(10);
    setenv("XDG_CACHE_HOME", (temp.path().string() + "/cache").c_str(), 1);
    setenv("HOME", temp.path().c_str(), 1);
    // Unset so that use_compose_cache starts with no XCOMPOSECACHE, while the cache and home
    // variables point into the temp folder.
    unsetenv("XCOMPOSECACHE");
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ComposeCache, UsingItMakesAPrivateFolderAndNamesIt) {
  testing::TempFolder temp;
  const std::string expected = temp.path().string() + "/cache/mirupon/compose";
  run_as_user(temp, [&] {
    // Expected: XCOMPOSECACHE names exactly cache/mirupon/compose under the temp folder, and that
    // folder has mode 0700.
    use_compose_cache();
    const char* named = std::getenv("XCOMPOSECACHE");
    struct stat info {};
    if (!named || named != expected || stat(named, &info) != 0 || (info.st_mode & 0777) != 0700) return false;
    // Asked again, the folder it made is still its own.
    unsetenv("XCOMPOSECACHE");
    // A second call finds the 0700 folder it made and accepts it, setting XCOMPOSECACHE again.
    use_compose_cache();
    return std::getenv("XCOMPOSECACHE") != nullptr;
  });
}

TEST(ComposeCache, AFolderOthersCanWriteIntoIsNotUsed) {
  testing::TempFolder temp;
  run_as_user(temp, [&] {
    const std::string folder = temp.path().string() + "/cache/mirupon/compose";
    // An existing folder opened to everyone (0777) must leave XCOMPOSECACHE unset rather than be
    // used or repaired.
    std::filesystem::create_directories(folder);
    chmod(folder.c_str(), 0777);
    use_compose_cache();
    return std::getenv("XCOMPOSECACHE") == nullptr;
  });
}

}  // namespace
}  // namespace mirupon::platform
