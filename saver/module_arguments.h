// The arguments XScreenSaver gives its display modules: "--root" (draw into
// the window named by $XSCREENSAVER_WINDOW, else the root window) and
// "--window-id ID"; one dash is accepted as well. They begin with a dash, so
// they never meet the slash arguments of the saver's own modes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace mirupon::saver {

struct ModuleTarget {
  bool root = false;         // the root window of the default screen
  unsigned long window = 0;  // otherwise this window
};

// Whether the arguments ask for the display module at all.
bool is_module_request(const std::vector<std::string>& arguments);

// The window to draw into. `xscreensaver_window` is the variable's value,
// or null when it is not set. A malformed id is an error, never the root.
Result<ModuleTarget> module_target(const std::vector<std::string>& arguments, const char* xscreensaver_window);

// An X window id: decimal, or hexadecimal after "0x"; nothing else, and not 0.
std::optional<unsigned long> parse_window_id(const std::string& text);

// "--install-xscreensaver" (or with one dash) as the first argument.
bool is_install_xscreensaver_request(const std::vector<std::string>& arguments);

}  // namespace mirupon::saver
