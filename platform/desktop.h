// Small desktop services of the saver: its message box and the pointer.
#pragma once

#include <cstdint>
#include <string>

namespace mirupon::render {

// A modal message box with one OK button, the caption the application's
// title, kept above the window `parent` (an SDL window id; 0 for none).
// Without a display the text goes to standard error instead.
void show_message_box(const std::string& title, const std::string& text, std::uint32_t parent = 0);

// Hides or shows the mouse pointer over the program's windows.
void set_cursor_visible(bool visible);

}  // namespace mirupon::render
