// "文章から作る" in the speech dialog, on a headless X server of its own with
// the real open_jtalk: the display dialog's message offered, the notation in
// the editor as one undoable edit, the play-to-confirm rule unchanged, and
// the buttons disabled with a hint when the analysis is missing. With
// MIRUPON_SCREENSHOT_DIR set, the screen before and after a conversion is
// saved there as PNG.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "dialogs/dialog_messages.h"
#include "dialogs/display_settings_dialog.h"
#include "dialogs/settings_run.h"
#include "dialogs/speech_settings_dialog.h"
#include "dialogs/text_conversion_box.h"
#include "platform/text_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

namespace mirupon::dialogs {
namespace {

void screenshot(const char* name) {
  const char* folder = std::getenv("MIRUPON_SCREENSHOT_DIR");
  if (folder == nullptr) return;
  QTest::qWait(200);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromUtf8(folder) + "/" + name + ".png");
}

// Does what a user does in the modal conversion box once it is open.
void when_box_opens(const std::function<void(TextConversionBox*)>& act) {
  QTimer::singleShot(50, [act] {
    auto* box = qobject_cast<TextConversionBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    act(box);
  });
}

class TextConversionDialogTest : public ::testing::Test {
 protected:
  TextConversionDialogTest() {
    folders_.program_folder = temp_ / "program/";
    folders_.data_folder = temp_ / "Zelvanta/MiruponData/";
    set_message_hook([this](const QString& text) { messages_ << text; });
    display_ = std::make_unique<MiruponSaverSetteiForm>(folders_);
    speech_ = std::make_unique<MiruponSaverSpeakSetteiForm>(display_->CheckBoxSpeak, folders_);
  }
  ~TextConversionDialogTest() override { set_message_hook({}); }

  testing::TempFolder temp_;
  DialogFolders folders_;
  QStringList messages_;
  std::unique_ptr<MiruponSaverSetteiForm> display_;
  std::unique_ptr<MiruponSaverSpeakSetteiForm> speech_;
};

TEST_F(TextConversionDialogTest, TheMessageBecomesNotationThatCtrlZTakesBack) {
  if (speech::missing_analysis()) GTEST_SKIP() << *speech::missing_analysis();
  display_->MemoBun->setPlainText(QStringLiteral("今日はいい天気ですね。"));
  speech_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(speech_.get()));
  const QString before = speech_->MemoSpeak->toPlainText();
  // Without Settei.ini the built-in text counts as confirmed.
  ASSERT_TRUE(speech_->SpeakConfirmed());
  ASSERT_TRUE(speech_->BtnBunshoSpeak->isEnabled());
  EXPECT_FALSE(speech_->BtnBunshoNaisho->isEnabled());  // the secret message is off
  screenshot("speech-dialog-before-conversion");

  QString offered;
  when_box_opens([&](TextConversionBox* box) {
    offered = box->MemoBunsho->toPlainText();
    screenshot("conversion-box");
    QTest::mouseClick(box->BtnHenkan, Qt::LeftButton);
  });
  QTest::mouseClick(speech_->BtnBunshoSpeak, Qt::LeftButton);
  EXPECT_EQ(offered, QStringLiteral("今日はいい天気ですね。"));
  EXPECT_EQ(speech_->MemoSpeak->toPlainText(), QStringLiteral("きょ'ーわ/い'い/て'んきで_すね。"));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
  // A converted text is an edit like any other: played before it counts.
  EXPECT_FALSE(speech_->SpeakConfirmed());
  EXPECT_FALSE(speech_->BtnOK->isEnabled());
  EXPECT_FALSE(display_->CheckBoxSpeak->isChecked());
  EXPECT_NE(speech_->LblSpeakFault->text().indexOf(QStringLiteral("誤りはありません")), -1);
  screenshot("speech-dialog-after-conversion");

