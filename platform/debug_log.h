// The rendering layer's error log. Any error the layer meets is appended to
// "DGCarad_DebugLog.txt" in the program folder and the program ends at once:
// a screen saver that cannot draw has nothing better to do. Where the program
// folder is not writable (installed by a package) the log goes to
// $XDG_STATE_HOME/mirupon/ (by default ~/.local/state/mirupon/).
#pragma once

#include <string>

namespace mirupon::render {

inline constexpr const char* kDebugLogName = "DGCarad_DebugLog.txt";

// The folder the log goes to (with a trailing '/'); until set, the folder of
// the running program.
void set_debug_log_folder(const std::string& folder);
std::string debug_log_path();

// `folder` when the log can be written there, else the per-user state folder.
std::string writable_log_folder(const std::string& folder);
// Appends "<time> <message> (<error name>)" to the log; the program goes on.
void write_debug_log(const std::string& message, const std::string& error_name);

// Appends "<time> <message> (<error name>)" to the log and ends the program.
[[noreturn]] void halt_on_error(const std::string& message, const std::string& error_name);

}  // namespace mirupon::render
