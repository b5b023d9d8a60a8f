// The pieces both settings dialogs use: the interface face and the trial's
// data folder.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <filesystem>

#include "dialogs/display_settings_dialog.h"
#include "dialogs/settings_trial.h"
#include "dialogs/ui_font.h"
#include "platform/folders.h"
#include "store/password_record.h"
#include "store/saver_settings.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"

namespace mirupon::dialogs {
namespace {

using testing::read_bytes;
using testing::write_bytes;

// apply_ui_font sets only the family, on the widget and on every widget below it. Pixel size and
// bold set on a control stay, and a label showing a pixmap keeps its own family.
TEST(ApplyUiFont, GivesEveryControlTheFaceAndKeepsTheRest) {
  QWidget container;
  QFont base;
  base.setFamilies({QStringLiteral("DejaVu Serif")});
  base.setPixelSize(11);
  container.setFont(base);
  auto* inner = new QWidget(&container);
  auto* button = new QPushButton(QStringLiteral("ok"), inner);
  QFont big = button->font();
  big.setPixelSize(19);
  big.setBold(true);
  button->setFont(big);
  auto* label = new QLabel(QStringLiteral("text"), &container);
  auto* picture = new QLabel(&container);
  picture->setPixmap(QPixmap(4, 4));
  QFont picture_font = picture->font();
  picture_font.setFamilies({QStringLiteral("DejaVu Sans Mono")});
  picture->setFont(picture_font);

  apply_ui_font(&container, QStringLiteral("IPAPGothic"));
  // The casts give the braced list one element type, QWidget*, so it can form an initializer list.
  for (QWidget* widget : {&container, inner, static_cast<QWidget*>(button), static_cast<QWidget*>(label)}) {
    EXPECT_EQ(widget->font().family(), QStringLiteral("IPAPGothic")) << widget->metaObject()->className();
  }
  EXPECT_EQ(button->font().pixelSize(), 19);
  EXPECT_TRUE(button->font().bold());
  EXPECT_EQ(label->font().pixelSize(), 11);
  EXPECT_EQ(picture->font().family(), QStringLiteral("DejaVu Sans Mono")) << "pictures are left alone";
  EXPECT_FALSE(interface_font_face().isEmpty());
}

TEST(SettingsTrial, CopiesTheStoredFilesAndWritesTheUnsavedSettingsOverThem) {
  testing::TempFolder temp;
  // The data folder is the one folders::data_folder_for derives from a Windows folder under the
  // temporary folder. The trial below is read from the same layout under its own home.
  DialogFolders folders{temp / "program/", folders::data_folder_for(temp / "Windows")};
  testing::write_settings(folders.data_folder, "[Speak]\nUse=1\nSpeed=250\n[Text]\nStringCount=1\n0=stored\n");
  write_bytes(folders.data_folder + "Speak3.txt", "a'\r\n");
  ASSERT_TRUE(store::write_password_record(folders.data_folder + "record1.dat", "pw").ok());
  const std::string stored_ini = read_bytes(folders.data_folder + "Settei.ini");

  DisplaySettings settings;
  settings.message_lines = {"unsaved"};
  settings.font_name = QStringLiteral("ＭＳ ゴシック");
  settings.text_color = QColor(1, 2, 3);
  settings.background_color = QColor(0, 0, 0);
  settings.methods = {true, false, false, false, false, false, false};
  settings.password = true;
  bool speech_written = false;
  const std::string home = temp / "trial";
  // prepare_trial_folder copies the stored files into the trial home, then calls the given writer.
  // speech_written shows that Speak3.txt was already there when the writer ran, so the writer
  // comes after the copies.
  const Status prepared = prepare_trial_folder(home, folders, settings, [&](const std::string& data_folder) {
    speech_written = std::filesystem::exists(data_folder + "Speak3.txt");  // after the copies
    return Status();
  });
  ASSERT_TRUE(prepared.ok()) << prepared.error().message;
  EXPECT_TRUE(speech_written);

  store::LoadRequest request;
  request.data_folder = folders::data_folder_for(home + "/Windows");
  request.program_folder = folders.program_folder;
  request.screen_width = 800;
  // Every font counts as installed, so no font is treated as missing while loading.
  request.font_installed = [](const std::string&) { return true; };
  auto trial = store::load_saver_settings(request);
  ASSERT_TRUE(trial.ok()) << trial.error().message;
  // The message lines and method flags come from the unsaved settings handed in, while speed,
  // speech text and password come from the copied files.
  EXPECT_EQ(trial->MessageLines, std::vector<std::string>{"unsaved"});
  EXPECT_EQ(trial->SpeechSpeed, 250) << "the speech settings come along";
  EXPECT_EQ(trial->SpeechTexts[3], "a'");
  EXPECT_EQ(trial->ExitPassword, "pw");
  EXPECT_EQ(trial->ShowMethods[1], false);
  // The trial writes only into its own home, so the stored Settei.ini keeps its bytes.
  EXPECT_EQ(read_bytes(folders.data_folder + "Settei.ini"), stored_ini) << "the stored settings are untouched";
}

}  // namespace
}  // namespace mirupon::dialogs
