// The speech settings dialog with the real synthesizer library, playing into
// SDL's dummy sound driver, and real files in a temporary data folder.
#include "dialogs/speech_settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTextCursor>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "dialogs/dialog_messages.h"
#include "dialogs/display_settings_dialog.h"
#include "dialogs/pitch_picture.h"
#include "platform/cp932.h"
#include "store/settings_file.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace mirupon::dialogs {
namespace {

using testing::eventually;
using testing::read_bytes;
using testing::write_bytes;
using namespace std::chrono_literals;

// Waits with Qt's event loop running, so the dialog goes on working.
void qt_pause(std::chrono::milliseconds pause) { QTest::qWait(static_cast<int>(pause.count())); }

// Converts UTF-8 to CP932 bytes, the encoding the dialog's files are compared in; value() assumes
// the conversion succeeds.
std::string sjis(const std::string& utf8) { return cp932::from_utf8(utf8).value(); }

// Each test gets an empty temporary program and data folder, a checkbox standing for the display
// dialog's speech switch, and a list of every message the dialog would have shown.
class SpeechDialogTest : public ::testing::Test {
 protected:
  SpeechDialogTest() {
    folders_.program_folder = temp_ / "program/";
    folders_.data_folder = temp_ / "Zelvanta/MiruponData/";
    // The hook collects messages instead of showing them, so tests compare their text; the
    // destructor clears it before messages_ goes away.
    set_message_hook([this](const QString& text) { messages_ << text; });
  }
  ~SpeechDialogTest() override { set_message_hook({}); }

  std::string data(const std::string& name) const { return folders_.data_folder + name; }
  bool exists(const std::string& name) const { return std::filesystem::exists(data(name)); }

  // Settei.ini with the given lines (UTF-8, one setting a line).
  void write_ini(const std::string& lines) {
    // Every line, the last included, ends in CRLF: "[Speak]\nDengonNo=2" becomes
    // "[Speak]\r\nDengonNo=2\r\n". For the last piece find gives npos, substr takes the rest, and
    // at jumps to the end.
    std::string ini;
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = lines.find('\n', at);
      ini += lines.substr(at, end - at) + "\r\n";
      at = end == std::string::npos ? lines.size() : end + 1;
    }
    write_bytes(data("Settei.ini"), sjis(ini));
  }

  // A missing key reads as the fallback, -999 by default, and a file that fails to open reads as
  // -1000, so tests tell an unwritten key from an unwritten file.
  int ini_int(const char* section, const char* key, int fallback = -999) const {
    auto ini = store::SettingsFile::open(data("Settei.ini"));
    return ini ? ini->read_int(section, key, fallback) : -1000;
  }

  // A dialog shown without a modal loop, as the display dialog would show it.
  std::unique_ptr<MiruponSaverSpeakSetteiForm> open_dialog() {
    // The dialog gets the switch it turns on or off and the folders it reads and writes.
    auto dialog = std::make_unique<MiruponSaverSpeakSetteiForm>(&speak_switch_, folders_);
    dialog->show();
    return dialog;
  }

  static void wait_until(const std::function<bool()>& done, int milliseconds = 8000) {
    // Polls every 20 ms, up to 8 seconds by default, pausing through qt_pause so the dialog's
    // events and playback keep going.
    eventually(done, std::chrono::milliseconds(milliseconds), 20ms, qt_pause);
  }

  testing::TempFolder temp_;
  DialogFolders folders_;
  QCheckBox speak_switch_;
  QStringList messages_;
};

