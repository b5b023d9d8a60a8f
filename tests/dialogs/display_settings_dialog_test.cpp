/*
 * Drives the display settings dialog through its widgets as a person would, then checks what it
 * shows and what it writes into a temporary data folder. The fixture writes three sample JPEGs
 * into the program folder. It also routes every message text into messages_ through
 * set_message_hook, so refusals and failures are checked as strings instead of blocking on a box.
 * A typical test writes stored settings with write_settings, opens a fresh dialog and acts on its
 * controls. It then reads the result back with SettingsFile, or with load_saver_settings as the
 * saver does. Nested modal dialogs are handled by single-shot timers queued before the click that
 * opens them, because that click does not return until the nested dialog closes.
 */
#include "dialogs/display_settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/dialog_messages.h"
#include "platform/cp932.h"
#include "platform/folders.h"
#include "platform/text_writer.h"
#include "store/password_record.h"
#include "store/saver_settings.h"
#include "store/settings_file.h"
#include "tests/support/eventually.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"

namespace mirupon::dialogs {
namespace {

using testing::eventually;
using testing::read_bytes;
using testing::write_bytes;
using testing::write_settings;
using namespace std::chrono_literals;

// Waits with Qt's event loop running, so the dialog goes on working.
void qt_pause(std::chrono::milliseconds pause) { QTest::qWait(static_cast<int>(pause.count())); }

// Reads only the pixel at the pixmap's centre, so a swatch or preview is judged by its middle and
// not by its edges.
QColor pixel_color(const QLabel* image) {
  return image->pixmap().toImage().pixelColor(image->pixmap().width() / 2, image->pixmap().height() / 2);
}

// Collects the item texts in row order, so a whole list compares in one EXPECT_EQ.
std::vector<QString> list_texts(const QListWidget* list) {
  std::vector<QString> texts;
  for (int n = 0; n < list->count(); ++n) texts.push_back(list->item(n)->text());
  return texts;
}

// Assumes the display-method list holds at least seven items; index 6 is the method that excludes
// all others, as NoMessageMethodClearsTheOthers shows.
std::vector<bool> method_checks(const MiruponSaverSetteiForm& form) {
  std::vector<bool> checks;
  for (int n = 0; n < 7; ++n) checks.push_back(form.CheckListBoxHyojiHoho->item(n)->checkState() == Qt::Checked);
  return checks;
}

// Clicks a check box or radio button on its indicator, where a person would.
void click_indicator(QAbstractButton* button) {
  // initFrom copies the button's rect, direction and state, so subElementRect places the indicator
  // in the button's own coordinates as its style draws it.
  QStyleOptionButton option;
  option.initFrom(button);
  // Radio buttons and check boxes ask the style for different sub-elements.
  const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
  const QRect indicator = button->style()->subElementRect(
      radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
  // Clicks the centre of the indicator instead of the widget's centre, which can fall on the
  // caption.
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

// Japanese text reaches a widget through the input method, as a person's
// input method would deliver it.
void commit_text(QWidget* widget, const QString& text) {
  // A commit string inserts the whole text in one event, even characters that QTest::keyClicks has
  // no key for.
  QInputMethodEvent event;
  event.setCommitString(text);
  // sendEvent delivers at once, so the text is in the widget when this returns.
  QApplication::sendEvent(widget, &event);
}

// Pixels of a widget as it draws itself that are close to a caption colour.
int pixels_near(QWidget* widget, const QColor& color) {
  // grab renders the widget in its current enabled state, so a disabled button is drawn with its
  // disabled palette.
  const QImage image = widget->grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Sum of channel differences below 90 counts as near; against red (255,0,0), (230,20,20)
      // gives 25+20+20=65 and counts, while (200,40,40) gives 55+40+40=135 and does not.
      if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
              std::abs(pixel.blue() - color.blue()) <
          90) {
        ++count;
      }
    }
  }
  return count;
}

// Text with the file's own name and the formats' names taken out holds no
// Latin letters: the reason is given in Japanese.
bool japanese_apart_from(QString message, const std::string& path) {
  // The path goes first, so Latin letters in folder or file names do not count against the
  // message.
  message.remove(QString::fromStdString(path));
  // These format names may appear inside an otherwise Japanese message.
  for (const char* name : {"JPEG", "Windows", "BMP"}) message.remove(QString::fromUtf8(name));
  // Only ASCII letters fail the check; full-width letters and kana pass.
  for (QChar c : message) {
    if ((c >= QChar('A') && c <= QChar('Z')) || (c >= QChar('a') && c <= QChar('z'))) return false;
  }
  return true;
}

// Clears the edit first, so each call leaves exactly the given text.
void type_password(QLineEdit* edit, const QString& text) {
  edit->clear();
  // toLatin1 and toUtf8 agree only when every character is ASCII, since Latin-1 and UTF-8 encode
  // everything above 0x7F differently. So "xyz" is typed key by key, while "ぱす", "a b" and any
  // text with a space go through the input method.
  if (text.toLatin1() == text.toUtf8() && !text.contains(QChar(' '))) {
    QTest::keyClicks(edit, text);
  } else {
    commit_text(edit, text);
  }
}

// Each test gets a fresh temporary tree, so no settings file carries over between tests.
class DisplayDialogTest : public ::testing::Test {
 protected:
  // The program folder path ends in a slash because sample() and the tests join names onto it by
  // plain concatenation.
  void SetUp() override {
    folders_.program_folder = temp_ / "program/";
    folders_.data_folder = folders::data_folder_for(temp_ / "Windows");
    // Sample n is filled with red 10+100n, green 200 and blue 30: 10, 110 and 210 red for samples
    // 0 to 2. Tests tell which sample a preview shows by its red channel, allowing for JPEG error.
    for (int n = 0; n < 3; ++n) {
      QImage picture(64, 48, QImage::Format_RGB32);
      picture.fill(QColor(10 + 100 * n, 200, 30));
      // create_directories does nothing when the folder already exists, so repeating it each round
      // is harmless.
      std::filesystem::create_directories(folders_.program_folder + "MiruponData");
      // Quality 95 keeps the decoded colours within the ±8 the preview checks allow.
      ASSERT_TRUE(picture.save(QString::fromStdString(sample(n)), "JPG", 95));
    }
    // Captures this, so TearDown must clear the hook before the fixture and messages_ are
    // destroyed.
    set_message_hook([this](const QString& text) { messages_.push_back(text); });
  }
  void TearDown() override { set_message_hook({}); }

