// Both settings dialogs and the font dialog used with the keyboard alone,
// and on screens smaller or more scaled than the design: the 1280 × 1024
// screen the tests open on, 1024 × 768, and 1920 × 1080 at 200 % (960 × 540
// in the dialogs' pixels), all three laid out by the test's main.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/dialog_look.h"
#include "dialogs/dialog_messages.h"
#include "dialogs/display_settings_dialog.h"
#include "dialogs/font_picker.h"
#include "dialogs/speech_settings_dialog.h"
#include "platform/folders.h"
#include "store/settings_file.h"
#include "tests/support/eventually.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"

namespace mirupon::dialogs {
namespace {

using testing::eventually;
using testing::write_settings;
using namespace std::chrono_literals;

// Waits with Qt's event loop running, so the dialog goes on working.
void qt_pause(std::chrono::milliseconds pause) { QTest::qWait(static_cast<int>(pause.count())); }

QScreen* screen_named(const char* name) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() == QString::fromUtf8(name)) return screen;
  }
  return nullptr;
}

// Whether a control can be seen whole: inside the window's scrolled view
// and on its screen.
bool reachable(const QWidget* control) {
  const QWidget* window = control->window();
  const auto* area = window->findChild<QScrollArea*>();
  const QRect in_view(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
  const QRect on_screen(control->mapToGlobal(QPoint(0, 0)), control->size());
  return area->viewport()->rect().contains(in_view) && window->screen()->availableGeometry().contains(on_screen);
}

// Runs `act` once the modal dialog that `open` starts is up, then closes
// it; false when none came up. A button's access key presses it a moment
// later (the button shows itself pressed first), so the dialog is waited for.
bool with_modal(const std::function<void()>& open, const std::function<void(QDialog*)>& act) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!modal || seen) return;
    seen = true;
    poll.stop();
    modal->activateWindow();
    if (QTest::qWaitForWindowActive(modal)) act(modal);
    if (modal->isVisible()) modal->reject();
  });
  QWidget* window = QApplication::activeWindow();
  poll.start();
  open();
  eventually([&] { return seen; }, 2s, 20ms, qt_pause);
  poll.stop();
  // The window that opened it has the keyboard again.
  if (window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }
  return seen;
}

// An access key of a button or check box, which presses it a moment later.
void access_key(QWidget* window, Qt::Key key) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : window, key, Qt::AltModifier);
  QTest::qWait(200);
}

class KeyboardAndScreensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.program_folder = temp_ / "program/";
    folders_.data_folder = folders::data_folder_for(temp_ / "Windows");
    std::filesystem::create_directories(folders_.program_folder + "MiruponData");
    set_message_hook([this](const QString& text) { messages_.push_back(text); });
  }
  void TearDown() override { set_message_hook({}); }

  std::string data(const std::string& name) const { return folders_.data_folder + name; }

  // A dialog shown on the named screen and given the keyboard.
  // A window placed on the named screen before it is shown, as a window
  // manager would open it there.
  static void place_on(QWidget& window, const char* screen) {
    QScreen* on = screen_named(screen);
    window.setScreen(on);
    window.move(on->geometry().topLeft());
  }

  template <class Dialog>
  void show_on(Dialog& dialog, const char* screen) {
    place_on(dialog, screen);
    dialog.show();
    QCoreApplication::processEvents();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }

  static void type(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window, key, modifiers);
  }

  testing::TempFolder temp_;
  testing::ScopedDataHome home_{temp_.path().string()};
  DialogFolders folders_;
  std::vector<QString> messages_;
};