// With no Settei.ini the built-in text shows and counts as confirmed. OK writes the default Speak
// and Naisho keys, stores no Speak1.txt for the untouched built-in text, and checks the switch.
TEST_F(SpeechDialogTest, FirstRunAcceptsOkAtOnceAndStoresNoSpeechFile) {
  speak_switch_.setChecked(false);
  auto dialog = open_dialog();
  EXPECT_TRUE(dialog->BtnOK->isEnabled());
  EXPECT_EQ(dialog->MemoSpeak->toPlainText(),
            "これわ、みるぽ'んで'す。\nかんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。");
  EXPECT_TRUE(dialog->LblSpeakFault->text().startsWith("誤りはありません"));

  dialog->BtnOK->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
  EXPECT_EQ(ini_int("Speak", "DengonNo"), 1);
  EXPECT_EQ(ini_int("Speak", "RandomNo"), 0);
  EXPECT_EQ(ini_int("Speak", "Speed"), 100);
  EXPECT_EQ(ini_int("Speak", "Interval"), 1);
  EXPECT_EQ(ini_int("Naisho", "Use"), 0);
  EXPECT_FALSE(exists("Speak1.txt"));
  EXPECT_TRUE(speak_switch_.isChecked());
}

TEST_F(SpeechDialogTest, RefusedTextIsMarkedAndNotStoredUntilAPlaySucceeds) {
  write_ini("[Speak]\nDengonNo=2");
  speak_switch_.setChecked(true);
  auto dialog = open_dialog();
  // No Speak2.txt: the untouched built-in text counts as confirmed.
  EXPECT_TRUE(dialog->BtnOK->isEnabled());

  dialog->MemoSpeak->setPlainText("きょ'うわ\nいい/天気です。");
  EXPECT_FALSE(dialog->BtnOK->isEnabled());
  EXPECT_FALSE(speak_switch_.isChecked());
  // Kanji lead to the conversion.
  EXPECT_EQ(dialog->LblSpeakFault->text(),
            "2 行目 4 文字目「天」: 漢字は使えません (かなで書いてください)。「文章から作る」で変換できます");

  dialog->BtnPlay->click();
  // A refused play shows one message and stores nothing.
  EXPECT_EQ(messages_, QStringList{"再生できません。\n漢字かな交じりの文章は「文章から作る」で音声記号列にできます。"});
  EXPECT_FALSE(exists("Speak2.txt"));
  EXPECT_FALSE(dialog->BtnOK->isEnabled());
  // The button's caption returns to 再生 within a second after the refused play.
  wait_until([&] { return dialog->BtnPlay->text() == "再生(&P)"; }, 1000);
  EXPECT_EQ(dialog->BtnPlay->text(), "再生(&P)");

  dialog->MemoSpeak->setPlainText("きょ'うわ\nいい/て'んきです。");
  EXPECT_TRUE(dialog->LblSpeakFault->text().startsWith("誤りはありません"));
  // Playing a text without faults stores it under the selected number, 2 here, with CRLF line
  // ends, and confirms it, so OK turns on.
  dialog->BtnPlay->click();
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_EQ(dialog->BtnPlay->text(), "停止(&P)");
  EXPECT_EQ(read_bytes(data("Speak2.txt")), sjis("きょ'うわ\r\nいい/て'んきです。\r\n"));
  EXPECT_TRUE(dialog->BtnOK->isEnabled());
  // The switch is checked again only by OK.
  EXPECT_FALSE(speak_switch_.isChecked());

  // A second click on the same button stops playback and restores its caption.
  dialog->BtnPlay->click();  // 停止
  EXPECT_FALSE(dialog->is_playing());
  EXPECT_EQ(dialog->BtnPlay->text(), "再生(&P)");
}

