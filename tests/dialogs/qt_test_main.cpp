// The dialogs' tests run inside one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "dialogs/settings_run.h"
#include "dialogs/ui_font.h"
#include "platform/text_writer.h"

namespace {

// "試してみる" starts the running program itself with "/s"; in these tests
// that is this program. Started so, with MIRUPON_TEST_TRIAL_RECORD set, it
// stands in for the saver: it writes down its arguments and the data home it
// was given, and ends.
int stand_in_for_the_saver(int argc, char** argv, const char* record) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += std::string(argv[i]) + " ";
  const char* home = std::getenv("XDG_DATA_HOME");
  line += home ? home : "";
  if (std::FILE* out = std::fopen(record, "w")) {
    std::fputs(line.c_str(), out);
    std::fclose(out);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* record = std::getenv("MIRUPON_TEST_TRIAL_RECORD");
  if (record && argc == 2 && std::strcmp(argv[1], "/s") == 0) return stand_in_for_the_saver(argc, argv, record);
  // A desktop-sized screen (the offscreen platform's own is 800 × 600, less
  // than the display dialog's designed height).
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  std::string config;
  if (!platform || std::strcmp(platform, "offscreen") == 0) {
    config = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/mirupon-offscreen-screen-" +
             std::to_string(::getpid()) + ".json";
    if (std::FILE* out = std::fopen(config.c_str(), "w")) {
      // Beside it, the screens the dialogs must also fit: 1024 × 768, and
      // 1920 × 1080 at 200 % (960 × 540 in the dialogs' pixels).
      std::fputs(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                 R"( {"name": "small", "x": 1280, "y": 0, "width": 1024, "height": 768,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},)"
                 R"( {"name": "scaled", "x": 2304, "y": 0, "width": 960, "height": 540,)"
                 R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})",
                 out);
      std::fclose(out);
      setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
  }
  if (!mirupon::render::load_font_aliases()) return 1;
  QApplication application(argc, argv);
  if (!config.empty()) std::remove(config.c_str());  // read once, at the start
  mirupon::dialogs::install_japanese_translations();
  mirupon::dialogs::keep_synthetic_bold();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