TEST_F(KeyboardAndScreensTest, TheDisplayDialogAnswersTheKeyboard) {
  MiruponSaverSetteiForm form(folders_);
  show_on(form, "screen");
  messages_.clear();
  EXPECT_EQ(QApplication::focusWidget(), form.MemoBun) << "typing goes to the message at once";

  // Return in the message is a new line, not OK.
  const int lines = form.MemoBun->blockCount();
  type(&form, Qt::Key_Return);
  EXPECT_EQ(form.MemoBun->blockCount(), lines + 1);
  EXPECT_TRUE(form.isVisible());

  // Tab walks the designed order round to the start, past what is disabled
  // or hidden (削除, the password editor and 登録, the switch without its
  // watcher), into the background group at its chosen item.
  const QWidget* order[] = {
      form.BtnFont,      form.BtnMojiColor, form.CheckListBoxHyojiHoho, form.ListBoxHaikei,    form.TrackBarSpeed,
      form.BtnAddHaikei, form.RadioPicture, form.BtnHaikeiColor,        form.CheckBoxPassWord, form.BtnOK,
      form.BtnTry,       form.BtnCancel,    form.BtnKotobaHenshu,       form.BtnHelp,          form.CheckBoxSpeak,
      form.MemoBun};
  for (const QWidget* next : order) {
    type(&form, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next)
        << next->objectName().toStdString() << ", not "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
  }

  // Access keys: a caption's letter reaches its control, a button's letter
  // presses it (the font dialog opens), and the captions keep their words.
  type(&form, Qt::Key_M, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), form.MemoBun);
  type(&form, Qt::Key_V, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), form.TrackBarSpeed);
  EXPECT_TRUE(with_modal([&] { type(&form, Qt::Key_F, Qt::AltModifier); }, [](QDialog*) {}));
  access_key(&form, Qt::Key_N);
  EXPECT_TRUE(form.RadioPlain->isChecked());
  EXPECT_EQ(form.BtnFont->text(), QStringLiteral("変更(&F)"));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("表示する文章(&M)"));

  // Return and keypad Enter press the button that has the focus.
  form.BtnMojiColor->setFocus();
  EXPECT_TRUE(with_modal([&] { type(&form, Qt::Key_Return); }, [](QDialog*) {}));
  form.BtnFont->setFocus();
  EXPECT_TRUE(with_modal([&] { type(&form, Qt::Key_Enter); }, [](QDialog*) {}));

  // Return in the password editor registers a valid password, not OK.
  QTest::mouseClick(form.CheckBoxPassWord, Qt::LeftButton, Qt::NoModifier,
                    QPoint(8, form.CheckBoxPassWord->height() / 2));
  ASSERT_TRUE(form.CheckBoxPassWord->isChecked());
  EXPECT_EQ(QApplication::focusWidget(), form.EditPassWord);
  QTest::keyClicks(form.EditPassWord, QStringLiteral("abc"));
  type(&form, Qt::Key_Return);
  EXPECT_TRUE(std::filesystem::exists(data("record1.dat")));
  EXPECT_EQ(form.EditPassWord->text(), QStringLiteral("***"));
  EXPECT_TRUE(form.isVisible());

  // Anywhere else, Return is OK.
  form.TrackBarSpeed->setFocus();
  type(&form, Qt::Key_Return);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(std::filesystem::exists(data("Settei.ini")));
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();

  // Escape is キャンセル.
  MiruponSaverSetteiForm again(folders_);
  show_on(again, "screen");
  type(&again, Qt::Key_Escape);
  EXPECT_EQ(again.result(), QDialog::Rejected);
  EXPECT_FALSE(again.isVisible());
}

