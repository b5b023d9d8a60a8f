// The saver as XScreenSaver's display module under a headless X server:
// drawing into a window it is given, following its size, ending with it or
// on SIGTERM, and run by the real XScreenSaver daemon.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/session_user.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_suite.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mirupon::testing::TempFolder;

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

using Process = mirupon::testing::ChildProcess;

struct Rect {
  int x, y, width, height;
};

// How many different colours a grid over the rectangle of `window` shows,
// and how many of its points have the given colour (within a tolerance).
struct Look {
  long colours = 0;
  long matching = 0;
};

Look look_at(Display* display, Window window, Rect rect, std::uint32_t rgb = 0xFFFFFFFF) {
  Look look;
  XImage* shot = XGetImage(display, window, rect.x, rect.y, static_cast<unsigned>(rect.width),
                           static_cast<unsigned>(rect.height), AllPlanes, ZPixmap);
  if (!shot) return look;
  std::vector<unsigned long> seen;
  for (int y = 0; y < rect.height; y += 3) {
    for (int x = 0; x < rect.width; x += 3) {
      const unsigned long pixel = XGetPixel(shot, x, y) & 0xFFFFFF;
      seen.push_back(pixel);
      auto near = [&](int shift) {
        return std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF)) < 40;
      };
      if (rgb != 0xFFFFFFFF && near(16) && near(8) && near(0)) ++look.matching;
    }
  }
  XDestroyImage(shot);
  std::sort(seen.begin(), seen.end());
  look.colours = std::unique(seen.begin(), seen.end()) - seen.begin();
  return look;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return mirupon::testing::eventually(condition, timeout, 100ms);
}

// Something a person would call a picture: many colours, not one or two.
constexpr long kPictureColours = 50;
constexpr std::uint32_t kLetterColour = 0xFF00FF;

class DisplayModule : public mirupon::testing::XvfbSuite<"1024x768x24"> {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    XClearWindow(display_, DefaultRootWindow(display_));
    XSync(display_, False);
    // Magenta letters, which no sample picture has, over the three sample
    // pictures (a settings file without a picture list has none).
    mirupon::testing::write_settings(home_ / "Zelvanta/MiruponData/",
                                     "[MojiColor]\nR=255\nG=0\nB=255\n[HaikeiPicture]\nPictureCount=3\n");
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  std::vector<std::string> environment() const {
    return {"XDG_DATA_HOME=" + home_.path().string(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio()};
  }
  std::unique_ptr<Process> start(const std::vector<std::string>& arguments, std::vector<std::string> env = {}) {
    std::vector<std::string> argv{MIRUPON_SAVER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto all = environment();
    all.insert(all.end(), env.begin(), env.end());
    return std::make_unique<Process>(argv, all, home_ / "output.txt");
  }
  std::string audio() const { return home_ / "audio.raw"; }
  // What the module wrote on stdout and stderr, for failure messages.
  std::string output() const { return mirupon::testing::read_bytes(home_ / "output.txt"); }

  Window make_window(int width, int height) {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }

  // SIGTERM, and the time until the process is gone.
  std::chrono::milliseconds terminate(Process& process) {
    const auto sent = Clock::now();
    kill(process.pid(), SIGTERM);
    const auto status = process.wait_for_exit(3s);
    EXPECT_EQ(status, 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  }

  TempFolder home_;
  Display* display_ = nullptr;
};

TEST_F(DisplayModule, DrawsIntoTheGivenWindowFollowsItsSizeAndEndsWithIt) {
  const Window window = make_window(320, 240);
  auto module = start({"--window-id", std::to_string(window)});
  EXPECT_TRUE(eventually(
      [&] {
        return look_at(display_, window, {0, 0, 320, 240}).colours > kPictureColours;
      },
      10s))
      << "no picture in the window";

  // Larger: the new part, black until then, fills with the picture too.
  XResizeWindow(display_, window, 800, 600);
  XSync(display_, False);
  EXPECT_TRUE(eventually(
      [&] {
        return look_at(display_, window, {400, 300, 400, 300}).colours > kPictureColours;
      },
      10s))
      << "the picture did not follow the window's size\n"
      << output();
  EXPECT_TRUE(module->running());

  XDestroyWindow(display_, window);
  XSync(display_, False);
  EXPECT_EQ(module->wait_for_exit(1s), 0) << "the module outlived its window";
}

TEST_F(DisplayModule, RootDrawsIntoTheDaemonsWindowWhenItNamesOne) {
  const Window window = make_window(400, 300);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%lX", window);
  auto module = start({"-root"}, {std::string("XSCREENSAVER_WINDOW=") + hex});
  EXPECT_TRUE(eventually([&] { return look_at(display_, window, {0, 0, 400, 300}).colours > kPictureColours; }, 10s));
  // The letters come round in the colour set.
  EXPECT_TRUE(eventually(
      [&] {
        return look_at(display_, window, {0, 0, 400, 300}, kLetterColour).matching > 20;
      },
      15s))
      << "no message in the window";
  // The desktop outside the window is left alone.
  EXPECT_LE(look_at(display_, DefaultRootWindow(display_), {500, 400, 500, 350}).colours, 2);
  const auto took = terminate(*module);
  std::printf("stopped %lld ms after SIGTERM (window)\n", static_cast<long long>(took.count()));
  EXPECT_LT(took, 1000ms);
  XDestroyWindow(display_, window);
}

TEST_F(DisplayModule, RootWithoutTheDaemonsWindowDrawsOnTheRootAndStopsSilentlyOnSigterm) {
  const Window root = DefaultRootWindow(display_);
  auto module = start({"--root"});
  EXPECT_TRUE(eventually([&] { return look_at(display_, root, {0, 0, 1024, 768}).colours > kPictureColours; }, 10s));
  // The first message is due three seconds after start: stop it mid-word.
  std::uintmax_t heard = 0;
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code ignored;
        heard = std::filesystem::file_size(audio(), ignored);
        return heard > 48000 * 2 * 4;
      },
      15s));
  const auto took = terminate(*module);
  std::printf("stopped %lld ms after SIGTERM (root, while speaking)\n", static_cast<long long>(took.count()));
  EXPECT_LT(took, 1000ms);
  const auto size = std::filesystem::file_size(audio());
  sleep_for(500ms);
  EXPECT_EQ(std::filesystem::file_size(audio()), size) << "sound went on after the end";
  XClearWindow(display_, root);
}

