// Small desktop services of the saver: its message box and the pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mirupon::render {

// A modal message box with one OK button, the caption the application's
// title, kept above the window `parent` (an SDL window id; 0 for none).
// The text always goes to standard error as well. When SDL's box was not
// answered (SDL could not show one, or the helper program it runs, such as
// zenity, ended without showing it), the fallback shows the text. A SIGTERM,
// SIGINT or SIGHUP while a box is up ends the program and the box with it.
void show_message_box(const std::string& title, const std::string& text, std::uint32_t parent = 0);

// Shows a message box by other means (the program's own toolkit); returns
// whether it was shown. Unset: no fallback.
using MessageBoxFallback = std::function<bool(const std::string& title, const std::string& text)>;
void set_message_box_fallback(MessageBoxFallback fallback);

// Hides or shows the mouse pointer over the program's windows.
void set_cursor_visible(bool visible);

}  // namespace mirupon::render