TEST_F(KeyboardAndScreensTest, TheSpeechDialogAnswersTheKeyboard) {
  QCheckBox speak_switch;
  MiruponSaverSpeakSetteiForm dialog(&speak_switch, folders_);
  show_on(dialog, "screen");
  EXPECT_EQ(QApplication::focusWidget(), dialog.ComboBoxDengonNo);
  type(&dialog, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dialog.MemoSpeak);
  const int lines = dialog.MemoSpeak->blockCount();
  type(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.MemoSpeak->blockCount(), lines + 1) << "Return is a new line in the editor";
  dialog.MemoSpeak->setPlainText(QStringLiteral("こんにちわ。"));
  type(&dialog, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dialog.BtnPlay);
  type(&dialog, Qt::Key_Return);
  EXPECT_EQ(dialog.BtnPlay->text(), QStringLiteral("停止(&P)")) << "Return played the text";
  access_key(&dialog, Qt::Key_P);
  EXPECT_EQ(dialog.BtnPlay->text(), QStringLiteral("再生(&P)")) << "Alt+P stopped it";
  ASSERT_TRUE(dialog.BtnOK->isEnabled());

  access_key(&dialog, Qt::Key_R);
  EXPECT_TRUE(dialog.CheckBoxRandomNo->isChecked());
  type(&dialog, Qt::Key_I, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), dialog.EditFun);
  dialog.EditFun->selectAll();
  QTest::keyClicks(dialog.EditFun, QStringLiteral("7"));
  // Return in the interval is OK.
  type(&dialog, Qt::Key_Return);
  eventually([&] { return !dialog.isVisible(); }, 2s, 20ms, qt_pause);
  EXPECT_FALSE(dialog.isVisible());
  auto ini = store::SettingsFile::open(data("Settei.ini"));
  ASSERT_TRUE(ini.ok());
  EXPECT_EQ(ini->read_int("Speak", "Interval", -1), 7);
  EXPECT_EQ(ini->read_int("Speak", "RandomNo", -1), 1);

  show_on(dialog, "screen");
  type(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(KeyboardAndScreensTest, TheFontDialogAnswersTheKeyboardAndRefusesAFamilyNotInstalled) {
  MiruponSaverSetteiForm form(folders_);
  show_on(form, "screen");
  messages_.clear();
  bool walked = false;
  with_modal([&] { form.BtnFont->click(); },
             [&](QDialog* picker) {
               auto* family = picker->findChild<QLineEdit*>();
               auto* size = picker->findChild<QSpinBox*>();
               EXPECT_EQ(QApplication::focusWidget(), family)
                   << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
                   << " " << (QApplication::activeWindow() == picker);
               for (QLabel* caption : picker->findChildren<QLabel*>()) {
                 if (caption->text().contains(QChar(0x26))) {
                   EXPECT_NE(caption->buddy(), nullptr) << caption->text().toStdString();
                 }
               }
               // Alt+S reaches the size box instead of typing "s".
               const QString typed = family->text();
               QTest::keyClick(family, Qt::Key_S, Qt::AltModifier);
               EXPECT_EQ(family->text(), typed);
               EXPECT_EQ(QApplication::focusWidget(), size);
               // A family nobody installed is refused and the dialog stays.
               family->setFocus();
               family->selectAll();
               QTest::keyClicks(family, QStringLiteral("No Such Family"));
               QTest::keyClick(family, Qt::Key_Return);
               EXPECT_TRUE(picker->isVisible());
               EXPECT_EQ(messages_.size(), 1u);
               family->selectAll();
               QTest::keyClicks(family, QStringLiteral("IPAGothic"));
               QTest::keyClick(family, Qt::Key_Return);
               EXPECT_FALSE(picker->isVisible());
               walked = true;
             });
  EXPECT_TRUE(walked);
  EXPECT_EQ(form.current_settings().font_name, QStringLiteral("IPAGothic"));
}

// The stored size across two screens: cut to fit the scaled screen (where
// the dialog scrolls and OK and キャンセル stay reachable), stored as the
// person had it, and whole again on the large screen.
TEST_F(KeyboardAndScreensTest, TheStoredSizeSurvivesASmallScreen) {
  write_settings(folders_.data_folder,
                 "[SetteiForm]\nWidth=600\nHeight=700\n[SpeakSetteiForm]\nWidth=300\nHeight=200\n");
  {
    MiruponSaverSetteiForm form(folders_);
    QCheckBox speak_switch;
    MiruponSaverSpeakSetteiForm speech(&speak_switch, folders_);
    form.set_speech_dialog(&speech);
    show_on(form, "scaled");
    const QRect room = form.screen()->availableGeometry();
    EXPECT_TRUE(room.contains(form.frameGeometry()));
    EXPECT_LE(form.height(), 540) << form.screen()->name().toStdString() << " at " << form.x() << "," << form.y();
    auto* area = form.findChild<QScrollArea*>();
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << "the width makes room for the scroll bar";
    // Tab brings every control into view: OK and キャンセル too.
    for (QWidget* control : std::initializer_list<QWidget*>{form.BtnOK, form.BtnCancel, form.CheckBoxSpeak}) {
      control->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      EXPECT_TRUE(reachable(control)) << control->objectName().toStdString();
    }
    // The speech dialog's stored size was below its design: it opens at
    // the design, cut to the screen.
    place_on(speech, "scaled");
    speech.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(room.contains(speech.frameGeometry()));
    EXPECT_GE(speech.width(), MiruponSaverSpeakSetteiForm::kDesignWidth);
    speech.hide();
    ASSERT_TRUE(form.write_window_sizes().ok());
  }
  auto ini = store::SettingsFile::open(data("Settei.ini"));
  ASSERT_TRUE(ini.ok());
  EXPECT_EQ(ini->read_int("SetteiForm", "Width", -1), 600);
  EXPECT_EQ(ini->read_int("SetteiForm", "Height", -1), 700) << "not the cut 540";
  EXPECT_EQ(ini->read_int("SpeakSetteiForm", "Width", -1), MiruponSaverSpeakSetteiForm::kDesignWidth);
  EXPECT_EQ(ini->read_int("SpeakSetteiForm", "Height", -1), MiruponSaverSpeakSetteiForm::kDesignHeight);
  {
    MiruponSaverSetteiForm form(folders_);
    show_on(form, "screen");
    EXPECT_EQ(form.size(), QSize(600, 700));
    EXPECT_EQ(form.minimumSize(), QSize(MiruponSaverSetteiForm::kDesignWidth, MiruponSaverSetteiForm::kDesignHeight));
    EXPECT_FALSE(form.findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
    // A size the person chooses on this screen is the one stored.
    form.resize(640, 720);
    ASSERT_TRUE(form.write_window_sizes().ok());
  }
  ini = store::SettingsFile::open(data("Settei.ini"));
  ASSERT_TRUE(ini.ok());
  EXPECT_EQ(ini->read_int("SetteiForm", "Width", -1), 640);
  EXPECT_EQ(ini->read_int("SetteiForm", "Height", -1), 720);
}

TEST_F(KeyboardAndScreensTest, TheFontDialogKeepsItsButtonsOnTheScreenAtAnySampleSize) {
  MiruponSaverSetteiForm form(folders_);
  show_on(form, "small");
  for (int points : {100, 500}) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
      auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      picker->findChild<QSpinBox*>()->setValue(points);
      QCoreApplication::processEvents();
      const QRect room = picker->screen()->availableGeometry();
      EXPECT_TRUE(room.contains(picker->frameGeometry())) << points;
      for (QPushButton* button : picker->findChildren<QPushButton*>()) {
        EXPECT_TRUE(room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
            << button->text().toStdString();
      }
      checked = true;
      picker->reject();
    });
    form.BtnFont->click();
    EXPECT_TRUE(checked);
  }
}