  // These paths and their order must match the default list the dialog builds on a first run.
  std::string sample(int n) const {
    return folders_.program_folder + "MiruponData/Haikei" + std::to_string(n) + ".jpg";
  }
  // Joins by plain concatenation and adds no separator.
  std::string data(const std::string& name) const { return folders_.data_folder + name; }

  // show() rather than exec() keeps the dialog non-modal, so the test goes on while it is open.
  // Each call builds a new form that reads the files as they are at that moment.
  std::unique_ptr<MiruponSaverSetteiForm> open_dialog() {
    auto form = std::make_unique<MiruponSaverSetteiForm>(folders_);
    form->show();
    return form;
  }

  // Reads the files through load_saver_settings, as the saver would, with a fixed screen width of
  // 1024 and the real installed-font check.
  store::SaverSettings saver_view() const {
    store::LoadRequest request;
    request.data_folder = folders_.data_folder;
    request.program_folder = folders_.program_folder;
    request.screen_width = 1024;
    request.font_installed = [](const std::string& name) { return render::font_family_installed(name); };
    auto loaded = store::load_saver_settings(request);
    // On a load failure this records a test failure and returns default settings, so the caller's
    // expectations fail instead of reading an empty result.
    EXPECT_TRUE(loaded.ok());
    return loaded.ok() ? *loaded : store::SaverSettings{};
  }

  // temp_ is declared before home_, so it is built first and home_'s initializer can use its path.
  testing::TempFolder temp_;
  testing::ScopedDataHome home_{temp_.path().string()};
  // Filled in SetUp before any dialog is opened.
  DialogFolders folders_;
  // Message texts in the order the dialog raised them; tests check both count and position.
  std::vector<QString> messages_;
};

// With no stored files the dialog falls back to its defaults and must write nothing just by
// opening.
TEST_F(DisplayDialogTest, FirstRunShowsTheBuiltInSettings) {
  auto form = open_dialog();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("ミルポンの設定"));
  EXPECT_EQ(form->size(), QSize(529, 611));
  EXPECT_EQ(form->MemoBun->toPlainText(),
            QStringLiteral("これはミルポンです。\n簡単な音声記号を書くだけで、言葉をしゃべります。"));
  EXPECT_TRUE(form->CheckBoxSpeak->isChecked());
  EXPECT_EQ(pixel_color(form->ImgMojiColor), QColor(58, 231, 72));
  EXPECT_EQ(method_checks(*form), (std::vector<bool>{true, true, true, true, true, true, false}));
  EXPECT_EQ(form->TrackBarSpeed->value(), 3);
  EXPECT_TRUE(form->RadioPicture->isChecked());
  EXPECT_EQ(list_texts(form->ListBoxHaikei),
            (std::vector<QString>{QString::fromStdString(sample(0)), QString::fromStdString(sample(1)),
                                  QString::fromStdString(sample(2))}));
  // The first sample is in the preview: its green, not the black background.
  EXPECT_GT(pixel_color(form->ImgHaikei).green(), 150);
  EXPECT_FALSE(form->CheckBoxPassWord->isChecked());
  EXPECT_TRUE(form->EditPassWord->isHidden());
  EXPECT_TRUE(form->BtnPassWord->isHidden());
  EXPECT_EQ(form->LblFont->font().family(), QStringLiteral("ＭＳ ゴシック"));
  EXPECT_TRUE(form->LblFont->font().bold() && form->LblFont->font().italic());
  // The font sizes these tests check fit points × 4/3 rounded: 32 points gives 43 pixels, 24 gives
  // 32, 20 gives 27 and the editor's 10 gives 13.
  EXPECT_EQ(form->LblFont->font().pixelSize(), 43);
  EXPECT_EQ(form->MemoBun->font().pixelSize(), 13);
  // Opening only reads; the data folder itself must still be absent.
  EXPECT_FALSE(std::filesystem::exists(folders_.data_folder)) << "showing the dialog writes nothing";
}