// Each control answers to its design name, as the display dialog's do, and
// no control of the dialog is left unnamed.
TEST_F(SpeechDialogTest, ControlsCarryTheirDesignNames) {
  auto dialog = open_dialog();
  const std::pair<const char*, QWidget*> controls[] = {
      {"LabelSetumei", dialog->LabelSetumei},
      {"BtnHelp", dialog->BtnHelp},
      {"Label6", dialog->Label6},
      {"ComboBoxDengonNo", dialog->ComboBoxDengonNo},
      {"MemoSpeak", dialog->MemoSpeak},
      {"LblSpeakFault", dialog->LblSpeakFault},
      {"PitchSpeak", dialog->PitchSpeak},
      {"BtnPlay", dialog->BtnPlay},
      {"EditFun", dialog->EditFun},
      {"Label4", dialog->Label4},
      {"CheckBoxRandomNo", dialog->CheckBoxRandomNo},
      {"Label5", dialog->Label5},
      {"CheckBoxNaisho", dialog->CheckBoxNaisho},
      {"LblPassWord", dialog->LblPassWord},
      {"EditPassWord", dialog->EditPassWord},
      {"BtnPassWord", dialog->BtnPassWord},
      {"BtnNaishoPlay", dialog->BtnNaishoPlay},
      {"MemoNaisho", dialog->MemoNaisho},
      {"LblNaishoFault", dialog->LblNaishoFault},
      {"PitchNaisho", dialog->PitchNaisho},
      {"Label1", dialog->Label1},
      {"Label2", dialog->Label2},
      {"Label3", dialog->Label3},
      {"TrackBar1", dialog->TrackBar1},
      {"BtnOK", dialog->BtnOK},
      {"BtnCancel", dialog->BtnCancel},
      {"BtnBunshoSpeak", dialog->BtnBunshoSpeak},
      {"BtnBunshoNaisho", dialog->BtnBunshoNaisho},
      {"LblBunshoHint", dialog->LblBunshoHint},
      {"LblBunshoCommand", dialog->LblBunshoCommand},
  };
  for (const auto& [name, control] : controls) {
    EXPECT_EQ(dialog->findChild<QWidget*>(QString::fromUtf8(name)), control) << name;
  }
  // Every control sits on the dialog's scrolling client.
  const auto children = dialog->BtnOK->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // The count must equal the listed controls, so a control added to the client without being
  // listed here makes this fail.
  EXPECT_EQ(children.size(), static_cast<qsizetype>(std::size(controls)));
  for (const QWidget* child : children) EXPECT_FALSE(child->objectName().isEmpty()) << child->metaObject()->className();
}

// Combo index i selects message number i + 1. Index 2 loads Speak3.txt with its CRLF read back as
// newlines; index 3, with no Speak4.txt, gives an empty text.
TEST_F(SpeechDialogTest, SwitchingTheNumberLoadsItsFileAndKeepsTheFlags) {
  write_ini("[Speak]\nDengonNo=1");
  write_bytes(data("Speak1.txt"), sjis("あ'め。\r\n"));
  write_bytes(data("Speak3.txt"), sjis("さくら\r\nさい'た。\r\n"));
  auto dialog = open_dialog();
  EXPECT_EQ(dialog->MemoSpeak->toPlainText(), "あ'め。");
  EXPECT_TRUE(dialog->BtnOK->isEnabled());

  dialog->ComboBoxDengonNo->setCurrentIndex(2);
  EXPECT_EQ(dialog->MemoSpeak->toPlainText(), "さくら\nさい'た。");
  // A text loaded from its file counts as confirmed without a play.
  EXPECT_TRUE(dialog->SpeakConfirmed());

  dialog->ComboBoxDengonNo->setCurrentIndex(3);
  EXPECT_EQ(dialog->MemoSpeak->toPlainText(), "");
  // OK stays enabled for the empty text. The refusal comes on click: a message naming No4, the
  // dialog still open, and DengonNo unchanged.
  EXPECT_TRUE(dialog->BtnOK->isEnabled());
  dialog->BtnOK->click();
  EXPECT_EQ(messages_, QStringList{"伝言No4の伝言を設定してください。"});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(ini_int("Speak", "DengonNo"), 1);
}

// parse_interval takes leading spaces, a sign, and decimal or hexadecimal with a $, x, 0x or 0X
// prefix. Trailing spaces, tabs, fractions, exponents, bare prefixes and values outside int are
// refused. $FFFFFFFF is 4294967295, above INT_MAX, so it fails. INT_MIN is written -2147483647 - 1
// because 2147483648 does not fit in int.
TEST(IntervalText, IsParsedAsAWholeNumber) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {{"0", 0},
                        {"-5", -5},
                        {"  12", 12},
                        {"+7", 7},
                        {"$1F", 31},
                        {"x10", 16},
                        {"0X10", 16},
                        {"-$10", -16},
                        {"2147483647", 2147483647},
                        {"-2147483648", -2147483647 - 1},
                        {"2147483648", {}},
                        {"1.5", {}},
                        {"abc", {}},
                        {"", {}},
                        {"   ", {}},
                        {"12 ", {}},
                        {"-", {}},
                        {"$", {}},
                        {"0x", {}},
                        {"1e3", {}},
                        {"$FFFFFFFF", {}},
                        {"\t1", {}}};
  for (const Case& c : cases) EXPECT_EQ(parse_interval(c.text), c.value) << "\"" << c.text << "\"";
}

