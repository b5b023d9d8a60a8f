/*
 * Checks how folder paths are built. The data folder is the Windows directory with its last
 * component dropped, followed by a fixed two-level subfolder and a trailing delimiter. The Windows
 * directory itself follows a test-set data home, and the program folder is where the running test
 * executable lives.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace mirupon {
namespace {

struct DataFolderCase {
  const char* windows_directory;
  char delimiter;
  const char* data_folder;
};

// "D:\OS\WINDOWS" drops WINDOWS and keeps "D:\OS\". A bare "C:" has no delimiter, so the subfolder
// follows the colon directly.
TEST(DataFolder, IsTheFolderAboveTheWindowsDirectory) {
  const DataFolderCase cases[] = {
      {"C:\\WINDOWS", '\\', "C:\\Zelvanta\\MiruponData\\"},
      {"D:\\OS\\WINDOWS", '\\', "D:\\OS\\Zelvanta\\MiruponData\\"},
      {"C:\\", '\\', "C:\\Zelvanta\\MiruponData\\"},
      {"C:", '\\', "C:Zelvanta\\MiruponData\\"},
      {"/home/u/.local/share/Windows", '/', "/home/u/.local/share/Zelvanta/MiruponData/"},
      {"/Windows", '/', "/Zelvanta/MiruponData/"},
      // A colon is an ordinary character in a Linux path.
      {"/srv/a:b/Windows", '/', "/srv/a:b/Zelvanta/MiruponData/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(folders::data_folder_for(c.windows_directory, c.delimiter), c.data_folder) << c.windows_directory;
  }
}

TEST(DataFolder, FollowsTheDataHome) {
  testing::TempFolder temp;
  // The home given ends in a slash, yet the results contain no doubled delimiter.
  testing::ScopedDataHome home(temp.path().string() + "/");
  EXPECT_EQ(folders::windows_directory(), temp.path().string() + "/Windows");
  EXPECT_EQ(folders::system_folder(), temp.path().string() + "/Windows/System32");
  EXPECT_EQ(folders::data_folder(), temp.path().string() + "/Zelvanta/MiruponData/");
}

TEST(DataFolder, IgnoresARelativeDataHome) {
  // A relative home is ignored, so the result is still an absolute path.
  testing::ScopedDataHome home("relative/path");
  EXPECT_EQ(folders::windows_directory().front(), '/');
}

TEST(ProgramFolder, IsTheTestExecutablesFolderWithADelimiter) {
  const std::string folder = folders::program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // The test executable's own file must sit in that folder.
  EXPECT_TRUE(std::filesystem::exists(folder + "platform_tests"));
}

}  // namespace
}  // namespace mirupon
