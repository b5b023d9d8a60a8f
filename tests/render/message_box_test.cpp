// The saver's message box where SDL cannot show one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/desktop.h"

namespace mirupon::render {
namespace {

TEST(MessageBox, FallsBackToTheProgramsOwnBoxWithoutADisplay) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  std::string shown;
  set_message_box_fallback([&](const std::string& title, const std::string& text) {
    shown = title + "|" + text;
    return true;
  });
  show_message_box("ミルポン", "Settei.ini を読めません");
  EXPECT_EQ(shown, "ミルポン|Settei.ini を読めません");

  // A fallback that cannot show it either leaves standard error.
  set_message_box_fallback([](const std::string&, const std::string&) { return false; });
  ::testing::internal::CaptureStderr();
  show_message_box("ミルポン", "二度目");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ミルポン: 二度目"), std::string::npos);
  set_message_box_fallback(nullptr);
}

}  // namespace
}  // namespace mirupon::render
