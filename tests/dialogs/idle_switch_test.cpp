// The display dialog's switch for starting the saver after idle minutes:
// it writes or removes mirupon-idle's autostart entry on OK only, and sits
// where no control of the original layout was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/dialog_messages.h"
#include "dialogs/display_settings_dialog.h"
#include "platform/folders.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"

namespace mirupon::dialogs {
namespace {

using testing::read_bytes;
using testing::write_bytes;

class IdleSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.program_folder = temp_ / "program/";
    folders_.data_folder = folders::data_folder_for(temp_ / "Windows");
    std::filesystem::create_directories(folders_.program_folder + "MiruponData");
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
    setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    set_message_hook([this](const QString& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    set_message_hook({});
    if (old_config_) {
      setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // The watcher and its template beside the program, as the build lays them.
  void place_watcher() {
    write_bytes(folders_.program_folder + "mirupon-idle", "#!/bin/sh\n");
    std::filesystem::permissions(folders_.program_folder + "mirupon-idle", std::filesystem::perms::owner_all);
    write_bytes(folders_.program_folder + "mirupon-idle-autostart.desktop", "[Desktop Entry]\nExec=@EXEC@\n");
  }
  std::string entry() const { return temp_ / "config/autostart/mirupon-idle.desktop"; }

  std::unique_ptr<MiruponSaverSetteiForm> open_dialog() {
    auto form = std::make_unique<MiruponSaverSetteiForm>(folders_);
    form->show();
    messages_.clear();  // the missing sample pictures, which are not the point here
    return form;
  }

  testing::TempFolder temp_;
  testing::ScopedDataHome home_{temp_.path().string()};
  std::optional<std::string> old_config_;
  DialogFolders folders_;
  std::vector<QString> messages_;
};

TEST_F(IdleSwitchTest, OkWritesAndRemovesTheEntryAndCancelTouchesNothing) {
  place_watcher();
  {
    auto form = open_dialog();
    EXPECT_TRUE(form->CheckBoxJidoKido->isEnabled());
    EXPECT_FALSE(form->CheckBoxJidoKido->isChecked());
    EXPECT_FALSE(form->SpinJidoFun->isEnabled());
    EXPECT_EQ(form->SpinJidoFun->value(), 10);
    form->CheckBoxJidoKido->setChecked(true);
    form->SpinJidoFun->setValue(3);
    form->BtnCancel->click();
  }
  EXPECT_FALSE(std::filesystem::exists(entry()));
  {
    auto form = open_dialog();
    form->CheckBoxJidoKido->setChecked(true);
    EXPECT_TRUE(form->SpinJidoFun->isEnabled());
    form->SpinJidoFun->setValue(3);
    form->BtnOK->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  EXPECT_EQ(read_bytes(entry()), "[Desktop Entry]\nExec=" + folders_.program_folder + "mirupon-idle --after 180\n");
  {
    auto form = open_dialog();
    EXPECT_TRUE(form->CheckBoxJidoKido->isChecked());
    EXPECT_EQ(form->SpinJidoFun->value(), 3);
    form->CheckBoxJidoKido->setChecked(false);
    form->BtnOK->click();
  }
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(IdleSwitchTest, AnUnchangedSwitchLeavesAHandWrittenEntryAsItIs) {
  place_watcher();
  write_bytes(entry(), "[Desktop Entry]\nExec=/elsewhere/mirupon-idle --after 90\n");
  auto form = open_dialog();
  EXPECT_TRUE(form->CheckBoxJidoKido->isChecked());
  EXPECT_EQ(form->SpinJidoFun->value(), 2);
  form->BtnOK->click();
  EXPECT_EQ(read_bytes(entry()), "[Desktop Entry]\nExec=/elsewhere/mirupon-idle --after 90\n");
}

TEST_F(IdleSwitchTest, WithoutTheWatcherTheSwitchIsOffAndAFailedWriteKeepsTheDialogOpen) {
  {
    auto form = open_dialog();
    EXPECT_FALSE(form->CheckBoxJidoKido->isEnabled());
    EXPECT_NE(form->CheckBoxJidoKido->toolTip().indexOf(QStringLiteral("mirupon-idle")), -1);
  }
  place_watcher();
  write_bytes(temp_ / "config/autostart", "a file where the folder should be");
  auto form = open_dialog();
  form->CheckBoxJidoKido->setChecked(true);
  form->BtnOK->click();
  EXPECT_NE(form->result(), QDialog::Accepted);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].indexOf(QStringLiteral("autostart")), -1) << messages_[0].toStdString();
}

// The switch takes the free end of the OK row: no control of the original
// layout moves or is covered.
TEST_F(IdleSwitchTest, FitsBesideTheOriginalControls) {
  place_watcher();
  auto form = open_dialog();
  QApplication::processEvents();
  const QWidget* added[] = {form->CheckBoxJidoKido, form->SpinJidoFun, form->LblJidoFun};
  EXPECT_EQ(form->BtnOK->geometry(), QRect(8, 512, 113, 28));
  EXPECT_EQ(form->BtnCancel->geometry(), QRect(8, 554, 113, 28));
  for (const QWidget* mine : added) {
    EXPECT_TRUE(QRect(0, 0, 529, 611).contains(mine->geometry())) << mine->objectName().toStdString();
    EXPECT_GE(mine->width(), mine->sizeHint().width() - 4) << mine->objectName().toStdString() << " is cut";
    for (const QWidget* other : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (other == mine || !other->isVisible() ||
          std::find(std::begin(added), std::end(added), other) != std::end(added)) {
        continue;
      }
      EXPECT_FALSE(mine->geometry().intersects(other->geometry()))
          << mine->objectName().toStdString() << " covers " << other->objectName().toStdString();
    }
  }
  if (const char* folder = std::getenv("MIRUPON_SCREENSHOTS")) {
    form->CheckBoxJidoKido->setChecked(true);
    ASSERT_TRUE(form->grab().save(QString::fromUtf8(folder) + "/display-idle-switch.png"));
  }
}

}  // namespace
}  // namespace mirupon::dialogs