TEST_F(DisplayModule, AMalformedWindowIdIsRefused) {
  auto module = start({"--window-id", "0xZZ"});
  EXPECT_EQ(module->wait_for_exit(5s), 1);
  auto gone = start({"--window-id", "0x1FFFFFF"});
  EXPECT_EQ(gone->wait_for_exit(5s), 1);
}

}  // namespace

namespace {

// The running processes whose program is `path`.
std::vector<pid_t> processes_running(const std::string& path) {
  std::vector<pid_t> found;
  std::error_code error;
  const auto wanted = std::filesystem::canonical(path, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path() / "exe", ignored) == wanted) found.push_back(std::stoi(name));
  }
  return found;
}

// The daemon runs no display modules for root: as root, the test runs it
// and the helpers as nobody.
using mirupon::testing::as_user;

TEST_F(DisplayModule, TheXScreenSaverDaemonRunsItAndEndsItOnDeactivation) {
  std::filesystem::permissions(home_.path(), std::filesystem::perms::all);
  const std::string settings = home_ / ".xscreensaver";
  // Only Mirupon, started at once; no locking, no fading, no splash.
  mirupon::testing::write_bytes(settings,
                                "mode:\t\tone\nselected:\t0\nlock:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\n"
                                "splash:\t\tFalse\ntimeout:\t0:30:00\ncycle:\t\t0:00:00\n\nprograms:\n\n");
  std::vector<std::string> env = environment();
  env.push_back("HOME=" + home_.path().string());
  {
    Process install({MIRUPON_SAVER_PATH, "--install-xscreensaver"}, env, home_ / "output.txt");
    ASSERT_EQ(install.wait_for_exit(10s), 0);
  }
  chmod(settings.c_str(), 0644);
  mirupon::testing::write_bytes(audio(), "");
  chmod(audio().c_str(), 0666);
  for (const char* folder : {"Zelvanta", "Zelvanta/MiruponData"}) chmod((home_ / folder).c_str(), 0777);

  Process daemon(as_user({"xscreensaver", "--no-splash"}), env, home_ / "daemon.txt");
  auto command = [&](const std::string& verb) {
    Process client(as_user({"xscreensaver-command", verb}), env, home_ / "command.txt");
    return client.wait_for_exit(10s);
  };
  ASSERT_TRUE(eventually([&] { return command("-time") == 0; }, 10s)) << "the daemon did not start";
  ASSERT_EQ(command("-activate"), 0);

  std::vector<pid_t> modules;
  EXPECT_TRUE(eventually([&] { return !(modules = processes_running(MIRUPON_SAVER_PATH)).empty(); }, 10s))
      << "the daemon did not start the module";
  const Window root = DefaultRootWindow(display_);
  EXPECT_TRUE(eventually(
      [&] {
        return look_at(display_, root, {0, 0, 1024, 768}).colours > kPictureColours;
      },
      10s))
      << "no picture on the screen";
  EXPECT_TRUE(eventually(
      [&] {
        return look_at(display_, root, {0, 0, 1024, 768}, kLetterColour).matching > 20;
      },
      15s))
      << "no message on the screen";
  // Deactivate while the first message is being spoken.
  eventually(
      [&] {
        std::error_code ignored;
        return std::filesystem::file_size(audio(), ignored) > 48000 * 2 * 4;
      },
      15s);

  const auto sent = Clock::now();
  ASSERT_EQ(command("-deactivate"), 0);
  // The daemon's own round trip comes first; a loaded machine stretches it.
  EXPECT_TRUE(eventually([&] { return processes_running(MIRUPON_SAVER_PATH).empty(); }, 2s))
      << "the module outlived the deactivation by more than two seconds";
  std::printf(
      "module gone %lld ms after the deactivation was sent\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
  const auto size = std::filesystem::file_size(audio());
  sleep_for(500ms);
  EXPECT_EQ(std::filesystem::file_size(audio()), size) << "sound went on after the screen came back";
  command("-exit");
  daemon.wait_for_exit(5s);
}

}  // namespace

