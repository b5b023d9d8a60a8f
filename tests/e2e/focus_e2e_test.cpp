// The saver started while another window holds the keyboard focus, as an
// idle tool starts it in the background, under a window manager that gives
// new windows no focus (as those that prevent focus stealing do): only the
// saver's own request brings the first key to it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// Announces a window manager as EWMH asks (the root names a window that
// names itself), one that does nothing at all: SDL then leaves the focus to
// it, as it does on every desktop.
void pretend_a_window_manager(Display* display) {
  const Window root = DefaultRootWindow(display);
  const Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  for (const Window holder : {root, check}) {
    XChangeProperty(display, holder, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check), 1);
  }
  const char name[] = "still";
  XChangeProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name), sizeof name - 1);
  XSync(display, False);
}

TEST(SaverFocus, TheFirstKeyEndsTheSaverWhicheverWindowHadTheFocus) {
  mirupon::testing::Xvfb server("1024x768x24");
  mirupon::testing::TempFolder home;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  pretend_a_window_manager(display);
  const Window editor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
  XSelectInput(display, editor, KeyPressMask);
  XMapWindow(display, editor);
  XSync(display, False);
  XSetInputFocus(display, editor, RevertToParent, CurrentTime);
  XSync(display, False);

  mirupon::testing::ChildProcess saver(
      {MIRUPON_SAVER_PATH, "/s"},
      {"XDG_DATA_HOME=" + home.path().string(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + home / "audio.raw"},
      home / "stderr.txt");
  // The first frame: the picture, many colours where the window was black.
  auto colours = [&] {
    XImage* shot = XGetImage(display, DefaultRootWindow(display), 0, 0, 1024, 768, AllPlanes, ZPixmap);
    if (!shot) return 0;
    std::set<unsigned long> seen;
    for (int y = 0; y < 768; y += 37) {
      for (int x = 0; x < 1024; x += 41) seen.insert(XGetPixel(shot, x, y) & 0xFFFFFF);
    }
    XDestroyImage(shot);
    return static_cast<int>(seen.size());
  };
  bool shown = false;
  mirupon::testing::eventually([&] { return !saver.running() || (shown = colours() > 50); }, 5s, 25ms);
  ASSERT_TRUE(shown) << "the saver's first frame did not appear";

  ASSERT_EQ(std::system("xdotool key x"), 0);
  EXPECT_EQ(saver.wait_for_exit(3s), 0) << "the key went to the window that had the focus\n"
                                        << mirupon::testing::read_bytes(home / "stderr.txt");
  // The editor never saw the key: the saver held the keyboard.
  XSync(display, False);
  XEvent event;
  EXPECT_FALSE(XCheckTypedWindowEvent(display, editor, KeyPress, &event));
  XCloseDisplay(display);
}

}  // namespace
