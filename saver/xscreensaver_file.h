// Turning the display module on for one person: its line in the programs
// list of ~/.xscreensaver, added once, with every other byte of the file
// kept as it was.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace mirupon::saver {

// The command the daemon runs: "mirupon --root" when the packaged link in
// XScreenSaver's module folder leads to this program, else the program's
// own path (quoted for the shell where it needs to be). A path the file
// format cannot carry (quotes, backslashes, line breaks) is an error.
Result<std::string> module_command(const std::string& program_path, bool reached_by_packaged_link);

// Whether an entry of the programs list already runs the module (enabled
// or not): its command is "mirupon" or a program named like this one.
bool lists_module(const std::string& file, const std::string& program_name);

// The file with one entry for `command` added to its programs list: after
// the last entry, so that the numbers of the others (the "selected" one
// among them) stay the same. Only bytes are inserted, none changed.
std::string with_module_entry(const std::string& file, const std::string& command);

// A first ~/.xscreensaver made from the daemon's defaults (its app-defaults
// file): their programs list, which becomes the person's own. Every other
// setting is left out, so the daemon goes on taking it from its defaults.
std::string file_from_defaults(const std::string& defaults);

// Where XScreenSaver's packages keep the daemon's defaults.
inline const std::vector<std::string> kDaemonDefaults = {
    "/etc/X11/app-defaults/XScreenSaver",
    "/usr/share/X11/app-defaults/XScreenSaver",
    "/usr/lib/X11/app-defaults/XScreenSaver",
};

// The whole command: reads `home`/.xscreensaver, adds the entry unless it is
// there, and writes the file back in one piece. Without the file, it makes
// one from the first of `defaults` that exists. `message` tells the person
// what happened or what to do instead. Returns the exit status.
int install_xscreensaver(const std::string& home, const std::string& program_path, std::string& message,
                         const std::vector<std::string>& defaults = kDaemonDefaults);

}  // namespace mirupon::saver
