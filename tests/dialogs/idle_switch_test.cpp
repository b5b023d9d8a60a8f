// The display dialog's switch for starting the saver after idle minutes:
// it shows on only for an entry that starts this copy's watcher, OK makes
// the entry and the running watcher match it, and it sits where no control
// of the original layout was.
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

#include <QCoreApplication>
#include <QThread>

#include <signal.h>

#include "dialogs/dialog_messages.h"
#include "dialogs/display_settings_dialog.h"
#include "idle/autostart.h"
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
    std::filesystem::create_directories(temp_ / "runtime");
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
      if (const char* old = std::getenv(name)) old_environment_.emplace_back(name, old);
    }
    setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (temp_ / "runtime").c_str(), 1);
    set_message_hook([this](const QString& text) { messages_.push_back(text); });
  }
  void TearDown() override {
    // The stand-in watchers this test started.
    const std::string lock = idle::watcher_lock_path();
    for (int i = 0; i < 100; ++i) {
      auto running = idle::running_watcher(lock);
      if (!running) break;
      if (i == 0) ::kill(running->pid, SIGTERM);
      QThread::msleep(30);
    }
    set_message_hook({});
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : old_environment_) setenv(name.c_str(), value.c_str(), 1);
  }

  // The watcher and its template beside the program, as the build lays them.
  // The watcher stands in for mirupon-idle: it writes down how it was
  // started and holds the session's lock, as the real one does, until it is
  // told to end.
  void place_watcher() {
    const std::string watcher = folders_.program_folder + "mirupon-idle";
    write_bytes(watcher, "#!/bin/sh\necho \"$*\" >> '" + started() +
                             "'\nexec perl -MFcntl=:flock -e 'open(my $f, \">\", $ARGV[0]) or exit 1; "
                             "flock($f, LOCK_EX | LOCK_NB) or exit 1; $SIG{TERM} = sub { exit 0 }; sleep 30' '" +
                             idle::watcher_lock_path() + "' \"$0\" \"$@\"\n");
    std::filesystem::permissions(watcher, std::filesystem::perms::owner_all);
    write_bytes(folders_.program_folder + "mirupon-idle-autostart.desktop", "[Desktop Entry]\nExec=@EXEC@\n");
  }
  std::string entry() const { return temp_ / "config/autostart/mirupon-idle.desktop"; }
  std::string started() const { return temp_ / "started.txt"; }
  std::string watcher() const { return folders_.program_folder + "mirupon-idle"; }
  std::string ours(int seconds) const {
    return "[Desktop Entry]\nExec=" + watcher() + " --after " + std::to_string(seconds) + "\n";
  }

  std::unique_ptr<MiruponSaverSetteiForm> open_dialog() {
    auto form = std::make_unique<MiruponSaverSetteiForm>(folders_);
    form->show();
    QCoreApplication::processEvents();
    messages_.clear();  // the missing sample pictures, which are not the point here
    return form;
  }

  testing::TempFolder temp_;
  testing::ScopedDataHome home_{temp_.path().string()};
  std::vector<std::pair<std::string, std::string>> old_environment_;
  std::string data(const std::string& name) const { return folders_.data_folder + name; }

  DialogFolders folders_;
  std::vector<QString> messages_;
};

TEST_F(IdleSwitchTest, OkWritesTheEntryStartsTheWatcherAndStopsItAgain) {
  place_watcher();
  {
    auto form = open_dialog();
    EXPECT_TRUE(form->CheckBoxJidoKido->isEnabled());
    EXPECT_FALSE(form->CheckBoxJidoKido->isChecked());
    EXPECT_FALSE(form->SpinJidoFun->isEnabled());
    EXPECT_FALSE(form->LblJidoFun->isEnabled()) << "the unit greys with the switch";
    EXPECT_EQ(form->SpinJidoFun->value(), 10);
    form->CheckBoxJidoKido->setChecked(true);
    EXPECT_TRUE(form->LblJidoFun->isEnabled());
    form->SpinJidoFun->setValue(3);
    form->BtnCancel->click();
  }
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_FALSE(std::filesystem::exists(started())) << "Cancel starts nothing";
  {
    auto form = open_dialog();
    form->CheckBoxJidoKido->setChecked(true);
    EXPECT_TRUE(form->SpinJidoFun->isEnabled());
    form->SpinJidoFun->setValue(3);
    form->BtnOK->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  EXPECT_EQ(read_bytes(entry()), ours(180));
  // Started at once, not only at the next login.
  EXPECT_EQ(read_bytes(started()), "--after 180\n");
  auto running = idle::running_watcher(idle::watcher_lock_path());
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->program, watcher());
  {  // OK with nothing changed: the watcher that runs is left alone.
    auto form = open_dialog();
    EXPECT_TRUE(form->CheckBoxJidoKido->isChecked());
    EXPECT_EQ(form->SpinJidoFun->value(), 3);
    form->BtnOK->click();
  }
  EXPECT_EQ(read_bytes(started()), "--after 180\n");
  {  // Another wait: the watcher makes way for one with the new wait.
    auto form = open_dialog();
    form->SpinJidoFun->setValue(5);
    form->BtnOK->click();
  }
  EXPECT_EQ(read_bytes(entry()), ours(300));
  EXPECT_EQ(read_bytes(started()), "--after 180\n--after 300\n");
  running = idle::running_watcher(idle::watcher_lock_path());
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->after, (std::vector<std::string>{"--after", "300"}));
  {
    auto form = open_dialog();
    form->CheckBoxJidoKido->setChecked(false);
    form->BtnOK->click();
  }
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_FALSE(idle::running_watcher(idle::watcher_lock_path())) << "switched off, it stops";
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
}

