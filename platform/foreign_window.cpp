/*
 * Watches another program's X window over a connection of its own. watch opens the display,
 * subscribes to the window's structure and exposure events, and checks the window exists while a
 * temporary error handler notes errors about it. process_events then drains pending events into
 * the size, the exposed flag and the shared gone flag. watched_window and watched_window_gone are
 * globals, so the error handler and every ForeignWindow share one watched id.
 */
#include <X11/Xlib.h>
#include <X11/Xproto.h>
// Xlib spells its return type Status as a macro; ours is a class.
#undef Status

#include "platform/foreign_window.h"

#include <utility>

#include <atomic>
#include <cstdlib>
#include <string>

namespace mirupon::platform {
namespace {

std::atomic<unsigned long> watched_window{0};
std::atomic<bool> watched_window_gone{false};

// Returning 0 lets Xlib carry on instead of ending the program.
int note_error(Display*, XErrorEvent* error) {
  const bool about_window =
      error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch;
  if (about_window && error->resourceid == watched_window.load()) watched_window_gone = true;
  return 0;
}

// Ends the process at once with status 0, running no exit handlers.
[[noreturn]] int connection_lost(Display*) { std::_Exit(0); }

}  // namespace

struct ForeignWindow::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

ForeignWindow::ForeignWindow(std::unique_ptr<Connection> connection, unsigned long id, int width, int height)
    : connection_(std::move(connection)), id_(id), width_(width), height_(height) {}

ForeignWindow::~ForeignWindow() {
  // Cleared only if no later watch has taken the id over.
  if (watched_window.load() == id_) watched_window = 0;
}

Result<std::unique_ptr<ForeignWindow>> ForeignWindow::watch(unsigned long window) {
  auto connection = std::make_unique<Connection>();
  connection->display = XOpenDisplay(nullptr);
  Display* display = connection->display;
  if (!display) return Error{"cannot open the X display"};
  const Window id = window != 0 ? window : DefaultRootWindow(display);
  // Set before the handler is installed so errors about this id are recognised.
  watched_window = id;
  watched_window_gone = false;
  XErrorHandler previous = XSetErrorHandler(note_error);
  XWindowAttributes attributes{};
  XSync(display, False);
  const bool exists = XGetWindowAttributes(display, id, &attributes) != 0;
  if (exists) XSelectInput(display, id, StructureNotifyMask | ExposureMask);
  // Forces any error from the two requests to reach note_error before the previous handler
  // returns.
  XSync(display, False);
  XSetErrorHandler(previous);
  // The window may exist at the attribute query yet vanish before the subscription.
  if (!exists || watched_window_gone) return Error{"no window " + std::to_string(id)};
  return std::unique_ptr<ForeignWindow>(
      new ForeignWindow(std::move(connection), id, attributes.width, attributes.height));
}

int ForeignWindow::connection_fd() const { return ConnectionNumber(connection_->display); }

void ForeignWindow::process_events() {
  Display* display = connection_->display;
  // Drains only what is already queued, so the call never blocks.
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == DestroyNotify && event.xdestroywindow.window == id_) {
      watched_window_gone = true;
    } else if (event.type == ConfigureNotify && event.xconfigure.window == id_) {
      width_ = event.xconfigure.width;
      height_ = event.xconfigure.height;
    } else if (event.type == Expose && event.xexpose.window == id_) {
      exposed_ = true;
    }
  }
}

bool ForeignWindow::gone() const { return watched_window_gone.load(); }

// Reports and clears the flag in one step.
bool ForeignWindow::take_exposed() { return std::exchange(exposed_, false); }

void ForeignWindow::take_over_error_handlers() {
  watched_window = id_;
  XSetErrorHandler(note_error);
  XSetIOErrorHandler(connection_lost);
}

}  // namespace mirupon::platform