// OK writes Speed and RandomNo before it parses the interval. A refusal therefore leaves those two
// in Settei.ini, while Interval and Naisho Use stay missing and read as -999.
TEST_F(SpeechDialogTest, RefusedIntervalKeepsTheKeysWrittenBeforeIt) {
  auto dialog = open_dialog();
  dialog->ComboBoxDengonNo->setCurrentIndex(0);
  dialog->TrackBar1->setValue(150);
  dialog->CheckBoxRandomNo->setChecked(true);
  // Empty text is refused like the others, each time with the same message.
  for (const char* refused : {"1.5", "abc", ""}) {
    dialog->EditFun->setText(refused);
    dialog->BtnOK->click();
    EXPECT_TRUE(dialog->isVisible()) << refused;
  }
  EXPECT_EQ(messages_, QStringList(3, "しゃべる間隔は整数で指定してください。"));
  EXPECT_EQ(ini_int("Speak", "Speed"), 150);
  EXPECT_EQ(ini_int("Speak", "RandomNo"), 1);
  EXPECT_EQ(ini_int("Speak", "Interval"), -999);
  EXPECT_EQ(ini_int("Naisho", "Use"), -999);

  // Leading spaces before a sign are accepted.
  dialog->EditFun->setText("  -3");
  dialog->BtnOK->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(ini_int("Speak", "Interval"), -3);
}

// Turning the secret switch on shows the password field, turns OK off, and keeps the secret editor
// disabled until a password is registered.
TEST_F(SpeechDialogTest, SecretMessageNeedsARegisteredPasswordAndAPlay) {
  write_ini("[Speak]\nDengonNo=1");
  auto dialog = open_dialog();
  ASSERT_TRUE(dialog->BtnOK->isEnabled());

  dialog->CheckBoxNaisho->setChecked(true);
  EXPECT_TRUE(dialog->EditPassWord->isVisible());
  EXPECT_FALSE(dialog->BtnOK->isEnabled());
  EXPECT_FALSE(dialog->MemoNaisho->isEnabled());

  // A space, '*' or non-ASCII text leaves the register button off, following PasswordEntry's rule.
  for (const char* refused : {"a b", "ab*", "あい"}) {
    dialog->EditPassWord->setText(refused);
    EXPECT_FALSE(dialog->BtnPassWord->isEnabled()) << refused;
  }
  dialog->EditPassWord->setText("abc");
  ASSERT_TRUE(dialog->BtnPassWord->isEnabled());
  // Registering masks the field with one asterisk per character, disables the button, writes
  // record2.dat and enables the secret editor. OK stays off until a secret text is played.
  dialog->BtnPassWord->click();
  EXPECT_EQ(dialog->EditPassWord->text(), "***");
  EXPECT_FALSE(dialog->BtnPassWord->isEnabled());
  EXPECT_EQ(read_bytes(data("record2.dat")).size(), 408u);
  EXPECT_TRUE(dialog->MemoNaisho->isEnabled());
  EXPECT_FALSE(dialog->BtnOK->isEnabled());

  dialog->MemoNaisho->setPlainText("ないしょ'です。");
  ASSERT_TRUE(dialog->BtnNaishoPlay->isEnabled());
  dialog->BtnNaishoPlay->click();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
  EXPECT_TRUE(dialog->BtnOK->isEnabled());
  dialog->BtnNaishoPlay->click();  // 停止
  // OK writes Naisho Use=1 and writes the secret text, with CRLF ends, to N_Speak.txt.
  dialog->BtnOK->click();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(ini_int("Naisho", "Use"), 1);
  EXPECT_EQ(read_bytes(data("N_Speak.txt")), sjis("ないしょ'です。\r\n"));

  // Shown again: the stored length in asterisks, and the stored secret text
  // counts as confirmed until the switch is set anew.
  dialog->show();
  EXPECT_EQ(dialog->EditPassWord->text(), "***");
  EXPECT_TRUE(dialog->CheckBoxNaisho->isChecked());
  EXPECT_TRUE(dialog->BtnOK->isEnabled());
  // Clearing the switch and setting it again withdraws the confirmation, so OK turns off.
  dialog->CheckBoxNaisho->setChecked(false);
  dialog->CheckBoxNaisho->setChecked(true);
  EXPECT_FALSE(dialog->BtnOK->isEnabled());
}