// The switch against what may lie in the autostart folder: on only for an
// entry that starts this watcher; OK leaves the entry as the switch shows it.
TEST_F(IdleSwitchTest, ShowsOnlyWhatTheNextLoginDoesAndOkRepairsTheRest) {
  place_watcher();
  const std::string other = temp_ / "elsewhere/mirupon-idle";
  write_bytes(other, "#!/bin/sh\n");
  std::filesystem::permissions(other, std::filesystem::perms::owner_all);
  const struct {
    const char* what;
    std::string text;  // "" for no entry
    bool shown_on;
    bool kept_after_ok;  // the entry is still there, unchanged
  } cases[] = {
      {"missing", "", false, false},
      {"this watcher", ours(120), true, true},
      {"this watcher, quoted", "[Desktop Entry]\nExec=\"" + watcher() + "\" --after 120\n", true, false},
      {"another copy's watcher", "[Desktop Entry]\nExec=" + other + " --after 90\n", false, true},
      {"hidden by the desktop", ours(120) + "Hidden=true\n", false, false},
      {"turned off in GNOME", ours(120) + "X-GNOME-Autostart-enabled=false\n", false, false},
      {"a removed program", "[Desktop Entry]\nExec=" + (temp_ / "gone/mirupon-idle") + " --after 60\n", false, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(entry());
    if (!c.text.empty()) write_bytes(entry(), c.text);
    {
      auto form = open_dialog();
      EXPECT_EQ(form->CheckBoxJidoKido->isChecked(), c.shown_on) << c.what;
      EXPECT_EQ(form->SpinJidoFun->value(), c.shown_on ? 2 : 10) << c.what;
      if (!c.shown_on && !c.text.empty()) {
        EXPECT_FALSE(form->CheckBoxJidoKido->toolTip().isEmpty()) << c.what;
      }
      form->BtnOK->click();
      EXPECT_EQ(form->result(), QDialog::Accepted) << c.what;
    }
    if (c.shown_on) {
      // On is on: the entry reads as this copy writes it, and the watcher runs.
      EXPECT_EQ(read_bytes(entry()), ours(120)) << c.what;
      EXPECT_TRUE(idle::running_watcher(idle::watcher_lock_path())) << c.what;
    } else if (c.kept_after_ok) {
      EXPECT_EQ(read_bytes(entry()), c.text) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(entry())) << c.what;
    }
  }
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
}

// The entry the switch writes reads back as this watcher's, from a folder
// whose name the Exec line must quote and escape.
TEST_F(IdleSwitchTest, AnEntryForAFolderWithAnAwkwardNameReadsBackAsOn) {
  folders_.program_folder = temp_ / "ミルポン 配布 100%$HOME \"x\" a\\b/";
  std::filesystem::create_directories(folders_.program_folder + "MiruponData");
  place_watcher();
  {
    auto form = open_dialog();
    form->CheckBoxJidoKido->setChecked(true);
    form->BtnOK->click();
  }
  const idle::AutostartEntryState state = idle::inspect_autostart(temp_ / "config/autostart", watcher());
  EXPECT_EQ(state.effect, idle::AutostartEffect::kRunsThisWatcher) << read_bytes(entry());
  EXPECT_EQ(state.program, watcher());
  EXPECT_EQ(state.seconds, 600);
  auto form = open_dialog();
  EXPECT_TRUE(form->CheckBoxJidoKido->isChecked());
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
}

TEST_F(IdleSwitchTest, ZeroMinutesAreRefusedAndAWatcherThatCannotRunIsSaidPlainly) {
  place_watcher();
  {
    auto form = open_dialog();
    form->CheckBoxJidoKido->setChecked(true);
    form->SpinJidoFun->setValue(0);
    form->BtnOK->click();
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].indexOf(QStringLiteral("1 分以上")), -1) << messages_[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(std::filesystem::exists(data("Settei.ini"))) << "nothing written";
  }
  // A watcher that ends at once (no desktop it can watch, say).
  write_bytes(watcher(), "#!/bin/sh\nexit 2\n");
  messages_.clear();
  auto form = open_dialog();
  form->CheckBoxJidoKido->setChecked(true);
  form->BtnOK->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(read_bytes(entry()), ours(600));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].indexOf(QStringLiteral("次にログインしたとき")), -1) << messages_[0].toStdString();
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

  // Without the entry's template beside the watcher: what is missing, in
  // words a person knows.
  std::filesystem::remove(temp_ / "config/autostart");
  std::filesystem::remove(folders_.program_folder + "mirupon-idle-autostart.desktop");
  messages_.clear();
  auto again = open_dialog();
  again->CheckBoxJidoKido->setChecked(true);
  again->BtnOK->click();
  EXPECT_NE(again->result(), QDialog::Accepted);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].indexOf(QStringLiteral("mirupon-idle-autostart.desktop")), -1);
  EXPECT_EQ(messages_[0].indexOf(QStringLiteral("雛形")), -1) << messages_[0].toStdString();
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
    for (const QWidget* other :
         form->BtnOK->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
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
