// The settings dialogs live in a module of their own, "libmirupon-dialogs.so"
// beside the program, which the program loads only in the settings mode: the
// full-screen saver never pays for loading Qt.
#pragma once

namespace mirupon::dialogs {

inline constexpr const char* kModuleFileName = "libmirupon-dialogs.so";
inline constexpr const char* kRunSettingsSymbol = "mirupon_run_settings";

// The module's entries, behind C names: run_settings(), and a message box
// for the other modes when SDL cannot show one (true when it was shown).
using RunSettingsEntry = int(int argc, char** argv);
inline constexpr const char* kShowMessageSymbol = "mirupon_show_message";
using ShowMessageEntry = bool(const char* title, const char* text);

}  // namespace mirupon::dialogs
