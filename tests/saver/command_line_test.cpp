/*
 * Checks how the saver's command line is read: mode_of picks the mode from the first argument,
 * ignoring the switch letter's case, and preview_window_id turns a preview request's second
 * argument into a positive decimal window id or into an error that quotes the argument.
 */
#include "saver/command_line.h"

#include <gtest/gtest.h>

namespace mirupon::saver {
namespace {

TEST(CommandLine, TheFirstArgumentChoosesTheMode) {
  // Only the settings switch may carry a suffix (/c:1234, /config); /s:1 and /p1234 give no mode,
  // while no argument or an empty one opens the settings.
  const struct {
    std::vector<std::string> arguments;
    Mode mode;
  } cases[] = {
      {{"/s"}, Mode::kSaver},
      {{"/S"}, Mode::kSaver},
      {{"/s:1"}, Mode::kNone},
      {{"-s"}, Mode::kNone},
      {{"/s", "extra"}, Mode::kSaver},
      {{"/p", "1234"}, Mode::kPreview},
      {{"/P"}, Mode::kPreview},
      {{"/p1234"}, Mode::kNone},
      {{}, Mode::kSettings},
      {{""}, Mode::kSettings},
      {{"/c"}, Mode::kSettings},
      {{"/C"}, Mode::kSettings},
      {{"/c:1234"}, Mode::kSettings},
      {{"/config"}, Mode::kSettings},
      {{"/x"}, Mode::kNone},
      {{"s"}, Mode::kNone},
      {{"/"}, Mode::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mode_of(c.arguments), c.mode) << (c.arguments.empty() ? "(none)" : c.arguments[0]);
  }
}

TEST(CommandLine, ThePreviewTakesADecimalWindowId) {
  EXPECT_EQ(*preview_window_id({"/p", "1234"}), 1234);
  EXPECT_EQ(*preview_window_id({"/p", "+77"}), 77);
  EXPECT_EQ(*preview_window_id({"/p", "2147483647"}), 2147483647);
  // One leading plus is accepted, but a doubled sign, hexadecimal, spaces, trailing junk and one
  // past the int range are refused.
  for (const char* bad : {"", "abc", "12x", "2147483648", "0x10", " 5", "+-1"}) {
    auto id = preview_window_id({"/p", bad});
    ASSERT_FALSE(id) << bad;
    EXPECT_EQ(id.error().message, std::string("'") + bad + "' is not a valid integer value");
  }
  EXPECT_FALSE(preview_window_id({"/P"}));
  // These parse as integers but name no window, so they get their own message.
  for (const char* no_window : {"-1", "0", "-2147483648"}) {
    auto id = preview_window_id({"/p", no_window});
    ASSERT_FALSE(id) << no_window;
    EXPECT_EQ(id.error().message, std::string("'") + no_window + "' is not a window");
  }
}

}  // namespace
}  // namespace mirupon::saver
