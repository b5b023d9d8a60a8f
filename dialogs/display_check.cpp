/*
 * Tests the X connection by opening the default display and closing it at once.
 */
#include "dialogs/display_check.h"

#include <X11/Xlib.h>

namespace mirupon::dialogs {

bool x_display_reachable() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace mirupon::dialogs