// Fills every stored section, including a missing picture file, an empty message line and a font
// that is not installed.
TEST_F(DisplayDialogTest, StoredSettingsFillTheControls) {
  write_settings(folders_.data_folder,
                 "[Speak]\nUse=0\n"
                 "[Text]\nStringCount=3\n0=一行目\n1=\n2=三行目\n"
                 "[Font]\nName=NoSuchFamily\nCharSet=0\nSize=24\n"
                 "[MojiColor]\nR=1\nG=2\nB=3\n"
                 "[HyojiHoho]\n0=0\n1=1\n2=0\n3=1\n4=0\n5=1\n6=0\n"
                 "[Speed]\nValue=5\n[Haikei]\nValue=0\n"
                 "[HaikeiPicture]\nPictureCount=2\n0=/nowhere/gone.jpg\n1=" +
                     sample(2) +
                     "\n"
                     "[HaikeiColor]\nR=9\nG=8\nB=7\n[PassWord]\nUse=1\n",
                 '\x02');
  // A registered four-character password, so the edit shows four asterisks.
  ASSERT_TRUE(store::write_password_record(data("record1.dat"), "abcd").ok());
  auto form = open_dialog();
  // gtest builds the streamed text only when the expectation fails, so front() is never read from
  // an empty vector.
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
  EXPECT_FALSE(form->CheckBoxSpeak->isChecked());
  // The speech-editing button follows the speech check box.
  EXPECT_FALSE(form->BtnKotobaHenshu->isEnabled());
  EXPECT_EQ(form->MemoBun->toPlainText(), QStringLiteral("一行目\n\n三行目"));
  // A family that is not installed shows as the default, with the stored size and style.
  EXPECT_EQ(form->LblFont->text(), QStringLiteral("ＭＳ ゴシック"));
  // Stored Size=24 points, shown at 32 pixels.
  EXPECT_EQ(form->LblFont->font().pixelSize(), 32);
  EXPECT_FALSE(form->LblFont->font().bold());
  EXPECT_TRUE(form->LblFont->font().italic());
  EXPECT_EQ(form->MemoBun->font().pixelSize(), 13);
  EXPECT_EQ(pixel_color(form->ImgMojiColor), QColor(1, 2, 3));
  // The message editor previews the text colour from MojiColor on the background colour from
  // HaikeiColor.
  EXPECT_EQ(form->MemoBun->palette().color(QPalette::Text), QColor(1, 2, 3));
  EXPECT_EQ(form->MemoBun->palette().color(QPalette::Base), QColor(9, 8, 7));
  EXPECT_EQ(method_checks(*form), (std::vector<bool>{false, true, false, true, false, true, false}));
  EXPECT_EQ(form->TrackBarSpeed->value(), 5);
  EXPECT_EQ(form->ListBoxHaikei->count(), 2);
  // The first entry is gone, so the preview shows the second.
  EXPECT_TRUE(form->RadioPicture->isChecked());
  // Red near 210 means sample 2, the only entry whose file exists.
  EXPECT_NEAR(pixel_color(form->ImgHaikei).red(), 210, 8);
  EXPECT_TRUE(form->CheckBoxPassWord->isChecked());
  EXPECT_TRUE(form->EditPassWord->isVisible());
  EXPECT_EQ(form->EditPassWord->text(), QStringLiteral("****"));
  // Nothing new has been typed, so there is nothing to register.
  EXPECT_FALSE(form->BtnPassWord->isEnabled());
}

// Three separate dialogs, each opened on freshly written files.
TEST_F(DisplayDialogTest, StoredSettingsEdgeCases) {
  {  // Settei.ini without Data.dat counts as no settings at all.
    write_settings(folders_.data_folder, "[Speed]\nValue=5\n[Speak]\nUse=0\n");
    // Settei.ini is ignored without Data.dat, so speed and speech keep their defaults.
    std::filesystem::remove(data("Data.dat"));
    auto form = open_dialog();
    EXPECT_EQ(form->TrackBarSpeed->value(), 3);
    EXPECT_TRUE(form->CheckBoxSpeak->isChecked());
  }
  {  // No picture file left: the plain colour is chosen and shown.
    write_settings(folders_.data_folder,
                   "[HaikeiPicture]\nPictureCount=1\n0=/nowhere/gone.jpg\n[HaikeiColor]\nR=0\nG=0\nB=255\n");
    auto form = open_dialog();
    EXPECT_TRUE(form->RadioPlain->isChecked());
    EXPECT_EQ(pixel_color(form->ImgHaikei), QColor(0, 0, 255));
    // The missing file stays in the list; it is only dropped when its entry is clicked, as
    // PictureListAndPlainBackground shows.
    EXPECT_EQ(form->ListBoxHaikei->count(), 1) << "entries are kept until clicked";
    // A count of 0 keeps the built-in message.
    EXPECT_TRUE(form->MemoBun->toPlainText().startsWith(QStringLiteral("これはミルポンです。")));
  }
  {  // A record without characters switches the password off.
    write_settings(folders_.data_folder, "[PassWord]\nUse=1\n");
    // A record of zero bytes holds no characters.
    write_bytes(data("record1.dat"), std::string(408, '\0'));
    auto form = open_dialog();
    EXPECT_FALSE(form->CheckBoxPassWord->isChecked());
    EXPECT_TRUE(form->EditPassWord->isHidden());
  }
}

// Saves through OK and reads the result back both as raw bytes and through the saver's loader.
TEST_F(DisplayDialogTest, OkWritesWhatTheSaverReadsInOrder) {
  auto form = open_dialog();
  form->MemoBun->setPlainText(QStringLiteral("おはよう\nMirupon"));
  form->TrackBarSpeed->setValue(4);
  form->CheckListBoxHyojiHoho->item(1)->setCheckState(Qt::Unchecked);
  // Clicks the indicator as a person would; setChecked would skip the mouse path.
  click_indicator(form->RadioPlain);
  ASSERT_TRUE(form->RadioPlain->isChecked());
  form->BtnOK->click();
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(form->result(), QDialog::Accepted);

  // Every key reaches the file in the order the sections first appear.
  const std::string ini = read_bytes(data("Settei.ini"));
  std::vector<std::string> sections;
  // Takes each section name as the text between a '[' and the next ']'. None of the values written
  // here contain a bracket, so every match is a section header.
  for (std::size_t at = ini.find('['); at != std::string::npos; at = ini.find('[', at + 1)) {
    sections.push_back(ini.substr(at + 1, ini.find(']', at) - at - 1));
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"Speak", "Text", "Font", "MojiColor", "HyojiHoho", "Speed", "Haikei",
                                                "HaikeiPicture", "HaikeiColor", "PassWord"}));
  // The file is in code page 932 with CRLF line ends, so the expected line is encoded the same way
  // before searching. The caption is checked without its space.
  EXPECT_NE(ini.find(cp932::from_utf8("\r\nName=ＭＳ ゴシック\r\n").value()), std::string::npos)
      << "the font's name, without the caption's space";
  // Data.dat holds one byte after a save.
  EXPECT_EQ(read_bytes(data("Data.dat")), std::string(1, '\x03'));

  const store::SaverSettings saver = saver_view();
  EXPECT_EQ(saver.MessageLines, (std::vector<std::string>{"おはよう", "Mirupon"}));
  EXPECT_EQ(saver.MessageFont.name, "ＭＳ ゴシック");
  EXPECT_EQ(saver.MessageFont.size_points, 32);
  EXPECT_TRUE(saver.MessageFont.bold && saver.MessageFont.italic);
  // The green of the default text colour, 231, is unchanged.
  EXPECT_EQ(saver.TextG, 231);
  // Only item 1 was unchecked; the rest are the defaults.
  EXPECT_EQ(saver.ShowMethods, (std::array<bool, 7>{true, false, true, true, true, true, false}));
  EXPECT_EQ(saver.MoveSpeed, 4);
  EXPECT_FALSE(saver.UsePicture);
  // The three samples are kept even though the plain colour is chosen.
  EXPECT_EQ(saver.PictureFiles.size(), 3u);
  EXPECT_TRUE(saver.SpeechEnabled);
  EXPECT_FALSE(saver.ExitPasswordEnabled);
}

