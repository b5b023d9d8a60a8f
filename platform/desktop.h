// Small desktop services of the saver: its message box and the pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mirupon::render {

// A modal message box with one OK button, the caption the application's
// title, kept above the window `parent` (an SDL window id; 0 for none).
// When SDL cannot show the box (it needs a helper program on some
// desktops), the fallback shows it; when that cannot either, the text goes
// to standard error.
void show_message_box(const std::string& title, const std::string& text, std::uint32_t parent = 0);

// Shows a message box by other means (the program's own toolkit); returns
// whether it was shown. Unset: no fallback.
using MessageBoxFallback = std::function<bool(const std::string& title, const std::string& text)>;
void set_message_box_fallback(MessageBoxFallback fallback);

// Hides or shows the mouse pointer over the program's windows.
void set_cursor_visible(bool visible);

}  // namespace mirupon::render
