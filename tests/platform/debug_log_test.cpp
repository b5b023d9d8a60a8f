#include "platform/debug_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_folder.h"

namespace mirupon::render {
namespace {

TEST(DebugLog, GoesToTheStateFolderWhenTheProgramFolderIsNotWritable) {
  mirupon::testing::TempFolder temp;
  const char* old_home = std::getenv("HOME");
  const std::string home_before = old_home ? old_home : "";
  const std::string writable = temp.path().string() + "/";
  EXPECT_EQ(writable_log_folder(writable), writable);

  // A folder that does not exist stands for one the person may not write
  // (the tests may run as root, for whom every folder is writable).
  const std::string missing = temp / "usr/lib/mirupon/";
  setenv("XDG_STATE_HOME", (temp / "state").c_str(), 1);
  EXPECT_EQ(writable_log_folder(missing), temp / "state/mirupon/");
  unsetenv("XDG_STATE_HOME");
  setenv("HOME", (temp / "home").c_str(), 1);
  EXPECT_EQ(writable_log_folder(missing), temp / "home/.local/state/mirupon/");
  // A relative XDG_STATE_HOME is ignored, as the base directory rules say.
  setenv("XDG_STATE_HOME", "state", 1);
  EXPECT_EQ(writable_log_folder(missing), temp / "home/.local/state/mirupon/");
  unsetenv("XDG_STATE_HOME");
  if (old_home) setenv("HOME", home_before.c_str(), 1);
}

}  // namespace
}  // namespace mirupon::render
