// The settings dialogs live in a module of their own, "libmirupon-dialogs.so"
// beside the program, which the program loads only in the settings mode: the
// full-screen saver never pays for loading Qt.
#pragma once

namespace mirupon::dialogs {

inline constexpr const char* kModuleFileName = "libmirupon-dialogs.so";
inline constexpr const char* kRunSettingsSymbol = "mirupon_run_settings";

// The module's one entry: run_settings() behind a C name.
using RunSettingsEntry = int(int argc, char** argv);

}  // namespace mirupon::dialogs
