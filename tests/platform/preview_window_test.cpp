#include "platform/preview_window.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros (Status, None, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace mirupon::platform {
namespace {

// Four quadrants of four colours, so that stretching shows at the corners.
render::Image quadrants() {
  render::Image image{64, 48, {}};
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint32_t color = y < 24 ? (x < 32 ? 0xFFFF0000 : 0xFF00FF00) : (x < 32 ? 0xFF0000FF : 0xFFFFFF00);
      image.pixels.push_back(color);
    }
  }
  return image;
}

// Reading an unmapped window is an X error; the test notes it as "no pixel"
// instead of letting Xlib end the process.
int ignore_error(Display*, XErrorEvent*) { return 0; }

std::uint32_t pixel_at(Display* display, Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
  XDestroyImage(image);
  return value;
}

// Waits until the condition holds or five seconds have passed.
template <class Condition>
bool eventually(Condition condition) {
  return testing::eventually(condition, std::chrono::seconds(5), std::chrono::milliseconds(10));
}

TEST(PreviewWindow, FillsTheGivenWindowFollowsItsSizeAndEndsWithIt) {
  testing::Xvfb server;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(ignore_error);
  const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 152, 112, 0, 0, 0x808080);
  XSync(display, False);

  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const Status shown = run_preview_window(parent, quadrants());
    _exit(shown ? 0 : 3);
  }

  // The preview maps the parent and paints the stretched picture into it.
  EXPECT_TRUE(eventually([&] { return pixel_at(display, parent, 0, 0) == 0xFF0000; }));
  EXPECT_EQ(pixel_at(display, parent, 151, 0), 0x00FF00u);
  EXPECT_EQ(pixel_at(display, parent, 0, 111), 0x0000FFu);
  EXPECT_EQ(pixel_at(display, parent, 151, 111), 0xFFFF00u);

  XResizeWindow(display, parent, 300, 200);
  XSync(display, False);
  EXPECT_TRUE(eventually([&] { return pixel_at(display, parent, 299, 199) == 0xFFFF00; }));
  EXPECT_EQ(pixel_at(display, parent, 299, 0), 0x00FF00u);

  XDestroyWindow(display, parent);
  XSync(display, False);
  int status = -1;
  EXPECT_TRUE(eventually([&] { return waitpid(child, &status, WNOHANG) == child; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  XCloseDisplay(display);
}

TEST(PreviewWindow, AWindowThatDoesNotExistOrTheRootIsAnError) {
  testing::Xvfb server;
  EXPECT_FALSE(run_preview_window(0x7FFFFFF, quadrants()));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const unsigned long root = DefaultRootWindow(display);
  XCloseDisplay(display);
  EXPECT_FALSE(run_preview_window(root, quadrants()));
}

}  // namespace
}  // namespace mirupon::platform