// Without the text analysis, the command that installs it is there to read
// and copy, whole, on a line no other control covers.
TEST_F(KeyboardAndScreensTest, TheSpeechDialogShowsTheInstallCommandWhileTheAnalysisIsMissing) {
  QCheckBox speak_switch;
  MiruponSaverSpeakSetteiForm dialog(&speak_switch, folders_);
  speech::TextAnalyser missing;
  missing.program = temp_ / "no-open_jtalk";
  dialog.set_text_analyser(missing);
  show_on(dialog, "screen");
  QLabel* command = dialog.LblBunshoCommand;
  ASSERT_TRUE(command->isVisible());
  EXPECT_NE(command->text().indexOf(QStringLiteral("sudo apt install open-jtalk open-jtalk-mecab-naist-jdic")), -1)
      << command->text().toStdString();
  EXPECT_GE(command->width(), command->sizeHint().width()) << "cut";
  EXPECT_GE(command->height(), command->fontMetrics().height()) << "cut";
  EXPECT_TRUE(command->parentWidget()->rect().contains(command->geometry()));
  for (const QWidget* other : command->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (other == command || !other->isVisible()) continue;
    EXPECT_FALSE(command->geometry().intersects(other->geometry())) << other->objectName().toStdString();
  }
  // The secret message's controls that 内緒 brings up do not cover it either.
  dialog.CheckBoxNaisho->setChecked(true);
  for (const QWidget* other : {static_cast<QWidget*>(dialog.LblPassWord), static_cast<QWidget*>(dialog.EditPassWord),
                               static_cast<QWidget*>(dialog.BtnPassWord)}) {
    EXPECT_FALSE(command->geometry().intersects(other->geometry())) << other->objectName().toStdString();
  }
  dialog.set_text_analyser({});
  if (!speech::missing_analysis()) {
    EXPECT_FALSE(command->isVisible());
  }
}

