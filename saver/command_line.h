// The screen-saver arguments: "/s" runs the saver, "/p ID" shows the preview
// inside window ID, "/c..." or nothing opens the settings; anything else
// ends the program at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace mirupon::saver {

enum class Mode { kSaver, kPreview, kSettings, kNone };

// `arguments` are the words after the program's name.
Mode mode_of(const std::vector<std::string>& arguments);

// The preview's window id: the second argument as a signed 32-bit decimal
// integer; a missing or malformed one gives the conversion error to show,
// one that cannot name a window (0 or below) says so.
Result<long> preview_window_id(const std::vector<std::string>& arguments);

}  // namespace mirupon::saver