// A shorter message must not leave stale numbered keys from a longer stored one.
TEST_F(DisplayDialogTest, OkRemovesTheKeysOfALongerList) {
  write_settings(folders_.data_folder, "[Text]\nStringCount=5\n0=a\n1=b\n2=c\n3=d\n4=e\n");
  auto form = open_dialog();
  // The trailing newline adds no third line: "x\ny\n" is stored as StringCount 2 with keys 0 and
  // 1.
  form->MemoBun->setPlainText(QStringLiteral("x\ny\n"));
  form->BtnOK->click();
  auto ini = store::SettingsFile::open(data("Settei.ini"));
  ASSERT_TRUE(ini.ok());
  // Keys 2 to 4 of the old five-line message are removed, not just left past the count.
  EXPECT_EQ(ini->profile().key_names("Text"), (std::vector<std::string>{"StringCount", "0", "1"}));
  EXPECT_EQ(ini->read_int("Text", "StringCount", -1), 2);
  EXPECT_EQ(ini->read_text("Text", "1"), "y");
}

// Three refusals in turn on one dialog. The first two are checked before anything is written; the
// third fails partway through writing.
TEST_F(DisplayDialogTest, OkRefusesWhatCannotBeStored) {
  auto form = open_dialog();
  {  // No display method.
    for (int n = 0; n < 7; ++n) form->CheckListBoxHyojiHoho->item(n)->setCheckState(Qt::Unchecked);
    form->BtnOK->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], QStringLiteral("表示方法が何も選択されていません。\n最低１つは選択してください。"));
    // Re-checks one method so the next case gets past the method check to the encoding check.
    form->CheckListBoxHyojiHoho->item(0)->setCheckState(Qt::Checked);
  }
  {  // A character code page 932 has no place for.
    form->MemoBun->setPlainText(QStringLiteral("よい行\n笑顔😀です"));
    form->BtnOK->click();
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_TRUE(messages_[1].contains(QStringLiteral("2 行目"))) << messages_[1].toStdString();
    EXPECT_TRUE(messages_[1].contains(QStringLiteral("😀"))) << messages_[1].toStdString();
  }
  // Both refusals came before any write, so the data folder was never even created.
  EXPECT_FALSE(std::filesystem::exists(folders_.data_folder)) << "nothing written";
  EXPECT_TRUE(form->isVisible());
  {  // A file the system will not write: the keys before it stay written.
    // A directory where Data.dat belongs makes that file's write fail.
    std::filesystem::create_directories(data("Data.dat"));
    form->MemoBun->setPlainText(QStringLiteral("ok"));
    form->BtnOK->click();
    ASSERT_EQ(messages_.size(), 3u);
    EXPECT_TRUE(messages_[2].startsWith(QString::fromStdString(data("Data.dat") + " に書き込めません")))
        << messages_[2].toStdString();
    EXPECT_TRUE(form->isVisible());
    auto ini = store::SettingsFile::open(data("Settei.ini"));
    ASSERT_TRUE(ini.ok());
    // These expectations pin where writing stops: [Text] and [Font] are written and [MojiColor] is
    // not.
    EXPECT_EQ(ini->read_text("Text", "0"), "ok");
    EXPECT_TRUE(ini->has_value("Font", "Size"));
    EXPECT_FALSE(ini->has_value("MojiColor", "R"));
  }
}

// Queues the picker's handling first, because BtnFont->click() blocks in the picker's modal loop.
TEST_F(DisplayDialogTest, ChosenFontGoesToThePreviewAndTheFile) {
  auto form = open_dialog();
  bool chosen = false;
  // A zero timer fires once that modal loop is running.
  QTimer::singleShot(0, [&] {
    auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // If no modal dialog is up, the lambda returns and chosen stays false, which fails the ASSERT
    // after the click.
    if (!picker) return;
    const auto lists = picker->findChildren<QListWidget*>();
    auto* size = picker->findChild<QSpinBox*>();
    // The picker is expected to hold three lists, the first being families and the second styles,
    // where row 1 is bold.
    ASSERT_EQ(lists.size(), 3);
    ASSERT_NE(size, nullptr);
    // Needs the IPAGothic family installed on the test machine.
    const auto found = lists[0]->findItems(QStringLiteral("IPAGothic"), Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty());
    lists[0]->setCurrentItem(found.front());
    lists[1]->setCurrentRow(1);  // bold
    size->setValue(20);
    chosen = true;
    picker->accept();
  });
  form->BtnFont->click();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(form->LblFont->text(), QStringLiteral("IPAGothic"));
  // 20 points chosen, 27 pixels shown.
  EXPECT_EQ(form->LblFont->font().pixelSize(), 27);
  EXPECT_TRUE(form->LblFont->font().bold());
  EXPECT_FALSE(form->LblFont->font().italic());
  EXPECT_EQ(form->MemoBun->font().family(), QStringLiteral("IPAGothic"));
  // Only the family reaches the editor; its size stays fixed.
  EXPECT_EQ(form->MemoBun->font().pixelSize(), 13) << "the editor stays at 10 points";
  // The font preview draws in the text colour.
  EXPECT_EQ(form->LblFont->palette().color(QPalette::WindowText), QColor(58, 231, 72));
  form->BtnOK->click();
  const store::SaverSettings saver = saver_view();
  EXPECT_EQ(saver.MessageFont.name, "IPAGothic");
  EXPECT_EQ(saver.MessageFont.size_points, 20);
  EXPECT_EQ(saver.MessageFont.char_set, 128);
  EXPECT_TRUE(saver.MessageFont.bold);
  EXPECT_FALSE(saver.MessageFont.italic);
}

