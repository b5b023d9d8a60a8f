// mirupon-idle's command line as a person meets it: a missing value, no
// home, a desktop without XDG autostart, and an install path holding a "%"
// that the desktops' own readers must accept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/session_user.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using mirupon::testing::ChildProcess;
using mirupon::testing::read_bytes;
using mirupon::testing::TempFolder;

// status stays -1 when the child has not exited within 10 s; said is what the child wrote to
// said.txt.
struct Outcome {
  int status = -1;
  std::string said;
};

Outcome run(const TempFolder& folder, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // Removed first so a run that writes nothing cannot be judged by an earlier run's output.
  std::filesystem::remove(folder / "said.txt");
  ChildProcess child(argv, env, folder / "said.txt");
  Outcome result;
  result.status = child.wait_for_exit(10s).value_or(-1);
  result.said = read_bytes(folder / "said.txt");
  return result;
}

TEST(IdleCommandLine, AnOptionWithoutItsValueSaysWhatIsMissing) {
  TempFolder folder;
  // Each option given as the last argument must exit with 2 and name the option in its message; a
  // non-numeric value must be quoted back.
  for (const char* option : {"--after", "--saver"}) {
    const Outcome r = run(folder, {MIRUPON_IDLE_PATH, option}, {});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_NE(r.said.find(std::string(option) + " の後に"), std::string::npos) << r.said;
  }
  const Outcome bad = run(folder, {MIRUPON_IDLE_PATH, "--after", "soon"}, {});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.said.find("'soon'"), std::string::npos) << bad.said;
}

TEST(IdleCommandLine, WithoutAHomeEnableRefusesAndWritesNothing) {
  TempFolder folder;
  // Where an empty home would put the entry; the state is recorded beforehand so the check is that
  // the run changed nothing there, whatever the machine already had.
  const bool there_before = std::filesystem::exists("/.config/autostart/mirupon-idle.desktop");
  const Outcome r = run(folder, {MIRUPON_IDLE_PATH, "--enable"}, {"HOME", "XDG_CONFIG_HOME"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.said.find("HOME"), std::string::npos) << r.said;
  EXPECT_EQ(std::filesystem::exists("/.config/autostart/mirupon-idle.desktop"), there_before);
  // Disabling without a home fails the same way.
  EXPECT_EQ(run(folder, {MIRUPON_IDLE_PATH, "--disable"}, {"HOME", "XDG_CONFIG_HOME"}).status, 1);
}

TEST(IdleCommandLine, OnSwayEnableNamesTheLineToAdd) {
  TempFolder folder;
  const Outcome r =
      run(folder, {MIRUPON_IDLE_PATH, "--enable", "--after", "300"},
          {"XDG_CONFIG_HOME=" + folder.path().string(), "SWAYSOCK=/run/sway-ipc.sock", "XDG_CURRENT_DESKTOP=sway"});
  EXPECT_EQ(r.status, 0) << r.said;
  EXPECT_NE(r.said.find("~/.config/sway/config"), std::string::npos) << r.said;
  EXPECT_NE(r.said.find("exec " + std::string(MIRUPON_IDLE_PATH) + " --after 300"), std::string::npos) << r.said;
  // The entry is written all the same, for a desktop that reads it later.
  EXPECT_TRUE(std::filesystem::exists(folder / "autostart/mirupon-idle.desktop"));
}

TEST(IdleCommandLine, AnInstallPathWithAPercentSignGivesAnEntryTheDesktopsAccept) {
  TempFolder folder;
  // A '%' in the directory name must come out as "%%" in the entry's Exec line, since desktop
  // entries treat a single '%' as a field code.
  const std::filesystem::path program = folder.path() / "100% sure" / "bin";
  std::filesystem::create_directories(program);
  const std::filesystem::path built = std::filesystem::path(MIRUPON_IDLE_PATH).parent_path();
  // The program is copied with its desktop file beside it so it runs from the percent path.
  for (const char* name : {"mirupon-idle", "mirupon-idle-autostart.desktop"}) {
    std::filesystem::copy_file(built / name, program / name);
  }
  const Outcome r = run(folder, {(program / "mirupon-idle").string(), "--enable"},
                        {"XDG_CONFIG_HOME=" + (folder / "config"), "SWAYSOCK", "XDG_CURRENT_DESKTOP=XFCE"});
  ASSERT_EQ(r.status, 0) << r.said;
  const std::string entry = folder / "config/autostart/mirupon-idle.desktop";
  EXPECT_NE(
      read_bytes(entry).find("Exec=env \"" + folder.path().string() + "/100%% sure/bin/mirupon-idle\" --after 600"),
      std::string::npos)
      << read_bytes(entry);
  // The validator is optional; the check is skipped when it is not installed.
  if (mirupon::testing::program_installed("desktop-file-validate")) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0);
  }
  // systemd's generator turns the entry into a unit that runs the program.
  const std::string generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
  if (std::filesystem::exists(generator)) {
    std::filesystem::create_directories(folder / "units");
    // The generator takes three output folders; XDG_CONFIG_DIRS points at a missing folder so only
    // this test's entry becomes a unit.
    ChildProcess generate({generator, folder / "units", folder / "units", folder / "units"},
                          {"XDG_CONFIG_HOME=" + (folder / "config"), "XDG_CONFIG_DIRS=" + (folder / "none")});
    EXPECT_EQ(generate.wait_for_exit(10s), 0);
    // systemd escapes the '-' in the program name as \x2d in the unit name.
    const std::string unit = read_bytes(folder / "units/app-mirupon\\x2didle@autostart.service");
    // The unit keeps "%%", since systemd also reads '%' as a specifier.
    EXPECT_NE(unit.find("/100%% sure/bin/mirupon-idle"), std::string::npos) << unit;
  }
}

}  // namespace
