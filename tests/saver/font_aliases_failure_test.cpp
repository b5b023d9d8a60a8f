// The display module when fontconfig refuses the program's font aliases: the
// error is reported as its other start-up errors are (standard error and the
// debug log) and the run ends. A process of its own: the aliases are loaded
// once per process.
#include <gtest/gtest.h>

#include <string>

#include "platform/debug_log.h"
#include "platform/font_lookup.h"
#include "saver/module_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

namespace mirupon::saver {
namespace {

TEST(FontAliases, TheModuleReportsARefusedConfigurationAndEnds) {
  testing::Xvfb server("320x240x24");
  testing::TempFolder folder;
  render::replace_font_aliases("<fontconfig><alias><family>ＭＳ ゴシック</family>");
  SaverRunHooks hooks;
  hooks.program_folder = folder.path().string() + "/";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_module(ModuleTarget{true, 0}, hooks), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("書体の別名"), std::string::npos) << said;
  const std::string log = testing::read_bytes(folder / render::kDebugLogName);
  EXPECT_NE(log.find("書体の別名"), std::string::npos) << log;
}

}  // namespace
}  // namespace mirupon::saver
