// The installation without its window: what lands where, what replaces
// what, and which failures count.
#include "setup/installer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/setup/distribution.h"
#include "tests/support/temp_folder.h"

namespace {

using mirupon::setup::install;
using mirupon::testing::files_below;
using mirupon::testing::installed_layout;
using mirupon::testing::installed_names;
using mirupon::testing::read_bytes;
using mirupon::testing::TempFolder;

// Each test gets a fresh TempFolder holding a "v1" distribution. `system()` is the target folder
// below `home()`, so `files_below(home())` sees everything the installer wrote. The distribution
// path is passed with a trailing slash.
class Installing : public ::testing::Test {
 protected:
  void SetUp() override { mirupon::testing::write_distribution(dist(), "v1"); }

  std::string dist() const { return temp_ / "dist"; }
  std::string home() const { return temp_ / "home"; }
  std::string system() const { return home() + "/Windows/System32"; }
  mirupon::setup::Installation run() { return install(dist() + "/", system()); }

  TempFolder temp_;
};

// Masks the mode to its permission bits. A failed stat is reported, and the zeroed struct then
// gives 0.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST_F(Installing, LaysOutExactlyTheInstalledFilesWithTheirContent) {
  const auto installation = run();
  ASSERT_TRUE(installation.saver.ok()) << installation.saver.error().message;
  EXPECT_TRUE(installation.missed.empty());
  // An exact set match: any extra file under home fails here, such as a temporary copy or the
  // MiruponSetUp program written into the distribution.
  EXPECT_EQ(files_below(home()), [] {
    std::set<std::string> expected;
    for (const auto& name : installed_names()) expected.insert("Windows/System32/" + name);
    return expected;
  }()) << "nothing else, no temporary file, not the installer";
  for (const auto& [installed, source] : installed_layout()) {
    // Each file's content names its own source, for example MiruponData/ReadMe.txt must hold
    // "ReadMe.txt v1". This proves each destination got the right file.
    EXPECT_EQ(read_bytes(system() + "/" + installed), source + " v1") << installed;
  }
  EXPECT_EQ(mode_of(system() + "/ミルポン.scr"), 0755u) << "the saver stays runnable";
  // The licence text must carry no execute bit, while the saver keeps the 0755 given in the
  // distribution.
  EXPECT_EQ(mode_of(system() + "/AqLicense.txt") & 0111, 0u);
}

TEST_F(Installing, ASecondInstallReplacesEveryFileEvenReadOnlyOnes) {
  ASSERT_TRUE(run().saver.ok());
  // Read-only copies from the first install must still be overwritten by the v2 distribution.
  std::filesystem::permissions(system() + "/ミルポン.scr", std::filesystem::perms(0444));
  std::filesystem::permissions(system() + "/MiruponData/ReadMe.txt", std::filesystem::perms(0400));
  mirupon::testing::write_distribution(dist(), "v2");

  ASSERT_TRUE(run().saver.ok());
  for (const auto& [installed, source] : installed_layout()) {
    EXPECT_EQ(read_bytes(system() + "/" + installed), source + " v2") << installed;
  }
  EXPECT_EQ(mode_of(system() + "/ミルポン.scr"), 0755u);
  // The same file count as the layout means the replacement left nothing extra behind.
  EXPECT_EQ(files_below(home()).size(), installed_layout().size());
}

