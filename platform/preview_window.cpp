#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
// Xlib spells its return type Status as a macro; ours is a class.
#undef Status

#include "platform/preview_window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mirupon::platform {
namespace {

// The parent belongs to another program and may go away at any moment;
// Xlib's default handler would end the process on the first request that
// names it. Errors are only noted here; the event loop sees the window go.
int note_error(Display*, XErrorEvent* error) {
  (void)error;
  return 0;
}

[[noreturn]] int connection_lost(Display*) { std::_Exit(0); }

class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {}
  ~Connection() {
    if (display_) XCloseDisplay(display_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return display_; }

 private:
  Display* display_;
};

bool window_exists(Display* display, Window window, XWindowAttributes& attributes) {
  XSync(display, False);
  return XGetWindowAttributes(display, window, &attributes) != 0;
}

// Puts the picture, stretched to the window's size, into the window.
void paint(Display* display, Window window, GC gc, const XWindowAttributes& attributes, const render::Image& picture) {
  if (attributes.width < 1 || attributes.height < 1) return;
  render::Image scaled = render::scale_image(picture, attributes.width, attributes.height);
  if (scaled.empty()) return;
  Visual* visual = attributes.visual;
  if (attributes.depth < 24 || !visual || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
      visual->blue_mask != 0xFF) {
    return;  // a visual this simple painter does not speak
  }
  // XImage does not own the pixels: XDestroyImage would free them, so the
  // data pointer is taken back before it is destroyed.
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(scaled.pixels.data()), static_cast<unsigned>(scaled.width),
                               static_cast<unsigned>(scaled.height), 32, scaled.width * 4);
  if (!image) return;
  image->byte_order = LSBFirst;
  XPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(scaled.width),
            static_cast<unsigned>(scaled.height));
  image->data = nullptr;
  XDestroyImage(image);
  XFlush(display);
}

}  // namespace

Status run_preview_window(unsigned long parent_id, const render::Image& picture) {
  Connection connection;
  Display* display = connection.get();
  if (!display) return Error{"cannot open the X display"};
  XSetErrorHandler(note_error);
  XSetIOErrorHandler(connection_lost);

  const Window parent = parent_id;
  // The root window is never destroyed: a preview in it would never end.
  if (parent == DefaultRootWindow(display)) return Error{"the preview needs a window of its own, not the root"};
  XWindowAttributes parent_attributes{};
  if (!window_exists(display, parent, parent_attributes)) {
    return Error{"no window " + std::to_string(parent_id)};
  }
  // Show the given window as it is, then fill it with a child of our own.
  XMapWindow(display, parent);
  XSelectInput(display, parent, StructureNotifyMask);
  const Window child =
      XCreateSimpleWindow(display, parent, 0, 0, static_cast<unsigned>(std::max(1, parent_attributes.width)),
                          static_cast<unsigned>(std::max(1, parent_attributes.height)), 0, 0, 0);
  XSelectInput(display, child, ExposureMask | StructureNotifyMask);
  XMapWindow(display, child);
  GC gc = XCreateGC(display, child, 0, nullptr);
  XSync(display, False);

  XWindowAttributes child_attributes{};
  for (;;) {
    if (XPending(display) == 0) {
      // Wake now and then to see whether the parent is still there, in case
      // its destruction was never reported to us.
      pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
      if (poll(&descriptor, 1, 500) == 0) {
        XWindowAttributes still{};
        if (!window_exists(display, parent, still)) break;
        continue;
      }
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == DestroyNotify &&
        (event.xdestroywindow.window == parent || event.xdestroywindow.window == child)) {
      break;
    }
    if (event.type == ConfigureNotify && event.xconfigure.window == parent) {
      // The preview follows the size of the window it lives in.
      XResizeWindow(display, child, static_cast<unsigned>(std::max(1, event.xconfigure.width)),
                    static_cast<unsigned>(std::max(1, event.xconfigure.height)));
    } else if ((event.type == Expose && event.xexpose.count == 0) ||
               (event.type == ConfigureNotify && event.xconfigure.window == child)) {
      if (XGetWindowAttributes(display, child, &child_attributes)) {
        paint(display, child, gc, child_attributes, picture);
      }
    }
  }
  XFreeGC(display, gc);
  return {};
}

}  // namespace mirupon::platform