// Checking item 6 unchecks items 0 to 5, and while item 6 is checked any other check is undone.
TEST_F(DisplayDialogTest, NoMessageMethodClearsTheOthers) {
  auto form = open_dialog();
  form->CheckListBoxHyojiHoho->item(6)->setCheckState(Qt::Checked);
  EXPECT_EQ(method_checks(*form), (std::vector<bool>{false, false, false, false, false, false, true}));
  // Another method cannot be checked while it is.
  form->CheckListBoxHyojiHoho->item(2)->setCheckState(Qt::Checked);
  EXPECT_EQ(method_checks(*form), (std::vector<bool>{false, false, false, false, false, false, true}));
  form->BtnOK->click();
  EXPECT_TRUE(messages_.empty()) << "showing no message is a choice of its own";
  // Item 6 alone is a valid choice, so OK raises no message and the saver reads it back.
  EXPECT_EQ(saver_view().ShowMethods, (std::array<bool, 7>{false, false, false, false, false, false, true}));
}

// Clicking a missing file removes it; the plain colour hides the preview, and an empty list forces
// the plain colour.
TEST_F(DisplayDialogTest, PictureListAndPlainBackground) {
  auto form = open_dialog();
  QListWidget* list = form->ListBoxHaikei;
  // Emits itemClicked directly after setting the current row, the same pair of effects a mouse
  // click has.
  auto click_entry = [&](int row) {
    list->setCurrentRow(row);
    emit list->itemClicked(list->item(row));
  };
  // Clicking an entry whose file is gone removes it.
  list->insertItem(1, QStringLiteral("/nowhere/gone.jpg"));
  click_entry(1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], QStringLiteral("このファイルは存在しません。リストから削除します。"));
  // The inserted entry is gone and the three samples remain. No entry stays selected, so delete is
  // disabled.
  EXPECT_EQ(list->count(), 3);
  EXPECT_FALSE(form->BtnDelHaikei->isEnabled());

  // With the plain colour chosen, clicking shows no picture.
  click_indicator(form->RadioPlain);
  click_entry(0);
  EXPECT_TRUE(form->BtnDelHaikei->isEnabled());
  // With the plain colour chosen the preview shows the default colour, black, even though an entry
  // is selected.
  EXPECT_EQ(pixel_color(form->ImgHaikei), QColor(0, 0, 0));

  // Choosing pictures again shows the selected entry.
  click_indicator(form->RadioPicture);
  // Red near 10 means sample 0, the selected entry.
  EXPECT_NEAR(pixel_color(form->ImgHaikei).red(), 10, 8);

  // Deleting the last entry falls back to the plain colour.
  for (int n = 0; n < 3; ++n) {
    click_entry(0);
    form->BtnDelHaikei->click();
  }
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(form->RadioPlain->isChecked());
  EXPECT_EQ(pixel_color(form->ImgHaikei), QColor(0, 0, 0));
  click_indicator(form->RadioPicture);
  // With no entries left, the picture choice is refused and the plain colour stays checked.
  EXPECT_TRUE(form->RadioPlain->isChecked()) << "no picture to choose";
}

// A bad picture is reported by name with its reason in Japanese, and the rest of the dialog still
// loads.
TEST_F(DisplayDialogTest, UndecodablePictureIsReported) {
  // Overwrites sample 0 so the first default entry cannot be decoded.
  write_bytes(sample(0), "not a picture");
  auto form = open_dialog();
  // Said once the dialog is up, not before it appears.
  EXPECT_TRUE(messages_.empty());
  EXPECT_TRUE(form->isVisible());
  // The report is queued while opening; running the event loop delivers it.
  QCoreApplication::processEvents();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_TRUE(messages_[0].contains(QString::fromStdString(sample(0)))) << messages_[0].toStdString();
  EXPECT_TRUE(japanese_apart_from(messages_[0], sample(0))) << messages_[0].toStdString();
  EXPECT_EQ(form->ListBoxHaikei->count(), 3) << "the rest of the defaults still load";

  // A bitmap that is none, and one cut short: the file named, the reason in
  // Japanese.
  const std::string not_bitmap = folders_.program_folder + "MiruponData/not.bmp";
  const std::string cut_short = folders_.program_folder + "MiruponData/short.bmp";
  // A GIF header in a .bmp file.
  write_bytes(not_bitmap, "GIF89a, as it happens");
  // A "BM" signature followed by 40 zero bytes: a header that stops short.
  write_bytes(cut_short, std::string("BM") + std::string(40, '\0'));
  for (const std::string& path : {not_bitmap, cut_short}) {
    form->ListBoxHaikei->addItem(QString::fromStdString(path));
    QListWidgetItem* item = form->ListBoxHaikei->item(form->ListBoxHaikei->count() - 1);
    // A real mouse click goes to the list's viewport, which is the widget that receives a list's
    // mouse events.
    QTest::mouseClick(form->ListBoxHaikei->viewport(), Qt::LeftButton, Qt::NoModifier,
                      form->ListBoxHaikei->visualItemRect(item).center());
    ASSERT_FALSE(messages_.empty());
    EXPECT_TRUE(messages_.back().contains(QString::fromStdString(path))) << messages_.back().toStdString();
    EXPECT_TRUE(japanese_apart_from(messages_.back(), path)) << messages_.back().toStdString();
  }
  // One message for the bad sample and one for each bitmap.
  EXPECT_EQ(messages_.size(), 3u);
}

