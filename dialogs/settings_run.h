// The settings mode of the program: the display settings dialog as the main
// window, the speech settings dialog opened from it, and the window sizes
// written when the run ends.
#pragma once

namespace mirupon::dialogs {

// Qt's own dialogs (colours, files, message buttons) in Japanese like the
// rest of the program, where Qt's translations are installed. Call it once
// the application object exists.
void install_japanese_translations();

// Runs the settings dialogs until the display settings dialog closes; the
// program's exit status.
int run_settings(int argc, char** argv);

// A message box with one OK button in a program that has no Qt application
// of its own; false when no display can be reached (Qt would abort there).
bool show_message_alone(const char* title, const char* text);

}  // namespace mirupon::dialogs
