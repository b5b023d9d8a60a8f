// Xlib's compose table, read once and kept. Opening the X input method makes
// Xlib parse the locale's whole compose file (about 6,000 lines, 20-25 ms)
// before the saver's window can appear. Xlib keeps a parsed copy where it is
// given a folder for one, and reads that copy in well under a millisecond
// afterwards; dead keys and compose sequences work as before.
#pragma once

#include <optional>
#include <string>

namespace mirupon::platform {

struct ComposeCacheContext {
  const char* compose_cache = nullptr;  // $XCOMPOSECACHE
  const char* cache_home = nullptr;     // $XDG_CACHE_HOME
  const char* home = nullptr;           // $HOME
  bool home_has_cache = false;          // ~/.compose-cache exists, Xlib's own place
  bool superuser = false;               // Xlib keeps no copy for root
};

// The folder to give Xlib, or none where it has one already or keeps none.
std::optional<std::string> compose_cache_folder(const ComposeCacheContext& context);

// Gives Xlib the program's own folder (made, 0700, under the cache home)
// when it has none. Call before any thread starts: it sets the environment.
void use_compose_cache();

}  // namespace mirupon::platform