// A size typed into the picker's spin box must not be lost when Tab moves the focus on.
TEST_F(DisplayDialogTest, FontSizeTypedIntoTheBoxSurvivesTab) {
  auto form = open_dialog();
  for (int typed : {40, 41}) {  // one the size list has, one it has not
    bool chosen = false;
    QTimer::singleShot(0, [&] {
      auto* picker = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!picker) return;
      auto* size = picker->findChild<QSpinBox*>();
      ASSERT_NE(size, nullptr);
      picker->activateWindow();
      // Waits until the picker is active so the key events reach the focused spin box.
      ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
      size->setFocus();
      // Selecting all makes the typed digits replace the current size.
      size->selectAll();
      QTest::keyClicks(size, QString::number(typed));
      // Tab moves on to the size list, which takes the focus with no row.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_NE(QApplication::focusWidget(), size);
      EXPECT_EQ(size->value(), typed);
      chosen = true;
      picker->accept();
    });
    form->BtnFont->click();
    ASSERT_TRUE(chosen);
    // current_settings reports the size in points as typed.
    EXPECT_EQ(form->current_settings().font_points, typed);
  }
}

// Tab in the message editor moves the focus instead of inserting a tab character.
TEST_F(DisplayDialogTest, TabLeavesTheMessageEditor) {
  auto form = open_dialog();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  const QString before = form->MemoBun->toPlainText();
  form->MemoBun->setFocus();
  QTest::keyClick(form->MemoBun, Qt::Key_Tab);
  EXPECT_EQ(form->MemoBun->toPlainText(), before) << "no TAB in the message";
  EXPECT_EQ(QApplication::focusWidget(), form->BtnFont) << "the next control in the tab order";
}

// A stored size larger than the screen is shrunk for display, but the stored number is written
// back unchanged or capped.
TEST_F(DisplayDialogTest, AStoredSizeLargerThanTheScreenIsCutToItAndStoredAsItWas) {
  for (const char* size : {"Width=2500\nHeight=1500\n", "Width=99999999\nHeight=99999999\n"}) {
    write_settings(folders_.data_folder, std::string("[SetteiForm]\n") + size);
    auto form = open_dialog();
    const QRect screen = form->screen()->availableGeometry();
    // The whole frame and both closing buttons must stay on screen.
    EXPECT_TRUE(screen.contains(form->frameGeometry())) << size;
    EXPECT_TRUE(screen.contains(QRect(form->BtnOK->mapToGlobal(QPoint(0, 0)), form->BtnOK->size())));
    EXPECT_TRUE(screen.contains(QRect(form->BtnCancel->mapToGlobal(QPoint(0, 0)), form->BtnCancel->size())));
    // Writes the sizes as stored, not as shown.
    ASSERT_TRUE(form->write_window_sizes().ok());
    auto ini = store::SettingsFile::open(data("Settei.ini"));
    ASSERT_TRUE(ini.ok());
    // What the person chose comes back on a larger screen; a number no
    // window system could show is taken at its largest.
    const bool absurd = std::string(size).size() > 24;
    // The absurd size is written as 16384; the 2500 × 1500 one is written as it was.
    EXPECT_EQ(ini->read_int("SetteiForm", "Width", -1), absurd ? 16384 : 2500) << size;
    EXPECT_EQ(ini->read_int("SetteiForm", "Height", -1), absurd ? 16384 : 1500) << size;
  }
}

// Clicking BtnTry starts the running program in a trial and must not touch the stored settings.
TEST_F(DisplayDialogTest, TryingRunsTheRunningProgramWhateverItsName) {
  // No "ミルポン.scr" in the program folder: the program started is this one
  // (the test's main stands in for the saver and writes down how it was run).
  const std::string record = temp_ / "trial.txt";
  // Set before the click so the started program inherits it.
  setenv("MIRUPON_TEST_TRIAL_RECORD", record.c_str(), 1);
  auto form = open_dialog();
  form->BtnTry->click();
  unsetenv("MIRUPON_TEST_TRIAL_RECORD");
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
  // The button stays disabled while a trial runs.
  EXPECT_FALSE(form->BtnTry->isEnabled()) << "one trial at a time";
  // Polls every 25 ms for up to 10 s, pausing through qt_pause so the dialog's event loop keeps
  // running and can see the trial end.
  eventually([&] { return form->BtnTry->isEnabled(); }, 10s, 25ms, qt_pause);
  EXPECT_TRUE(form->BtnTry->isEnabled()) << "the trial ended";
  const std::string run = read_bytes(record);
  // rfind at 0 returning 0 means the record starts with "/s ".
  EXPECT_EQ(run.rfind("/s ", 0), 0u) << run;
  // The rest of the record is the folder the trial ran with.
  const std::string trial_home = run.substr(3);
  EXPECT_NE(trial_home.find("mirupon-trial-"), std::string::npos) << run;
  EXPECT_FALSE(std::filesystem::exists(trial_home)) << "the trial's folder went with it";
  EXPECT_FALSE(std::filesystem::exists(data("Settei.ini"))) << "the stored settings were never written";
}