// Only the program's own copies (the saver and its dialogs) decide; every
// other missing piece is passed over, and everything present is still copied.
TEST_F(Installing, OnlyTheProgramDecides) {
  struct Case {
    std::string missing;  // in the distribution
    bool installed;
  };
  // Only the dialogs library and the saver make the install fail. Every other piece removed from
  // the distribution is noted in `missed` and skipped.
  for (const Case& c :
       {Case{"ReadMe.txt", true}, Case{"AquesTalkDa.dll", true}, Case{"libmirupon-dialogs.so", false},
        Case{"nitech_jp_atr503_m001.htsvoice", true}, Case{"MiruponData", true}, Case{"ミルポン.scr", false}}) {
    SCOPED_TRACE(c.missing);
    // Both home and distribution are rebuilt each round, so files from the previous case cannot
    // satisfy this one.
    std::filesystem::remove_all(home());
    mirupon::testing::write_distribution(dist(), "v1");
    std::filesystem::remove_all(dist() + "/" + c.missing);

    const auto installation = run();
    EXPECT_EQ(installation.saver.ok(), c.installed);
    if (c.installed) {
      EXPECT_FALSE(installation.missed.empty()) << "the missing piece is noted";
    }
    for (const auto& [installed, source] : installed_layout()) {
      // The installed file is expected missing when its source is the removed path or lies below
      // it. With "MiruponData" removed, the three Haikei images go, but MiruponData/ReadMe.txt,
      // whose source is "ReadMe.txt", is still installed.
      const bool gone = source == c.missing || source.rfind(c.missing + "/", 0) == 0;
      EXPECT_EQ(std::filesystem::exists(system() + "/" + installed), !gone) << installed;
    }
    // The data folder exists in every case, since the ReadMe and the PDF are copied into it even
    // when the images are missing.
    EXPECT_TRUE(std::filesystem::is_directory(system() + "/MiruponData"));
  }
}

TEST_F(Installing, ASystemFolderThatCannotBeMadeFails) {
  // Permissions do not stop root: a file where a folder must be does.
  mirupon::testing::write_bytes(home() + "/Windows", "a file");
  const auto installation = run();
  EXPECT_FALSE(installation.saver.ok());
  // Nothing besides the blocking file appears, so a failed folder creation writes nothing else.
  EXPECT_EQ(files_below(home()), std::set<std::string>{"Windows"});
}

TEST_F(Installing, AFailedSaverCopyLeavesTheOldSaverWholeAndNoLeftovers) {
  ASSERT_TRUE(run().saver.ok());
  // A saver too large to be written: the copy fails part-way.
  mirupon::testing::write_bytes(dist() + "/ミルポン.scr", std::string(256 * 1024, 'x'));
  // A 64 KiB file size limit makes writing the 256 KiB saver fail part-way. SIGXFSZ is ignored so
  // the over-limit write returns an error instead of ending the test process.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto installation = run();
  // Both limit and handler are restored right after the install, before any assertion can return
  // early and leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(installation.saver.ok());
  // The first install's saver must still be whole, so the new copy must not have been written over
  // it directly.
  EXPECT_EQ(read_bytes(system() + "/ミルポン.scr"), "ミルポン.scr v1");
  EXPECT_EQ(files_below(home()).size(), installed_layout().size()) << "no temporary file stays behind";
}

TEST(CopyPlan, PutsTheVoiceAfterTheLibraryAndTheSaverLast) {
  const auto plan = mirupon::setup::copy_plan("/d/", "/s");
  // One step for each entry of installed_layout. The order is images, then ReadMe and PDF, then
  // library, voice, dialogs, licence, idle program, autostart file, and the saver last.
  ASSERT_EQ(plan.size(), 12u);
  const std::vector<std::string> destinations = [&] {
    std::vector<std::string> d;
    for (const auto& step : plan) d.push_back(step.destination);
    return d;
  }();
  EXPECT_EQ(destinations, (std::vector<std::string>{
                              "/s/MiruponData/Haikei0.jpg", "/s/MiruponData/Haikei1.jpg", "/s/MiruponData/Haikei2.jpg",
                              "/s/MiruponData/ReadMe.txt", "/s/MiruponData/音声記号列仕様.pdf", "/s/AquesTalkDa.dll",
                              "/s/nitech_jp_atr503_m001.htsvoice", "/s/libmirupon-dialogs.so", "/s/AqLicense.txt",
                              "/s/mirupon-idle", "/s/mirupon-idle-autostart.desktop", "/s/ミルポン.scr"}));
  // Destination and source differ here: the ReadMe is taken from the distribution's top level but
  // lands in MiruponData.
  EXPECT_EQ(plan[3].source, "/d/ReadMe.txt");
  EXPECT_EQ(plan[0].source, "/d/MiruponData/Haikei0.jpg");
}

}  // namespace
