// The settings mode of the program: the display settings dialog as the main
// window, the speech settings dialog opened from it, and the window sizes
// written when the run ends.
#pragma once

namespace mirupon::dialogs {

// Runs the settings dialogs until the display settings dialog closes; the
// program's exit status.
int run_settings(int argc, char** argv);

}  // namespace mirupon::dialogs