  speech_->MemoSpeak->setFocus();
  QTest::keyClick(speech_->MemoSpeak, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(speech_->MemoSpeak->toPlainText(), before);
  QTest::keyClick(speech_->MemoSpeak, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(speech_->MemoSpeak->toPlainText(), QStringLiteral("きょ'ーわ/い'い/て'んきで_すね。"));
  speech_->hide();
}

TEST_F(TextConversionDialogTest, AFailedOrCancelledConversionLeavesTheEditorAlone) {
  if (speech::missing_analysis()) GTEST_SKIP() << *speech::missing_analysis();
  speech_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(speech_.get()));
  const QString before = speech_->MemoSpeak->toPlainText();
  bool still_open = false;
  when_box_opens([&](TextConversionBox* box) {
    box->MemoBunsho->setPlainText(QStringLiteral("§です"));
    QTest::mouseClick(box->BtnHenkan, Qt::LeftButton);
    // The conversion runs beside the window; once it has ended, the message
    // was shown and the box stays for a correction.
    EXPECT_TRUE(QTest::qWaitFor([box] { return !box->converting(); }, 10000));
    still_open = box->isVisible();
    QTest::mouseClick(box->BtnCancel, Qt::LeftButton);
  });
  QTest::mouseClick(speech_->BtnBunshoSpeak, Qt::LeftButton);
  EXPECT_TRUE(still_open);
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_NE(messages_[0].indexOf(QStringLiteral("1 文字目の「§」")), -1) << messages_[0].toStdString();
  EXPECT_EQ(speech_->MemoSpeak->toPlainText(), before);
  EXPECT_TRUE(speech_->SpeakConfirmed());
  speech_->hide();
}

TEST_F(TextConversionDialogTest, TheEditorsOwnJapaneseIsOfferedBeforeTheMessage) {
  if (speech::missing_analysis()) GTEST_SKIP() << *speech::missing_analysis();
  display_->MemoBun->setPlainText(QStringLiteral("表示する文です。"));
  speech_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(speech_.get()));
  struct Case {
    QString in_editor;
    QString offered;
  } cases[] = {
      // What the user typed in kanji and kana, that the check refuses.
      {QStringLiteral("会議は18:00からです。"), QStringLiteral("会議は18:00からです。")},
      // Notation, or nothing: the display dialog's message.
      {QStringLiteral("きょ'うわ/いい/て'んきですね。"), QStringLiteral("表示する文です。")},
      {QString(), QStringLiteral("表示する文です。")},
  };
  for (const Case& c : cases) {
    speech_->MemoSpeak->setPlainText(c.in_editor);
    if (!c.in_editor.isEmpty() && c.offered == c.in_editor) {
      // The check points to the conversion.
      EXPECT_NE(speech_->LblSpeakFault->text().indexOf(QStringLiteral("「文章から作る」")), -1)
          << speech_->LblSpeakFault->text().toStdString();
    }
    QString offered;
    when_box_opens([&](TextConversionBox* box) {
      offered = box->MemoBunsho->toPlainText();
      QTest::mouseClick(box->BtnCancel, Qt::LeftButton);
    });
    QTest::mouseClick(speech_->BtnBunshoSpeak, Qt::LeftButton);
    EXPECT_EQ(offered, c.offered) << c.in_editor.toStdString();
  }
  speech_->hide();
}

TEST_F(TextConversionDialogTest, WithoutOpenJTalkTheButtonsAreDisabledAndSayWhatToInstall) {
  speech::TextAnalyser missing;
  missing.program = temp_ / "no-open_jtalk";
  speech_->set_text_analyser(missing);
  speech_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(speech_.get()));
  EXPECT_FALSE(speech_->BtnBunshoSpeak->isEnabled());
  EXPECT_FALSE(speech_->BtnBunshoNaisho->isEnabled());
  EXPECT_NE(speech_->BtnBunshoSpeak->toolTip().indexOf(QStringLiteral("open-jtalk open-jtalk-mecab-naist-jdic")), -1);
  EXPECT_TRUE(speech_->LblBunshoHint->isVisible());
  EXPECT_NE(speech_->LblBunshoHint->text().indexOf(QStringLiteral("open-jtalk")), -1);
  screenshot("speech-dialog-without-open-jtalk");
  // The secret message's button follows its editor once the analysis is back.
  speech_->set_text_analyser({});
  if (!speech::missing_analysis()) {
    EXPECT_TRUE(speech_->BtnBunshoSpeak->isEnabled());
    EXPECT_TRUE(speech_->LblBunshoHint->text().isEmpty());
    EXPECT_FALSE(speech_->BtnBunshoNaisho->isEnabled());
    speech_->MemoNaisho->setEnabled(true);
    EXPECT_TRUE(speech_->BtnBunshoNaisho->isEnabled());
  }
  speech_->hide();
}

}  // namespace
}  // namespace mirupon::dialogs

int main(int argc, char** argv) {
  // A real X server, as a user's desktop has, rather than the offscreen one;
  // listing the tests at build time needs none.
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::string_view(argv[i]) == "--gtest_list_tests";
  std::optional<mirupon::testing::Xvfb> xvfb;
  if (listing) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else {
    xvfb.emplace("1024x768x24");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (!mirupon::render::load_font_aliases()) return 1;
  QApplication application(argc, argv);
  mirupon::dialogs::install_japanese_translations();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
