// The saver's message box where SDL cannot show one, whichever helper
// programs the machine has: SDL runs zenity when it finds one on the PATH,
// so each case puts its own stand-in for zenity (or none) there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/desktop.h"
#include "tests/support/temp_folder.h"

namespace mirupon::render {
namespace {

struct HelperCase {
  const char* name;
  const char* zenity;  // the body of a zenity script; nullptr: none on the PATH
  bool keep_path;      // the machine's own PATH after the stand-in's folder
  bool fallback_shows;
};

void PrintTo(const HelperCase& helper, std::ostream* out) { *out << helper.name; }

class MessageBox : public ::testing::TestWithParam<HelperCase> {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("PATH")) old_path_ = old;
    if (const char* old = std::getenv("DISPLAY")) old_display_ = old;
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const HelperCase& helper = GetParam();
    if (helper.zenity) {
      const std::string path = folder_ / "zenity";
      mirupon::testing::write_bytes(path, std::string("#!/bin/sh\necho \"$@\" >> '") + (folder_ / "zenity.log") +
                                              "'\ncase \"$*\" in *--version*) echo 3.44.0; exit 0;; esac\n" +
                                              helper.zenity + "\n");
      ::chmod(path.c_str(), 0755);
    }
    const std::string path = folder_.path().string() + (helper.keep_path ? ":" + old_path_ : "");
    ::setenv("PATH", path.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    if (!old_display_.empty()) ::setenv("DISPLAY", old_display_.c_str(), 1);
    set_message_box_fallback(nullptr);
  }

  bool zenity_ran() const { return std::ifstream(folder_ / "zenity.log").good(); }

  mirupon::testing::TempFolder folder_;
  std::string old_path_, old_display_;
};

TEST_P(MessageBox, TheTextReachesStandardErrorAndTheFallbackWhenNoBoxWasAnswered) {
  const HelperCase& helper = GetParam();
  std::string shown;
  set_message_box_fallback([&](const std::string& title, const std::string& text) {
    shown = title + "|" + text;
    return true;
  });
  ::testing::internal::CaptureStderr();
  show_message_box("ミルポン", "'' is not a valid integer value");
  const std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("ミルポン: '' is not a valid integer value\n"), std::string::npos) << error;
  EXPECT_EQ(shown, helper.fallback_shows ? "ミルポン|'' is not a valid integer value" : "");
  if (helper.zenity) {
    EXPECT_TRUE(zenity_ran()) << "SDL went past the helper";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, MessageBox,
    ::testing::Values(HelperCase{"NoHelperProgram", nullptr, false, true},
                      // What zenity does without a display: SDL counted that as a box shown.
                      HelperCase{"ZenityWithoutADisplay", "echo 'Gtk-WARNING **: cannot open display:' >&2; exit 1",
                                 false, true},
                      // A box shown and closed from its title bar answers nothing either.
                      HelperCase{"ZenityClosedUnanswered", "exit 1", false, true},
                      // zenity prints the extra button that was pressed.
                      HelperCase{"ZenityAnswered", "echo OK; exit 1", false, false},
                      HelperCase{"ZenityFailingToStart", "exit 255", false, true},
                      // Whatever this machine has installed, without a display.
                      HelperCase{"TheMachinesOwnPath", nullptr, true, true}),
    [](const ::testing::TestParamInfo<HelperCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace mirupon::render
