// A desktop lock program for the tests, as xss-lock starts one:
//   test_locker REPORT UNLOCK_FILE
// covers the screen with a green override-redirect window, takes keyboard
// and pointer (asking again for five seconds, as lock programs do while a
// window manager or a saver holds them), keeps its window on top and writes
// "locked" to REPORT. Each key it receives appends "key" to REPORT. Once
// UNLOCK_FILE exists (or after 30 s, should a test leave it running) it
// lets everything go, writes "unlocked" and ends.
// Without the grabs within five seconds it writes "no grab" and ends with 1.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <X11/Xlib.h>

namespace {

void report(const std::string& path, const std::string& line) { std::ofstream(path, std::ios::app) << line << '\n'; }

bool exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: test_locker REPORT UNLOCK_FILE\n");
    return 2;
  }
  const std::string report_path = argv[1];
  const std::string unlock_path = argv[2];
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Window root = DefaultRootWindow(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = 0x00FF00;
  attributes.event_mask = KeyPressMask | VisibilityChangeMask;
  const Window window = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(DisplayWidth(display, 0)),
                                      static_cast<unsigned>(DisplayHeight(display, 0)), 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapRaised(display, window);
  XSync(display, False);

  bool keyboard = false, pointer = false;
  for (int tries = 0; tries < 500 && !(keyboard && pointer); ++tries) {
    if (!keyboard) {
      keyboard = XGrabKeyboard(display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    }
    if (!pointer) {
      pointer = XGrabPointer(display, window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                             CurrentTime) == GrabSuccess;
    }
    if (!(keyboard && pointer)) usleep(10'000);
  }
  if (!(keyboard && pointer)) {
    report(report_path, "no grab");
    return 1;
  }
  XRaiseWindow(display, window);
  XSync(display, False);
  report(report_path, "locked");

  for (int waited = 0; waited < 3000 && !exists(unlock_path); ++waited) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress) report(report_path, "key");
      if (event.type == VisibilityNotify && event.xvisibility.state != VisibilityUnobscured) {
        XRaiseWindow(display, window);
      }
    }
    usleep(10'000);
  }
  XUngrabKeyboard(display, CurrentTime);
  XUngrabPointer(display, CurrentTime);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  report(report_path, "unlocked");
  return 0;
}
