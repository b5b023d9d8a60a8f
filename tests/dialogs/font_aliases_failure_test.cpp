// The settings run when fontconfig refuses the program's font aliases: the
// person is told in a message box and no dialog opens, since without the
// aliases the stored fonts would look missing. A process of its own: the
// aliases are loaded once per process.
#include <gtest/gtest.h>

#include <QStringList>

#include "dialogs/dialog_messages.h"
#include "dialogs/settings_run.h"
#include "platform/font_lookup.h"

namespace mirupon::dialogs {
namespace {

TEST(FontAliases, ARefusedConfigurationIsShownAndNothingOpens) {
  render::replace_font_aliases("<fontconfig><alias><family>ＭＳ ゴシック</family>");
  QStringList messages;
  set_message_hook([&messages](const QString& text) { messages << text; });
  char name[] = "mirupon";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(run_settings(1, argv), 1);
  set_message_hook(nullptr);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("書体の別名"))) << messages[0].toStdString();
  // Later lookups give the same answer and go on without the aliases.
  EXPECT_FALSE(render::load_font_aliases().ok());
  EXPECT_FALSE(render::font_family_installed("ＭＳ ゴシック"));
}

}  // namespace
}  // namespace mirupon::dialogs