// reject() while speech plays leaves the dialog open with ClosePending set. It hides, rejected,
// once playback ends; wait_until keeps the event loop running until then.
TEST_F(SpeechDialogTest, CloseWhilePlayingWaitsForTheEndOfSpeech) {
  auto dialog = open_dialog();
  dialog->MemoSpeak->setPlainText("あ'め。");
  dialog->BtnPlay->click();
  ASSERT_TRUE(dialog->is_playing());
  dialog->reject();  // the close box and Escape come here too
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->ClosePending());
  wait_until([&] { return !dialog->isVisible(); });
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_FALSE(dialog->is_playing());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_EQ(dialog->BtnPlay->text(), "再生(&P)");
}

// The display dialog's CheckBoxSpeak is the speech switch here. An edit without a play clears it
// and disables BtnKotobaHenshu, and Cancel leaves it cleared without writing Settei.ini.
TEST_F(SpeechDialogTest, CancelAfterAnUnplayedEditSwitchesSpeechOffInTheDisplayDialog) {
  MiruponSaverSetteiForm display(folders_);
  MiruponSaverSpeakSetteiForm dialog(display.CheckBoxSpeak, folders_);
  display.set_speech_dialog(&dialog);
  ASSERT_TRUE(display.CheckBoxSpeak->isChecked());
  dialog.show();
  dialog.MemoSpeak->appendPlainText("もっと。");
  EXPECT_FALSE(display.CheckBoxSpeak->isChecked());
  EXPECT_FALSE(display.BtnKotobaHenshu->isEnabled());
  dialog.BtnCancel->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(display.CheckBoxSpeak->isChecked());
  EXPECT_FALSE(exists("Settei.ini"));
}

// あ'め/さくら gives five cells, one per mora; the apostrophe and the slash take none. step_at samples
// the middle of a cell on the high or low row and counts it as drawn when the pixel is strongly
// blue.
TEST(PitchPictureDrawing, PutsEachMoraOnItsLevel) {
  PitchPicture picture;
  picture.resize(300, 46);
  picture.show_check(speech::check_notation({"あ'め/さくら"}));
  const QImage image = picture.grab().toImage();
  ASSERT_EQ(picture.cells().size(), 5u);
  const auto step_at = [&](std::size_t cell, bool high) {
    const PitchPicture::Cell& c = picture.cells()[cell];
    const QColor colour = image.pixelColor(c.x + c.width / 2, high ? picture.high_y() : picture.low_y());
    return colour.blue() > 150 && colour.red() < 60;
  };
  // あ high, め low; さ low, く and ら high.
  EXPECT_TRUE(step_at(0, true));
  EXPECT_FALSE(step_at(0, false));
  EXPECT_TRUE(step_at(1, false));
  EXPECT_TRUE(step_at(2, false));
  EXPECT_TRUE(step_at(3, true));
  EXPECT_TRUE(step_at(4, true));
  // The apostrophe marks あ as the nucleus, and the slash starts a phrase at さ.
  EXPECT_TRUE(picture.cells()[0].mora->nucleus);
  EXPECT_TRUE(picture.cells()[2].phrase_start);
}

