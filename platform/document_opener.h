// Opening a document or an address with the desktop's default program.
#pragma once

#include <chrono>
#include <string>

namespace mirupon::platform {

// Starts `xdg-open PATH_OR_URL` directly, never through a shell, and waits
// at most `answer_wait` for its answer. False when the text is empty or
// starts with "-" (it would read as an option), when it is not an address
// ("scheme://...", "mailto:") and no such file exists (xdg-open reports
// that only after it has started), when xdg-open cannot be started, and
// when it ends with a failure within the wait. An xdg-open still running
// then is busy with its viewer (some desktops wait for the viewer to close)
// and counts as success; it is left to run, and collected when it ends.
bool open_document(const std::string& path_or_url, std::chrono::milliseconds answer_wait);

}  // namespace mirupon::platform