namespace {

// With no ~/.xscreensaver, the install command makes one from the daemon's
// own defaults, and the daemon reads it: asked for the entry the command
// added, it runs the module.
TEST_F(DisplayModule, TheDaemonRunsTheEntryOfAFileMadeFromItsDefaults) {
  if (!std::filesystem::exists("/etc/X11/app-defaults/XScreenSaver")) GTEST_SKIP() << "XScreenSaver is not installed";
  std::filesystem::permissions(home_.path(), std::filesystem::perms::all);
  const std::string settings = home_ / ".xscreensaver";
  std::vector<std::string> env = environment();
  env.push_back("HOME=" + home_.path().string());
  {
    Process install({MIRUPON_SAVER_PATH, "--install-xscreensaver"}, env, home_ / "output.txt");
    ASSERT_EQ(install.wait_for_exit(10s), 0);
  }
  // The daemon numbers the entries of its programs list from 1.
  std::ifstream file(settings);
  int entry = 0;
  int mirupon = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.find("\\n\\") == std::string::npos) continue;
    ++entry;
    if (line.find("\"Mirupon\"") != std::string::npos) mirupon = entry;
  }
  ASSERT_GT(mirupon, 1) << "no Mirupon entry after the defaults' own";
  chmod(settings.c_str(), 0644);
  mirupon::testing::write_bytes(audio(), "");
  chmod(audio().c_str(), 0666);
  for (const char* folder : {"Zelvanta", "Zelvanta/MiruponData"}) chmod((home_ / folder).c_str(), 0777);

  Process daemon(as_user({"xscreensaver", "--no-splash"}), env, home_ / "daemon.txt");
  auto command = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"xscreensaver-command"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process client(as_user(argv), env, home_ / "command.txt");
    return client.wait_for_exit(10s);
  };
  ASSERT_TRUE(eventually([&] { return command({"-time"}) == 0; }, 10s)) << "the daemon did not start";
  ASSERT_EQ(command({"-select", std::to_string(mirupon)}), 0);
  EXPECT_TRUE(eventually([&] { return !processes_running(MIRUPON_SAVER_PATH).empty(); }, 10s))
      << "the daemon did not run the entry the command added";
  command({"-deactivate"});
  EXPECT_TRUE(eventually([&] { return processes_running(MIRUPON_SAVER_PATH).empty(); }, 2s));
  command({"-exit"});
  daemon.wait_for_exit(5s);
}

}  // namespace
