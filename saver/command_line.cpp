/*
 * Turns the screen-saver arguments into a mode and the preview's window id.
 */
#include "saver/command_line.h"

#include <charconv>
#include <cstdint>

namespace mirupon::saver {

Mode mode_of(const std::vector<std::string>& arguments) {
  const std::string first = arguments.empty() ? std::string() : arguments[0];
  if (first == "/s" || first == "/S") return Mode::kSaver;
  if (first == "/p" || first == "/P") return Mode::kPreview;
  if (first.empty()) return Mode::kSettings;
  // Any word starting with /c or /C, such as "/c:1234", opens the settings.
  if (first.rfind("/c", 0) == 0 || first.rfind("/C", 0) == 0) return Mode::kSettings;
  return Mode::kNone;
}

Result<long> preview_window_id(const std::vector<std::string>& arguments) {
  const std::string text = arguments.size() > 1 ? arguments[1] : std::string();
  std::int32_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // A leading '+' is skipped, but "+-5" is still refused below by the check for a '-' after it.
  if (!text.empty() && text[0] == '+') ++begin;
  auto [stop, error] = std::from_chars(begin, end, value, 10);
  // Trailing text ("12a") or a value outside 32 bits makes the text an invalid integer.
  if (text.empty() || error != std::errc() || stop != end || (begin != text.data() && *begin == '-')) {
    return Error{"'" + text + "' is not a valid integer value"};
  }
  // X names windows with positive numbers; 0 is "no window".
  if (value <= 0) return Error{"'" + text + "' is not a window"};
  return static_cast<long>(value);
}

}  // namespace mirupon::saver
