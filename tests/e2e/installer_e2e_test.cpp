// The real installer on a headless X server, driven as a person would, and
// then the saver it installed, run from its installed place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/setup/distribution.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_suite.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using mirupon::testing::read_bytes;
using mirupon::testing::TempFolder;
namespace fs = std::filesystem;

const std::string kDist = MIRUPON_DIST_DIR;

using Child = mirupon::testing::ChildProcess;

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The windows a process shows, newest last.
std::vector<std::string> windows_of(pid_t pid) {
  std::vector<std::string> found;
  std::string list = run_output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\n', at);
    if (end > at) found.push_back(list.substr(at, end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return found;
}

bool wait_for_windows(pid_t pid, std::size_t count) {
  return mirupon::testing::eventually([&] { return windows_of(pid).size() >= count; }, 5s, 25ms);
}

// Where speech begins in SDL's disk-audio capture (48 kHz, 16-bit), or -1.
double first_speech(const std::string& raw_path) {
  const std::string bytes = read_bytes(raw_path);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample =
        static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    if (sample > 1500 || sample < -1500) return static_cast<double>(i / 2) / 48000.0;
  }
  return -1;
}

class InstalledMirupon : public mirupon::testing::XvfbSuite<"1024x768x24"> {
 protected:
  std::string system() const { return temp_ / "home/Windows/System32"; }
  std::string log() const { return temp_ / "output.txt"; }
  std::string carried() const { return temp_ / "carried"; }

  // Runs the real installer and presses "インストール", then OK on each
  // message. A stand-in xdg-open on PATH notes what it was asked to open.
  void install_with_the_installer() {
    const std::string bin = temp_ / "bin";
    fs::create_directories(bin);
    mirupon::testing::write_bytes(bin + "/xdg-open",
                                  "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + (temp_ / "opened.txt") + "'\n");
    fs::permissions(bin + "/xdg-open", fs::perms(0755));
    // The distribution as carried to another machine: a copy elsewhere.
    fs::copy(kDist, carried(), fs::copy_options::recursive);
    Child setup({carried() + "/MiruponSetUp"},
                {"XDG_DATA_HOME=" + (temp_ / "home"), "PATH=" + bin + ":" + std::getenv("PATH")}, log());
    ASSERT_TRUE(wait_for_windows(setup.pid(), 1)) << read_bytes(log());
    const std::string window = windows_of(setup.pid()).front();
    const std::string where = run_output("xdotool getwindowgeometry --shell " + window);
    int x = -1, y = -1;
    ASSERT_EQ(std::sscanf(where.substr(where.find("X=")).c_str(), "X=%d\nY=%d", &x, &y), 2) << where;
    EXPECT_EQ(x, (1024 - 385) / 2) << "centred";
    ASSERT_EQ(std::system(
                  ("xdotool mousemove " + std::to_string(x + 88) + " " + std::to_string(y + 128) + " click 1").c_str()),
              0);

    // Each message box is a second window of the installer: OK it.
    for (int i = 0; i < 200 && !setup.wait_for_exit(50ms); ++i) {
      if (windows_of(setup.pid()).size() >= 2) {
        // The box may have gone by the time the key arrives: that is fine.
        [[maybe_unused]] const int pressed = std::system("xdotool key Return >/dev/null 2>&1");
        std::this_thread::sleep_for(200ms);
      }
    }
    ASSERT_EQ(setup.wait_for_exit(3s), 0) << read_bytes(log());
  }

  TempFolder temp_;
};

TEST_F(InstalledMirupon, TheInstallerCopiesTheDistributionAndOpensTheManual) {
  install_with_the_installer();
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(temp_ / "home")) {
    if (!entry.is_directory()) found.insert(fs::relative(entry.path(), system()).string());
  }
  EXPECT_EQ(found, mirupon::testing::installed_names());
  for (const auto& [name, source] : mirupon::testing::installed_layout()) {
    EXPECT_TRUE(read_bytes(system() + "/" + name) == read_bytes(kDist + "/" + source)) << name;
  }
  EXPECT_EQ(read_bytes(temp_ / "opened.txt"), carried() + "/ReadMe.txt\n");
  EXPECT_EQ(fs::status(system() + "/ミルポン.scr").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(InstalledMirupon, TheInstalledSaverShowsItsPicturesAndSpeaksWithItsOwnLibraryAndVoice) {
  install_with_the_installer();
  const std::string audio = temp_ / "audio.raw";
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + (temp_ / "home"), "SDL_AUDIODRIVER=disk",
                                        "SDL_DISKAUDIOFILE=" + audio};
  {
    Child saver({system() + "/ミルポン.scr", "/s"}, env, log());
    ASSERT_TRUE(wait_for_windows(saver.pid(), 1));
    // The library loaded is the installed one, beside the installed saver.
    const std::string maps = read_bytes("/proc/" + std::to_string(saver.pid()) + "/maps");
    EXPECT_NE(maps.find(system() + "/AquesTalkDa.dll"), std::string::npos);
    EXPECT_EQ(maps.find(carried() + "/AquesTalkDa.dll"), std::string::npos);
    EXPECT_EQ(maps.find(kDist + "/AquesTalkDa.dll"), std::string::npos);
    // The built-in settings show the installed sample pictures: many colours.
    std::this_thread::sleep_for(1500ms);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), 0, 0, 1024, 768, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    std::set<unsigned long> colours;
    for (int y = 0; y < 768; y += 16) {
      for (int x = 0; x < 1024; x += 16) colours.insert(XGetPixel(shot, x, y) & 0xFFFFFF);
    }
    XDestroyImage(shot);
    XCloseDisplay(display);
    EXPECT_GT(colours.size(), 100u) << "a picture, not a plain colour";
    mirupon::testing::eventually([&] { return first_speech(audio) >= 0; }, 10s, 100ms);
    EXPECT_GT(first_speech(audio), 0.0) << "the first message was heard";
    kill(saver.pid(), SIGTERM);
    saver.wait_for_exit(5s);
  }

  // The voice it speaks with is the installed one: spoil it, and the
  // library names that very file when it cannot load it.
  mirupon::testing::write_bytes(system() + "/nitech_jp_atr503_m001.htsvoice", "not a voice");
  fs::remove(log());
  Child spoiled({system() + "/ミルポン.scr", "/s"}, env, log());
  ASSERT_TRUE(wait_for_windows(spoiled.pid(), 1));
  std::this_thread::sleep_for(500ms);
  EXPECT_NE(read_bytes(log()).find(system() + "/nitech_jp_atr503_m001.htsvoice"), std::string::npos)
      << read_bytes(log());
}

}  // namespace
