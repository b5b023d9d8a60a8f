/*
 * Recognizes XScreenSaver's display-module arguments and picks the window to draw into: a
 * --window-id flag first, then $XSCREENSAVER_WINDOW, and the root window otherwise.
 * parse_window_id checks every id from either source.
 */
#include "saver/module_arguments.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace mirupon::saver {
namespace {

bool is_root_flag(const std::string& word) { return word == "--root" || word == "-root"; }
bool is_window_flag(const std::string& word) { return word == "--window-id" || word == "-window-id"; }

}  // namespace

bool is_module_request(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& word) { return is_root_flag(word) || is_window_flag(word); });
}

std::optional<unsigned long> parse_window_id(const std::string& text) {
  int base = 10;
  std::size_t start = 0;
  // "0x" alone is too short to switch base, so it is read as decimal and fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  }
  // X resource ids fit in 29 bits; anything wider names no window.
  std::uint32_t value = 0;
  const char* begin = text.data() + start;
  const char* end = text.data() + text.size();
  // Signs are refused outright, so "+5" and "-5" name no window.
  if (begin == end || *begin == '+' || *begin == '-') return std::nullopt;
  auto [stop, error] = std::from_chars(begin, end, value, base);
  // "0x400001" gives 4194305, while trailing text, 0 and "0x20000000" are refused.
  if (error != std::errc() || stop != end || value == 0 || value > 0x1FFFFFFFu) return std::nullopt;
  return static_cast<unsigned long>(value);
}

Result<ModuleTarget> module_target(const std::vector<std::string>& arguments, const char* xscreensaver_window) {
  // An explicit window wins over --root: a settings program's preview may
  // append it to a command that already says --root.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Only the first window flag counts; with no word after it the id is empty and an error is
    // returned.
    if (!is_window_flag(arguments[i])) continue;
    const std::string text = i + 1 < arguments.size() ? arguments[i + 1] : std::string();
    auto id = parse_window_id(text);
    if (!id) return Error{"'" + text + "' is not a window id (decimal, or hexadecimal after 0x)"};
    return ModuleTarget{false, *id};
  }
  // An empty variable is treated like an unset one.
  if (xscreensaver_window && *xscreensaver_window) {
    auto id = parse_window_id(xscreensaver_window);
    if (!id) return Error{std::string("XSCREENSAVER_WINDOW='") + xscreensaver_window + "' is not a window id"};
    return ModuleTarget{false, *id};
  }
  return ModuleTarget{true, 0};
}

bool is_install_xscreensaver_request(const std::vector<std::string>& arguments) {
  // Only the first argument is looked at, so the flag later in the line is ignored.
  return !arguments.empty() && (arguments[0] == "--install-xscreensaver" || arguments[0] == "-install-xscreensaver");
}

}  // namespace mirupon::saver