// A linked Settei.ini must stay a link after OK; a read-only one is refused with the usual
// message.
TEST_F(DisplayDialogTest, OkWritesThroughALinkedSetteiIniAndRefusesAReadOnlyOne) {
  {  // Settei.ini kept elsewhere, linked into the data folder: the link stays.
    const std::string kept = temp_ / "kept";
    write_settings(kept + "/", "[Speed]\nValue=2\n");
    std::filesystem::create_directories(folders_.data_folder);
    // Links the data folder's files to the real ones kept elsewhere.
    std::filesystem::create_symlink(kept + "/Settei.ini", data("Settei.ini"));
    std::filesystem::create_symlink(kept + "/Data.dat", data("Data.dat"));
    auto form = open_dialog();
    EXPECT_EQ(form->TrackBarSpeed->value(), 2);
    form->TrackBarSpeed->setValue(4);
    form->BtnOK->click();
    EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
    // Still links after the save, so the write went through the link rather than replacing it.
    EXPECT_TRUE(std::filesystem::is_symlink(data("Settei.ini")));
    EXPECT_TRUE(std::filesystem::is_symlink(data("Data.dat")));
    auto ini = store::SettingsFile::open(kept + "/Settei.ini");
    ASSERT_TRUE(ini.ok());
    EXPECT_EQ(ini->read_int("Speed", "Value", -1), 4);
    // Removes the links so the second block writes ordinary files.
    std::filesystem::remove(data("Settei.ini"));
    std::filesystem::remove(data("Data.dat"));
  }
  {  // A read-only Settei.ini cannot be written: the usual message, the file kept.
    write_settings(folders_.data_folder, "[Speed]\nValue=2\n");
    // Read-only for everyone.
    std::filesystem::permissions(data("Settei.ini"), std::filesystem::perms(0444));
    const std::string before = read_bytes(data("Settei.ini"));
    auto form = open_dialog();
    form->TrackBarSpeed->setValue(4);
    form->BtnOK->click();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              QString::fromStdString(data("Settei.ini") + " に書き込めません (読み取り専用のファイルです)"));
    EXPECT_TRUE(form->isVisible());
    // A refused save leaves the file's bytes as they were.
    EXPECT_EQ(read_bytes(data("Settei.ini")), before);
  }
}

// Disabled buttons must lose their coloured captions, red for delete and blue for OK.
TEST_F(DisplayDialogTest, DisabledButtonsLookDisabled) {
  auto form = open_dialog();
  // Lets pending layout and painting finish before grabbing.
  QApplication::processEvents();
  const QColor red(255, 0, 0);
  ASSERT_FALSE(form->BtnDelHaikei->isEnabled());
  // When disabled, not one pixel is near red.
  EXPECT_EQ(pixels_near(form->BtnDelHaikei, red), 0) << "a greyed caption";
  form->BtnDelHaikei->setEnabled(true);
  EXPECT_GT(pixels_near(form->BtnDelHaikei, red), 20) << "a red caption";
  // The blue of OK, too.
  form->BtnOK->setEnabled(false);
  EXPECT_EQ(pixels_near(form->BtnOK, QColor(0, 0, 255)), 0);
  form->BtnOK->setEnabled(true);
  EXPECT_GT(pixels_near(form->BtnOK, QColor(0, 0, 255)), 20);
}

// Registration is refused for a space, an asterisk, non-ASCII text or more than 100 characters,
// and accepted for plain "xyz".
TEST_F(DisplayDialogTest, ExitPasswordRegistration) {
  auto form = open_dialog();
  click_indicator(form->CheckBoxPassWord);
  ASSERT_TRUE(form->CheckBoxPassWord->isChecked());
  EXPECT_TRUE(form->EditPassWord->isVisible());
  EXPECT_TRUE(form->LblPassWord->isVisible());
  for (const QString& refused :
       {QStringLiteral("a b"), QStringLiteral("a*b"), QStringLiteral("ぱす"), QString(101, QChar('x'))}) {
    type_password(form->EditPassWord, refused);
    // A refused password stays in the edit as typed; only the button stays disabled.
    EXPECT_EQ(form->EditPassWord->text(), refused);
    EXPECT_FALSE(form->BtnPassWord->isEnabled()) << refused.toStdString();
  }
  type_password(form->EditPassWord, QStringLiteral("xyz"));
  EXPECT_TRUE(form->BtnPassWord->isEnabled());
  form->BtnPassWord->click();
  // Registering replaces the text with one asterisk per character.
  EXPECT_EQ(form->EditPassWord->text(), QStringLiteral("***"));
  EXPECT_FALSE(form->BtnPassWord->isEnabled());
  form->BtnOK->click();

  const store::SaverSettings saver = saver_view();
  EXPECT_TRUE(saver.ExitPasswordEnabled);
  EXPECT_EQ(saver.ExitPassword, "xyz");

  // Opened again: one asterisk a character, nothing to register.
  auto again = open_dialog();
  EXPECT_EQ(again->EditPassWord->text(), QStringLiteral("***"));
  EXPECT_FALSE(again->BtnPassWord->isEnabled());
}

// With no registered password, OK stores the password as off and unchecks the box.
TEST_F(DisplayDialogTest, PasswordCheckedWithoutARecordIsStoredOff) {
  auto form = open_dialog();
  click_indicator(form->CheckBoxPassWord);
  form->BtnOK->click();
  EXPECT_FALSE(form->CheckBoxPassWord->isChecked());
  auto ini = store::SettingsFile::open(data("Settei.ini"));
  ASSERT_TRUE(ini.ok());
  EXPECT_EQ(ini->read_int("PassWord", "Use", -1), 0);
}

// Cancel leaves Settei.ini's settings as they were; only write_window_sizes writes, and only the
// form's size.
TEST_F(DisplayDialogTest, CancelWritesOnlyTheWindowSizes) {
  write_settings(folders_.data_folder, "[Speed]\nValue=2\n[SetteiForm]\nWidth=600\nHeight=650\n");
  const std::string before = read_bytes(data("Settei.ini"));
  auto form = open_dialog();
  // The stored 600 × 650 size is applied when the dialog opens.
  EXPECT_EQ(form->size(), QSize(600, 650));
  form->TrackBarSpeed->setValue(5);
  form->MemoBun->setPlainText(QStringLiteral("changed"));
  form->resize(560, 640);
  form->BtnCancel->click();
  EXPECT_EQ(form->result(), QDialog::Rejected);
  // The sizes are written by this separate call, not by Cancel.
  ASSERT_TRUE(form->write_window_sizes().ok());
  auto ini = store::SettingsFile::open(data("Settei.ini"));
  ASSERT_TRUE(ini.ok());
  EXPECT_EQ(ini->read_int("Speed", "Value", -1), 2);
  EXPECT_EQ(ini->read_int("SetteiForm", "Width", -1), 560);
  EXPECT_EQ(ini->read_int("SetteiForm", "Height", -1), 640);
  EXPECT_FALSE(ini->has_value("Text", "StringCount"));
  // No speech dialog is set, so no size is written for it.
  EXPECT_FALSE(ini->has_value("SpeakSetteiForm", "Width")) << "no speech dialog plugged in";
}