// The regular-only Japanese faces stay bold where Qt would thicken them too
// little (a scaled screen) or not at all (64 pixels and more).
TEST_F(KeyboardAndScreensTest, BoldLettersStayBoldAtEveryScaleAndSize) {
  auto ink = [](const char* screen, int pixels, bool bold) {
    QLabel label(QStringLiteral("表示する文章"));
    label.setFont(pixel_font(QStringLiteral("ＭＳ Ｐゴシック"), pixels, bold));
    label.adjustSize();
    label.setScreen(screen_named(screen));
    label.move(screen_named(screen)->geometry().topLeft());
    label.show();
    const QImage image = label.grab().toImage();
    long dark = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    }
    return dark;
  };
  for (const char* screen : {"screen", "scaled"}) {
    for (int pixels : {12, 16, 19, 43, 96}) {
      const long regular = ink(screen, pixels, false);
      const long bold = ink(screen, pixels, true);
      EXPECT_GT(bold, regular * 135 / 100)
          << screen << " at " << pixels << " pixels: " << bold << " against " << regular;
    }
  }
}

// Pictures for a person to look at, at 1024 × 768 and at 200 % on 1920 ×
// 1080: MIRUPON_SCREENSHOTS names the folder they go to.
TEST_F(KeyboardAndScreensTest, Screenshots) {
  const char* folder = std::getenv("MIRUPON_SCREENSHOTS");
  if (!folder) GTEST_SKIP() << "MIRUPON_SCREENSHOTS is not set";
  const QString into = QString::fromUtf8(folder) + "/";
  for (const char* screen : {"small", "scaled"}) {
    const QString suffix = QString::fromUtf8(screen == std::string("small") ? "-1024x768.png" : "-1920x1080-200.png");
    MiruponSaverSetteiForm form(folders_);
    QCheckBox speak_switch;
    MiruponSaverSpeakSetteiForm speech(form.CheckBoxSpeak, folders_);
    form.set_speech_dialog(&speech);
    show_on(form, screen);
    QTest::qWait(200);
    EXPECT_TRUE(form.grab().save(into + "display" + suffix));
    form.BtnOK->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.grab().save(into + "display-at-ok" + suffix));
    bool grabbed = false;
    QTimer::singleShot(200, [&] {
      if (auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        picker->findChild<QSpinBox*>()->setValue(100);
        QCoreApplication::processEvents();
        grabbed = picker->grab().save(into + "font" + suffix);
        picker->reject();
      }
    });
    form.BtnFont->click();
    EXPECT_TRUE(grabbed);
    place_on(speech, screen);
    speech.show();
    QTest::qWait(200);
    EXPECT_TRUE(speech.grab().save(into + "speech" + suffix));
    speech.hide();
  }
}

}  // namespace
}  // namespace mirupon::dialogs