TEST(PitchPictureDrawing, DrawsNoFallAfterAPhraseAccentedOnItsLastMora) {
  // The voice keeps such a phrase level to its end; only a nucleus with a
  // mora after it in its phrase falls, drawn red.
  const auto red_pixels = [](const char* notation) {
    PitchPicture picture;
    picture.resize(300, 46);
    picture.show_check(speech::check_notation({notation}));
    const QImage image = picture.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Only strongly red pixels are counted, across the whole picture.
        if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++count;
      }
    }
    return count;
  };
  // Unaccented はし gives the baseline count. Accents on a phrase's last mora add nothing, while は'し
  // adds a fall.
  const int pause_mark_only = red_pixels("はし");
  EXPECT_EQ(red_pixels("はし'"), pause_mark_only);
  EXPECT_EQ(red_pixels("あめ'/が/ふる"), pause_mark_only);
  EXPECT_GT(red_pixels("は'し"), pause_mark_only) << "a fall within the phrase is drawn";
}

TEST_F(SpeechDialogTest, ATextWithANulIsRefusedAsTheCheckSays) {
  write_ini("[Speak]\nDengonNo=1");
  auto dialog = open_dialog();
  // Column 5 is the NUL: あ, the apostrophe, め and 。 take columns 1 to 4.
  dialog->MemoSpeak->setPlainText(QString::fromUtf8("あ'め。") + QChar(0) + QString::fromUtf8("ふ'る。"));
  const QString fault = dialog->LblSpeakFault->text();
  EXPECT_TRUE(fault.startsWith("1 行目 5 文字目「U+0000」")) << fault.toStdString();
  dialog->BtnPlay->click();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith("再生できません。")) << messages_[0].toStdString();
  EXPECT_FALSE(exists("Speak1.txt")) << "only what the voice would speak in full is stored";
  EXPECT_FALSE(dialog->BtnOK->isEnabled());
}

// Positions count UTF-16 units in the editor. In あかﾞき the half-width sound mark is at 2, and the
// combining U+3099 after か is at 1. A line separator takes one position, so 天 lands at 4 in the
// third case; in the last, あ, newline, か, separator and き put 天 at 5.
TEST_F(SpeechDialogTest, TheFaultUnderlineMarksTheCharacterTheLineNames) {
  struct Case {
    QString text;
    int position;  // of the character the fault names, in the editor
  };
  const QChar line_break(QChar::LineSeparator);  // what Shift+Return puts in
  const Case cases[] = {
      {QString::fromUtf8("あかﾞき"), 2},
      {QString::fromUtf8("か") + QChar(0x3099) + QString::fromUtf8("き天"), 1},
      {QString::fromUtf8("あ") + line_break + QString::fromUtf8("いい天"), 4},
      {QString::fromUtf8("あ\nか") + line_break + QString::fromUtf8("き天く"), 5},
  };
  auto dialog = open_dialog();
  for (const Case& c : cases) {
    dialog->MemoSpeak->setPlainText(QString());
    // Inserted through the editor's cursor, as typed text would be.
    dialog->MemoSpeak->textCursor().insertText(c.text);
    const QList<QTextEdit::ExtraSelection> marks = dialog->MemoSpeak->extraSelections();
    ASSERT_EQ(marks.size(), 1) << c.text.toStdString();
    EXPECT_EQ(marks[0].cursor.selectionStart(), c.position) << c.text.toStdString();
    EXPECT_EQ(marks[0].cursor.selectionEnd(), c.position + 1) << c.text.toStdString();
    // The fault line names the same character.
    const QString fault = dialog->LblSpeakFault->text();
    // The named character is the text between the first 「 and the 」 after it.
    const QString named = fault.section(QStringLiteral("「"), 1).section(QStringLiteral("」"), 0, 0);
    EXPECT_EQ(named, dialog->MemoSpeak->toPlainText().mid(c.position, 1)) << fault.toStdString();
  }
}