// The speech dialog opens from its button, and when the speech box is turned on, but not when it
// is turned off.
TEST_F(DisplayDialogTest, SpeechSwitchOpensThePluggedInDialog) {
  auto form = open_dialog();
  QDialog speech;
  int opened = 0;
  // finished fires on each close, so opened counts every time the dialog was shown.
  QObject::connect(&speech, &QDialog::finished, [&] { ++opened; });
  // Nothing plugged in: nothing opens.
  form->BtnKotobaHenshu->click();
  form->set_speech_dialog(&speech);
  speech.resize(614, 438);
  // The modal dialog is closed as soon as it shows.
  auto close_when_shown = [&] { QTimer::singleShot(0, &speech, [&] { speech.reject(); }); };
  close_when_shown();
  form->BtnKotobaHenshu->click();
  EXPECT_EQ(opened, 1);
  // Turning speech off disables the button and opens nothing.
  click_indicator(form->CheckBoxSpeak);
  EXPECT_FALSE(form->BtnKotobaHenshu->isEnabled());
  EXPECT_EQ(opened, 1);
  close_when_shown();
  // Turning speech on opens the dialog once more.
  form->CheckBoxSpeak->setChecked(true);  // the speech dialog's own way in
  EXPECT_TRUE(form->BtnKotobaHenshu->isEnabled());
  EXPECT_EQ(opened, 2);

  // The speech dialog's size goes into [SpeakSetteiForm] beside the form's own.
  ASSERT_TRUE(form->write_window_sizes().ok());
  auto ini = store::SettingsFile::open(data("Settei.ini"));
  ASSERT_TRUE(ini.ok());
  EXPECT_EQ(ini->read_int("SpeakSetteiForm", "Width", -1), 614);
  EXPECT_EQ(ini->read_int("SpeakSetteiForm", "Height", -1), 438);
}

// With no manual installed and the author's site unreachable, each click reports its failure by
// message.
TEST_F(DisplayDialogTest, MissingManualIsReported) {
  auto form = open_dialog();
  form->BtnHelp->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], QStringLiteral("使い方の表示に失敗しました。"));
  QTest::mouseClick(form->LblURL, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 2u);
  EXPECT_EQ(messages_[1], QStringLiteral("作者サイトへの接続に失敗しました。"));
}

// Pictures of the dialog for a person to look at: MIRUPON_SCREENSHOTS names
// the folder they go to.
TEST_F(DisplayDialogTest, Screenshots) {
  // Saves pictures only when the variable names a folder; otherwise the test is skipped.
  const char* folder = std::getenv("MIRUPON_SCREENSHOTS");
  if (!folder) GTEST_SKIP() << "MIRUPON_SCREENSHOTS is not set";
  {
    auto form = open_dialog();
    QApplication::processEvents();
    ASSERT_TRUE(form->grab().save(QString::fromUtf8(folder) + "/display-default.png"));
  }
  write_settings(folders_.data_folder,
                 "[Text]\nStringCount=2\n0=お帰りなさい\n1=Welcome home\n[Font]\nName=IPAPMincho\nSize=20\n"
                 "[MojiColor]\nR=255\nG=255\nB=0\n[Haikei]\nValue=1\n[HaikeiColor]\nR=0\nG=0\nB=128\n"
                 "[PassWord]\nUse=1\n",
                 '\x01');
  ASSERT_TRUE(store::write_password_record(data("record1.dat"), "abcd").ok());
  auto form = open_dialog();
  QApplication::processEvents();
  ASSERT_TRUE(form->grab().save(QString::fromUtf8(folder) + "/display-stored.png"));
  // The font dialog, taken while it is open and then closed.
  bool grabbed = false;
  // Grabs and closes the font picker 200 ms after it opens.
  QTimer::singleShot(200, [&] {
    if (QWidget* picker = QApplication::activeModalWidget()) {
      grabbed = picker->grab().save(QString::fromUtf8(folder) + "/font-dialog.png");
      picker->close();
    }
  });
  form->BtnFont->click();
  EXPECT_TRUE(grabbed);
  // The picture dialog in the sample folder, one picture selected.
  grabbed = false;
  // Waits 300 ms for the file dialog, moves it to the sample folder, then waits 500 ms more so the
  // listing is loaded before a sample is selected and grabbed.
  QTimer::singleShot(300, [&] {
    auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!files) return;
    files->setDirectory(QString::fromStdString(folders_.program_folder + "MiruponData"));
    QTimer::singleShot(500, [&, files] {
      // Only found when the file dialog uses Qt's own widgets and not a native one; if it is
      // missing, the picture is taken without a selection.
      auto* view = files->findChild<QTreeView*>(QStringLiteral("treeView"));
      auto* model = files->findChild<QFileSystemModel*>();
      if (view && model) view->setCurrentIndex(model->index(QString::fromStdString(sample(1))));
      QApplication::processEvents();
      grabbed = files->grab().save(QString::fromUtf8(folder) + "/picture-dialog.png");
      files->reject();
    });
  });
  form->BtnAddHaikei->click();
  EXPECT_TRUE(grabbed);
}

}  // namespace
}  // namespace mirupon::dialogs
