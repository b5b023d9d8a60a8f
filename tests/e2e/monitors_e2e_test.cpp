// The real saver on a desktop of several monitors: Xorg's dummy driver gives
// monitors of 640x360 side by side that SDL sees as a desktop's. The saver
// shows on the first, every other one goes black while it runs, and the
// pointer's tolerance holds wherever the pointer is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/image.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xorg_monitors.h"
#include "tools/mirupon-sim/png_file.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using mirupon::testing::ChildProcess;
using mirupon::testing::TempFolder;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr unsigned long kOrange = 0xFF8000;

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A window of another program: a plain orange rectangle the X server keeps
// painted itself.
class OrangeWindow {
 public:
  OrangeWindow(int x, int y) : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = kOrange;
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, 200, 150, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~OrangeWindow() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  OrangeWindow(const OrangeWindow&) = delete;
  OrangeWindow& operator=(const OrangeWindow&) = delete;

 private:
  Display* display_;
  Window window_ = 0;
};

// The colour of the screen at (x, y), 0xRRGGBB.
unsigned long pixel_at(int x, int y) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0xDEAD;
  XImage* shot = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  const unsigned long colour = shot ? XGetPixel(shot, 0, 0) & 0xFFFFFF : 0xDEAD;
  if (shot) XDestroyImage(shot);
  XCloseDisplay(display);
  return colour;
}

bool becomes(int x, int y, unsigned long colour, std::chrono::milliseconds within = 5s) {
  return mirupon::testing::eventually([&] { return pixel_at(x, y) == colour; }, within, 50ms);
}

// The whole screen, every monitor, as a PNG beside the test for a person to
// look at.
void save_screen(const std::string& name) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  XImage* shot = XGetImage(display, DefaultRootWindow(display), 0, 0, width, height, AllPlanes, ZPixmap);
  ASSERT_NE(shot, nullptr);
  mirupon::render::Image image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.pixels.push_back(0xFF000000u | (XGetPixel(shot, x, y) & 0xFFFFFF));
  }
  XDestroyImage(shot);
  XCloseDisplay(display);
  EXPECT_TRUE(mirupon::sim::write_png(std::filesystem::current_path() / name, image));
}

class SaverOnMonitors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new mirupon::testing::XorgMonitors(kWidth, kHeight, 3);
    ASSERT_TRUE(server_->add_monitor(1));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // A blue plain background, no speech: the first monitor shows the saver
    // in a colour no cover has.
    mirupon::testing::write_settings(home_ / "Zelvanta/MiruponData/",
                                     "[Speak]\nUse=0\n[Haikei]\nValue=1\n[HaikeiColor]\nR=0\nG=0\nB=255\n");
  }

  std::unique_ptr<ChildProcess> start() {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{MIRUPON_SAVER_PATH, "/s"},
        std::vector<std::string>{"XDG_DATA_HOME=" + home_.path().string(), "SDL_AUDIODRIVER=dummy"},
        home_ / "output.txt");
  }

  // Waits until the saver's windows are on the screen: its own and `covers`.
  void wait_until_shown(const ChildProcess& saver, int windows) {
    const std::string count = "test $(xdotool search --onlyvisible --pid " + std::to_string(saver.pid()) +
                              " 2>/dev/null | wc -l) -ge " + std::to_string(windows);
    for (int i = 0; i < 200; ++i) {
      if (std::system(count.c_str()) == 0) return;
      sleep_for(25ms);
    }
    FAIL() << "the saver's windows did not appear";
  }

  static mirupon::testing::XorgMonitors* server_;
  TempFolder home_;
};

mirupon::testing::XorgMonitors* SaverOnMonitors::server_ = nullptr;

TEST_F(SaverOnMonitors, TheSecondMonitorIsBlackWhileItRunsAndShowsItsWindowsAgainAfter) {
  const OrangeWindow other(kWidth + 100, 100);
  xdotool("mousemove " + std::to_string(kWidth + 400) + " 300");
  ASSERT_TRUE(becomes(kWidth + 150, 150, kOrange));

  auto saver = start();
  wait_until_shown(*saver, 2);
  EXPECT_TRUE(becomes(kWidth + 150, 150, 0x000000)) << "the window on the second monitor still shows";
  EXPECT_TRUE(becomes(2, 2, 0x0000FF)) << "the first monitor shows the saver";
  sleep_for(500ms);
  save_screen("monitors-while-saving.png");
  EXPECT_EQ(pixel_at(kWidth + 150, 150), 0x000000u) << "the cover stays black";
  EXPECT_EQ(pixel_at(2 * kWidth - 1, kHeight - 1), 0x000000u) << "to the monitor's far corner";
  EXPECT_TRUE(saver->running());

  // A key with the pointer on the second monitor ends it as anywhere else.
  xdotool("key a");
  ASSERT_EQ(saver->wait_for_exit(3s), 0);
  EXPECT_TRUE(becomes(kWidth + 150, 150, kOrange)) << "the desktop's window is back";
}

TEST_F(SaverOnMonitors, OnTheSecondMonitorThePointerMayMoveTenPixelsButNotEleven) {
  const int x = kWidth + 300;
  xdotool("mousemove " + std::to_string(x) + " 200");
  auto saver = start();
  wait_until_shown(*saver, 2);
  sleep_for(500ms);
  xdotool("mousemove " + std::to_string(x + 10) + " 210");
  sleep_for(500ms);
  EXPECT_TRUE(saver->running()) << "10 pixels from where the pointer was";
  xdotool("click 1");
  sleep_for(300ms);
  EXPECT_TRUE(saver->running()) << "a click on the second monitor changes nothing";
  xdotool("mousemove " + std::to_string(x - 1) + " 200");
  sleep_for(300ms);
  EXPECT_TRUE(saver->running());
  xdotool("mousemove " + std::to_string(x + 11) + " 200");
  EXPECT_EQ(saver->wait_for_exit(3s), 0) << "11 pixels from where the pointer was";
}

TEST_F(SaverOnMonitors, AMoveFromTheFirstMonitorToTheSecondCountsAcrossTheEdge) {
  // 5 pixels left of the edge, then 6 right of it: 11 pixels in all.
  xdotool("mousemove " + std::to_string(kWidth - 5) + " 200");
  auto saver = start();
  wait_until_shown(*saver, 2);
  sleep_for(500ms);
  xdotool("mousemove " + std::to_string(kWidth + 5) + " 200");
  sleep_for(500ms);
  EXPECT_TRUE(saver->running()) << "10 pixels, over the edge";
  xdotool("mousemove " + std::to_string(kWidth + 6) + " 200");
  EXPECT_EQ(saver->wait_for_exit(3s), 0);
}

TEST_F(SaverOnMonitors, AMonitorSwitchedOnWhileItRunsIsCoveredToo) {
  // Beyond the screen's edge until the third monitor comes.
  const OrangeWindow other(2 * kWidth + 100, 100);
  xdotool("mousemove 300 200");
  auto saver = start();
  wait_until_shown(*saver, 2);
  ASSERT_TRUE(server_->add_monitor(2));
  EXPECT_TRUE(becomes(2 * kWidth + 150, 150, 0x000000)) << "the third monitor shows the desktop";
  sleep_for(300ms);
  save_screen("monitors-after-one-more.png");
  EXPECT_TRUE(saver->running()) << "a monitor coming is not the person at the desk";
  xdotool("key a");
  EXPECT_EQ(saver->wait_for_exit(3s), 0);
  EXPECT_TRUE(becomes(2 * kWidth + 150, 150, kOrange));
  server_->remove_monitor(2);
}

}  // namespace