TEST_F(SpeechDialogTest, ThePitchPictureFollowsTheCaretAcrossShiftReturnLines) {
  auto dialog = open_dialog();
  dialog->MemoSpeak->setPlainText(QString());
  dialog->MemoSpeak->textCursor().insertText(QString::fromUtf8("あ") + QChar(QChar::LineSeparator) +
                                             QString::fromUtf8("いう"));
  QTextCursor cursor = dialog->MemoSpeak->textCursor();
  // Positions run あ 0, separator 1, い 2, う 3, so position 3 lies between い and う.
  cursor.setPosition(3);  // before う, on the second line
  dialog->MemoSpeak->setTextCursor(cursor);
  ASSERT_EQ(dialog->PitchSpeak->cells().size(), 3u);
  // Line and column count from 0: う is the second mora of the second line.
  EXPECT_EQ(dialog->PitchSpeak->cells()[2].mora->place.line, 1);
  EXPECT_EQ(dialog->PitchSpeak->cells()[2].mora->place.column, 1);
  // The caret's mora, い, is the one shaded.
  const QImage image = dialog->PitchSpeak->grab().toImage();
  const auto shaded = [&](std::size_t cell) {
    const PitchPicture::Cell& c = dialog->PitchSpeak->cells()[cell];
    // Cell x is in picture coordinates, so the scroll offset is taken off before row 2 is sampled
    // for the shade colour.
    return image.pixelColor(c.x + c.width / 2 - dialog->PitchSpeak->scroll_offset(), 2) == QColor(255, 236, 160);
  };
  EXPECT_FALSE(shaded(0));
  EXPECT_TRUE(shaded(1));
  EXPECT_FALSE(shaded(2));
}

TEST_F(SpeechDialogTest, DisabledOkLooksDisabled) {
  write_ini("[Speak]\nDengonNo=1");
  auto dialog = open_dialog();
  dialog->MemoSpeak->setPlainText("あ'め");
  ASSERT_FALSE(dialog->BtnOK->isEnabled());
  // Lets pending events run before the button is grabbed.
  QApplication::processEvents();
  // Counts the mid-green pixels of the button's image: the enabled caption is drawn in green, and
  // the disabled one has none.
  const auto green_pixels = [&] {
    const QImage image = dialog->BtnOK->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.green() > 90 && c.green() < 170 && c.red() < 60 && c.blue() < 60) ++count;
      }
    }
    return count;
  };
  EXPECT_EQ(green_pixels(), 0) << "a greyed caption";
  dialog->BtnPlay->click();
  ASSERT_TRUE(dialog->BtnOK->isEnabled());
  EXPECT_GT(green_pixels(), 20) << "the green caption";
  dialog->BtnPlay->click();  // 停止
}

TEST_F(SpeechDialogTest, AStoredSizeLargerThanTheScreenIsCutToIt) {
  // A stored size far beyond every screen is cut so the whole frame fits in the available area.
  write_ini("[SpeakSetteiForm]\nWidth=99999999\nHeight=3000");
  auto dialog = open_dialog();
  EXPECT_TRUE(dialog->screen()->availableGeometry().contains(dialog->frameGeometry()));
}

// Not a check: saves pictures of both dialogs for a person to look at, when
// MIRUPON_SCREENSHOTS names a folder.
TEST_F(SpeechDialogTest, Screenshots) {
  const char* folder = std::getenv("MIRUPON_SCREENSHOTS");
  // Skipped unless the variable is set, so normal runs save nothing.
  if (!folder) GTEST_SKIP() << "set MIRUPON_SCREENSHOTS to a folder to save them";
  MiruponSaverSetteiForm display(folders_);
  MiruponSaverSpeakSetteiForm dialog(display.CheckBoxSpeak, folders_);
  display.set_speech_dialog(&dialog);
  display.show();
  dialog.show();
  dialog.CheckBoxNaisho->setChecked(true);
  // The secret editor is enabled directly, without registering a password, so the picture shows it
  // filled.
  dialog.MemoNaisho->setEnabled(true);
  dialog.MemoNaisho->setPlainText("ひみつの/でんごんわ、\nな'いしょ/です？");
  QTest::qWait(50);
  display.grab().save(QString(folder) + "/display_settings.png");
  dialog.grab().save(QString(folder) + "/speech_settings.png");
  dialog.MemoSpeak->setPlainText("きょ'うわ/いい/天気です。");
  dialog.grab().save(QString(folder) + "/speech_settings_fault.png");
}

}  // namespace
}  // namespace mirupon::dialogs
