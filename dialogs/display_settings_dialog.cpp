/*
 * Implements the display settings dialog. The constructor builds every control at its design
 * position and restores the stored window size. The first showEvent loads the stored settings, or
 * the defaults, together with the idle autostart state. The handlers keep the previews and a few
 * members (message_font_, text_color_, background_color_, char_set_, font_points_) in step with
 * what the user picks. current_settings gathers the controls and those members into one
 * DisplaySettings. OK checks that record, writes it, then writes or removes the autostart entry
 * and starts or stops the watcher. Try runs the saver with the same record unsaved.
 */
#include "dialogs/display_settings_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "dialogs/dialog_controls.h"
#include "dialogs/dialog_look.h"
#include "dialogs/dialog_messages.h"
#include "dialogs/font_picker.h"
#include "dialogs/picture_open_dialog.h"
#include "dialogs/settings_trial.h"
#include "dialogs/window_fit.h"
#include "idle/autostart.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/font_lookup.h"
#include "platform/picture_decoding.h"
#include "store/data_files.h"
#include "store/display_record.h"
#include "store/saver_settings.h"
#include "store/settings_file.h"

// The banner JPEG, linked into the program as bytes and decoded in create_controls; if it cannot
// be decoded, the logo label stays empty.
extern const unsigned char kBannerPicture[];
extern const std::size_t kBannerPictureSize;

namespace mirupon::dialogs {
namespace {

const QColor kSectionGreen(0, 128, 0);
const QColor kButtonRed(255, 0, 0);
const QColor kButtonBlue(0, 0, 255);
const QColor kCream(255, 251, 240);
const QColor kLinkOlive(128, 128, 0);

// The message editor always shows the message font at 10 points (points_to_pixels gives
// lround(13.33) = 13 px), whatever size is chosen, while LblFont shows the real size.
constexpr int kMemoPoints = 10;

// The display method names, in the order of their settings keys.
const char* const kMethodNames[store::kDisplayMethodCount] = {"横に移動",
                                                              "斜めに移動",
                                                              "縦に移動",
                                                              "上・下から来て中央でドッキング",
                                                              "フェードイン・フェードアウト",
                                                              "バラバラの文字が整列",
                                                              "伝言は表示しない"};

std::string ss(const QString& text) { return text.toStdString(); }

// Sizes in points are drawn at 96 dots per inch, as the saver draws them.
int points_to_pixels(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

// Base colours an editor's or list's text area and Window colours a label's or group box's
// surface; autoFill is needed because a plain QLabel does not paint its Window colour otherwise.
void set_base_color(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, color);
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// The pixmap has the control's size at the time of the call, so the swatch controls must already
// be placed with their final size.
QPixmap filled(QSize size, const QColor& color) {
  QPixmap pixmap(size);
  pixmap.fill(color);
  return pixmap;
}

// For example, color_of(256, 300, -1) gives (0, 44, 255).
QColor color_of(int red, int green, int blue) {
  // Components keep their low 8 bits, as the saver packs them.
  return QColor(red & 0xFF, green & 0xFF, blue & 0xFF);
}

// Copies pixel by pixel; the top byte is forced to 0xFF because Format_RGB32 expects an opaque
// alpha byte, and the low 24 bits are read as red, green and blue.
QImage to_qimage(const render::Image& image) {
  QImage picture(image.width, image.height, QImage::Format_RGB32);
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
    for (int x = 0; x < image.width; ++x) row[x] = image.at(x, y) | 0xFF000000u;
  }
  return picture;
}

// A JPEG name is decoded with the preview's size as its minimum, so the decoder gets that size as
// a guide; any other name is read as BMP. A failure comes back as the Result's error, unchanged.
Result<QImage> decode_picture(const std::string& path, QSize at_least) {
  auto image = render::is_jpeg_name(path) ? render::decode_jpeg(path, at_least.width(), at_least.height())
                                          : render::load_bmp(path);
  if (!image) return image.error();
  return to_qimage(*image);
}

// The settings as the store writes them.
store::DisplayRecord to_record(const DisplaySettings& settings) {
  // Components are copied as QColor returns them, 0 to 255 each.
  const auto rgb = [](const QColor& color) { return store::Rgb{color.red(), color.green(), color.blue()}; };
  return {settings.speak,
          settings.message_lines,
          ss(settings.font_name),
          settings.char_set,
          settings.font_points,
          store::FontStyle{settings.bold, settings.italic, settings.underline, settings.strike_out},
          rgb(settings.text_color),
          settings.methods,
          settings.speed,
          settings.background_choice,
          settings.pictures,
          rgb(settings.background_color),
          settings.password};
}

// Runs the same conversion as writing does, so the check sees exactly the record that OK would
// write.
Status check_storable(const DisplaySettings& settings) { return store::check_storable(to_record(settings)); }

}  // namespace

DialogFolders DialogFolders::current() { return {folders::program_folder(), folders::data_folder()}; }

Status write_display_settings(const std::string& data_folder, const DisplaySettings& settings) {
  return store::write_display_record(data_folder, to_record(settings));
}

// The controls are created before scroll_client wraps them, and the stored size is applied after
// both steps.
MiruponSaverSetteiForm::MiruponSaverSetteiForm(DialogFolders folders, QWidget* parent)
    : QDialog(parent), folders_(std::move(folders)) {
  setObjectName(QStringLiteral("MiruponSaverSetteiForm"));
  setWindowTitle(QStringLiteral("ミルポンの設定"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // Every control without a font of its own inherits this 12-pixel face.
  setFont(pixel_font(QStringLiteral("ＭＳ Ｐゴシック"), 12));
  resize(kDesignWidth, kDesignHeight);
  create_controls();
  QScrollArea* area = scroll_client(this, QSize(kDesignWidth, kDesignHeight));
  // The link turns green again when the pointer moves over the dialog's own
  // surface, which is now the client's.
  area->widget()->installEventFilter(this);

  // Creation: the old speech text moves once, and the window takes the size
  // it had when the last run ended (fitted to the screen when it is shown).
  store::move_old_speech_text(folders_.data_folder);
  // Stays an invalid QSize when there is no settings file or it cannot be opened. A missing key
  // falls back to the current size, which here is still the design size set by resize.
  QSize stored;
  const std::string ini_path = store::in_folder(folders_.data_folder, store::kSettingsFileName);
  if (files::file_exists(ini_path)) {
    if (auto ini = store::SettingsFile::open(ini_path); ini) {
      stored = QSize(ini->read_int(store::Key::kSetteiFormWidth, width()),
                     ini->read_int(store::Key::kSetteiFormHeight, height()));
    }
  }
  set_wanted_size(this, stored, QSize(kDesignWidth, kDesignHeight));
  // Set after creation, with an explicit line break, into a label that create_controls gave a
  // fixed 104 × 32 size.
  LblPassWord->setText(QStringLiteral("パスワード\n(半角英数文字)"));
}

MiruponSaverSetteiForm::~MiruponSaverSetteiForm() = default;

// Each lambda fixes the font and colour of one kind of control, so every section caption, small
// red caption and coloured button of a kind looks the same.
void MiruponSaverSetteiForm::create_controls() {
  const QString dialog_face = QStringLiteral("ＭＳ Ｐゴシック");
  const QString gothic = qs(store::kDefaultFontName);
  auto section_label = [&](const char* name, const char* text, int x, int y) {
    return make_label(this, name, QString::fromUtf8(text), pixel_font(dialog_face, 16, true), kSectionGreen, x, y);
  };
  auto small_red = [&](const char* name, const char* text, int x, int y) {
    return make_label(this, name, QString::fromUtf8(text), pixel_font(dialog_face, 13), kButtonRed, x, y);
  };
  auto button = [&](const char* name, const char* text, int x, int y, int w, int h) {
    return make_button(this, name, QString::fromUtf8(text), x, y, w, h);
  };
  auto red_button = [&](const char* name, const char* text, int x, int y, int w, int h) {
    return make_button(this, name, QString::fromUtf8(text), pixel_font(dialog_face, 16, true), kButtonRed, x, y, w, h);
  };
  auto blue_button = [&](const char* name, const char* text, int x, int y, int w, int h) {
    return make_button(this, name, QString::fromUtf8(text), pixel_font(dialog_face, 19, true), kButtonBlue, x, y, w, h);
  };

  CheckBoxSpeak = make_control<QCheckBox>(this, "CheckBoxSpeak", QStringLiteral("しゃべる機能を使う(&S)"));
  // The defaults here only fill the dialog until load_settings replaces them on the first show.
  CheckBoxSpeak->setChecked(store::default_number(store::Key::kSpeakUse) != 0);
  place(CheckBoxSpeak, 8, 6, 169, 19);
  BtnKotobaHenshu = button("BtnKotobaHenshu", "設定(&E)", 190, 0, 80, 25);
  BtnHelp = button("BtnHelp", "使い方を見る(&H)", 375, 0, 153, 25);
  set_text_color(BtnHelp, kSectionGreen);

  Label1 = section_label("Label1", "表示する文章(&M)", 8, 31);
  // Tab moves on to the next control, as everywhere in the dialog; a TAB in
  // the message would only reach Settei.ini and show as a gap in the saver.
  MemoBun = make_memo(this, "MemoBun", 8, 53, 505, 78);
  // The default message is the two default lines joined by one line break.
  MemoBun->setPlainText(qs(store::kDefaultMessageLines[0]) + QChar('\n') + qs(store::kDefaultMessageLines[1]));
  MemoBun->setFont(pixel_font(gothic, 13, true, true));
  set_base_color(MemoBun, Qt::white);
  set_text_color(MemoBun, Qt::black);

  Label2 = section_label("Label2", "書体：", 8, 137);
  BtnFont = red_button("BtnFont", "変更(&F)", 23, 159, 57, 25);
  // Plain text, so a font name with markup characters is not shown as rich text; the trailing
  // space is why current_settings reads the name from message_font_ instead.
  LblFont = make_control<QLabel>(this, "LblFont", gothic + QChar(' '));
  LblFont->setTextFormat(Qt::PlainText);
  // The starting font: the default size in points converted to pixels at 96 dpi, bold and italic.
  message_font_ = pixel_font(gothic, points_to_pixels(store::default_number(store::Key::kFontSize)), true, true);
  LblFont->setFont(message_font_);
  set_text_color(LblFont, Qt::black);
  place(LblFont, 95, 142, 306, 49);
  Label3 = section_label("Label3", "文字色", 415, 146);
  BtnMojiColor = red_button("BtnMojiColor", "変更(&C)", 472, 137, 57, 25);
  // Placed with an explicit size, so the colour swatch filled() makes is 65 × 25.
  ImgMojiColor = place(make_control<QLabel>(this, "ImgMojiColor"), 415, 168, 65, 25);

  Label5 = section_label("Label5", "表示方法(&D)", 8, 190);
  // Item n stands for display method n: kMethodNames has kDisplayMethodCount entries, so item(n)
  // exists for every n below that count.
  CheckListBoxHyojiHoho = make_control<QListWidget>(this, "CheckListBoxHyojiHoho");
  for (const char* method : kMethodNames) {
    auto* item = new QListWidgetItem(QString::fromUtf8(method), CheckListBoxHyojiHoho);
    // Checkable by the user; each change of the check state raises itemChanged, which goes to
    // CheckListBoxHyojiHohoClickCheck.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Unchecked);
  }
  CheckListBoxHyojiHoho->setFrameShape(QFrame::NoFrame);
  set_base_color(CheckListBoxHyojiHoho, kCream);
  place(CheckListBoxHyojiHoho, 5, 212, 265, 103);

  Label6 = section_label("Label6", "移動速度(&V)", 297, 197);
  Label7 = small_red("Label7", "遅い", 319, 226);
  Label8 = small_red("Label8", "速い", 469, 226);
  TrackBarSpeed = make_control<QSlider>(this, "TrackBarSpeed", Qt::Horizontal);
  // Five speeds; with a page step of 1, a click beside the handle moves it one speed only.
  TrackBarSpeed->setRange(1, 5);
  TrackBarSpeed->setPageStep(1);
  TrackBarSpeed->setTickPosition(QSlider::TicksBelow);
  TrackBarSpeed->setTickInterval(1);
  TrackBarSpeed->setValue(store::default_number(store::Key::kSpeedValue));
  place(TrackBarSpeed, 319, 245, 177, 25);

  // The two radio buttons are siblings inside this box, so they exclude each other.
  RadioGroupHaikei = make_control<QGroupBox>(this, "RadioGroupHaikei", QStringLiteral("背景"));
  set_base_color(RadioGroupHaikei, kCream);
  place(RadioGroupHaikei, 8, 324, 233, 45);
  RadioPicture = make_control<QRadioButton>(RadioGroupHaikei, "RadioPicture", QStringLiteral("画像あり(&I)"));
  RadioPlain = make_control<QRadioButton>(RadioGroupHaikei, "RadioPlain", QStringLiteral("画像なし(&N)"));
  place(RadioPicture, 8, 20, 105, 19);
  place(RadioPlain, 120, 20, 105, 19);
  (store::default_number(store::Key::kHaikeiValue) == 0 ? RadioPicture : RadioPlain)->setChecked(true);
  BtnHaikeiColor = red_button("BtnHaikeiColor", "背景色(&B)", 247, 344, 74, 25);
  ImgHaikei = make_control<QLabel>(this, "ImgHaikei");
  // A decoded picture of any size is stretched to the 169 × 97 preview.
  ImgHaikei->setScaledContents(true);
  place(ImgHaikei, 327, 309, 169, 97);

  Label4 = section_label("Label4", "背景画像(&L)", 8, 384);
  BtnAddHaikei = red_button("BtnAddHaikei", "追加(&A)", 112, 375, 57, 25);
  BtnDelHaikei = red_button("BtnDelHaikei", "削除(&R)", 184, 375, 57, 25);
  // Enabled only once a listed file that exists has been clicked while selected.
  BtnDelHaikei->setEnabled(false);
  ListBoxHaikei = make_control<QListWidget>(this, "ListBoxHaikei");
  ListBoxHaikei->setFrameShape(QFrame::NoFrame);
  ListBoxHaikei->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  set_base_color(ListBoxHaikei, kCream);
  place(ListBoxHaikei, 8, 406, 505, 63);

  CheckBoxPassWord = make_control<QCheckBox>(this, "CheckBoxPassWord", QStringLiteral("パスワードで終了する(&P)"));
  place(CheckBoxPassWord, 8, 476, 217, 19);
  // The password caption, editor and button stay hidden until the check box is on or a stored
  // setting shows them.
  LblPassWord = small_red("LblPassWord", "", 230, 476);
  LblPassWord->setTextFormat(Qt::PlainText);
  LblPassWord->resize(104, 32);
  LblPassWord->hide();
  EditPassWord = make_control<QLineEdit>(this, "EditPassWord");
  EditPassWord->setEchoMode(QLineEdit::Password);
  EditPassWord->setFont(pixel_font(dialog_face, 15));
  place(EditPassWord, 337, 476, 129, 23);
  BtnPassWord = button("BtnPassWord", "登録(&G)", 472, 475, 57, 25);
  // Enabled only while the typed text differs from what is registered (EditPassWordChange).
  BtnPassWord->setEnabled(false);
  BtnPassWord->hide();

  BtnOK = blue_button("BtnOK", "ＯＫ", 8, 512, 113, 28);
  // Trying the settings needs a button the original layout had no room for:
  // it sits beside OK and the banner and link move down below it.
  BtnTry = blue_button("BtnTry", "試してみる(&T)", 129, 512, 113, 28);
  BtnCancel = blue_button("BtnCancel", "キャンセル", 8, 554, 113, 28);
  ImgRogo = make_control<QLabel>(this, "ImgRogo");
  ImgRogo->setScaledContents(true);
  // Decoded from the linked bytes; a failed decode leaves the label blank and reports nothing.
  if (auto banner = render::decode_jpeg_bytes(
          std::string_view(reinterpret_cast<const char*>(kBannerPicture), kBannerPictureSize), "banner");
      banner) {
    ImgRogo->setPixmap(QPixmap::fromImage(to_qimage(*banner)));
  }
  place(ImgRogo, 160, 546, 336, 31);
  // A label used as a link: eventFilter handles its hover colour, its cursor and the click.
  LblURL = make_control<QLabel>(this, "LblURL", QStringLiteral("Mirupon ─ ミルポンの説明書を開く"));
  LblURL->setFont(pixel_font(dialog_face, 15, true, true));
  set_text_color(LblURL, kSectionGreen);
  LblURL->setCursor(Qt::PointingHandCursor);
  LblURL->installEventFilter(this);
  place(LblURL, 160, 581, 360, 26);
  // The idle switch fills the free end of the OK row, so that every control
  // of the original layout keeps its place.
  CheckBoxJidoKido = make_control<QCheckBox>(this, "CheckBoxJidoKido", QStringLiteral("操作がないと自動で起動"));
  place(CheckBoxJidoKido, 252, 516, 160, 19);
  SpinJidoFun = make_control<QSpinBox>(this, "SpinJidoFun");
  // 0 can be typed, and is refused on OK with a reason rather than put
  // back without a word.
  SpinJidoFun->setRange(0, idle::kMaxIdleSeconds / 60);
  // Overwritten by load_autostart with the stored or default minutes.
  SpinJidoFun->setValue(idle::kDefaultIdleSeconds / 60);
  place(SpinJidoFun, 414, 513, 56, 23);
  LblJidoFun = place(make_control<QLabel>(this, "LblJidoFun", QStringLiteral("分後")), 474, 517, 40, 16);

  QWidget* order[] = {MemoBun,          BtnFont,       BtnMojiColor,   CheckListBoxHyojiHoho,
                      ListBoxHaikei,    TrackBarSpeed, BtnAddHaikei,   BtnDelHaikei,
                      RadioPicture,     RadioPlain,    BtnHaikeiColor, CheckBoxPassWord,
                      EditPassWord,     BtnOK,         BtnTry,         BtnCancel,
                      CheckBoxJidoKido, SpinJidoFun,   BtnPassWord,    BtnKotobaHenshu,
                      BtnHelp,          CheckBoxSpeak};
  // Each control is chained to the next, MemoBun to BtnFont, BtnFont to BtnMojiColor and so on, so
  // Tab follows the array from start to end.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // The keyboard: access keys on the captions (a caption of its own for the
  // editor and the lists), Return for OK wherever no control takes it
  // itself (the message editor keeps it for a new line), Escape for
  // キャンセル, and Return in the password editor registers what was typed.
  with_buddy(Label1, MemoBun);
  with_buddy(Label5, CheckListBoxHyojiHoho);
  with_buddy(Label6, TrackBarSpeed);
  with_buddy(Label4, ListBoxHaikei);
  // Return anywhere else presses OK; autoDefault buttons still take Return while they have the
  // focus.
  BtnOK->setDefault(true);
  // The same filter takes Return in the password editor before the default button sees it.
  EditPassWord->installEventFilter(this);
  BtnTry->setToolTip(
      QStringLiteral("この画面の設定のまま、保存せずにスクリーンセーバーを試します。しゃべる言葉は「設定」の画面で"
                     "再生して保存したものを使います。"));

  connect(BtnFont, &QPushButton::clicked, this, [this] { BtnFontClick(); });
  connect(BtnMojiColor, &QPushButton::clicked, this, [this] { BtnMojiColorClick(); });
  connect(BtnHaikeiColor, &QPushButton::clicked, this, [this] { BtnHaikeiColorClick(); });
  connect(BtnAddHaikei, &QPushButton::clicked, this, [this] { BtnAddHaikeiClick(); });
  connect(BtnDelHaikei, &QPushButton::clicked, this, [this] { BtnDelHaikeiClick(); });
  connect(ListBoxHaikei, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ListBoxHaikeiClick(item); });
  // Only RadioPicture is connected: choosing either button changes RadioPicture's state, so one
  // toggled signal covers both choices.
  connect(RadioPicture, &QRadioButton::toggled, this, [this](bool) { RadioGroupHaikeiClick(); });
  connect(CheckBoxPassWord, &QCheckBox::toggled, this, [this](bool checked) { CheckBoxPassWordClick(checked); });
  connect(EditPassWord, &QLineEdit::textChanged, this, [this](const QString& text) { EditPassWordChange(text); });
  connect(BtnPassWord, &QPushButton::clicked, this, [this] { BtnPassWordClick(); });
  connect(CheckBoxSpeak, &QCheckBox::toggled, this, [this](bool checked) { CheckBoxSpeakClick(checked); });
  connect(BtnKotobaHenshu, &QPushButton::clicked, this, [this] { BtnKotobaHenshuClick(); });
  // itemChanged fires for check states set by code too, which is why the handler ignores changes
  // while loading_ is set.
  connect(CheckListBoxHyojiHoho, &QListWidget::itemChanged, this,
          [this](QListWidgetItem* item) { CheckListBoxHyojiHohoClickCheck(item); });
  connect(BtnHelp, &QPushButton::clicked, this, [this] { BtnHelpClick(); });
  connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
  connect(BtnTry, &QPushButton::clicked, this, [this] { BtnTryClick(); });
  connect(BtnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // The minutes and their caption are usable only while the switch is on.
  connect(CheckBoxJidoKido, &QCheckBox::toggled, SpinJidoFun, &QWidget::setEnabled);
  connect(CheckBoxJidoKido, &QCheckBox::toggled, LblJidoFun, &QWidget::setEnabled);
}

// Loading waits for the first show so that failures can be held back until the window is up;
// loaded_ keeps a later show (after minimising) from reloading over the user's edits.
void MiruponSaverSetteiForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (loaded_) return;
  loaded_ = true;
  fit_to_screen(this, true);
  // The window manager frames the window only once it is mapped: fitted
  // again then, so that the frame's bottom edge stays on the screen too.
  QTimer::singleShot(150, this, [this] { fit_to_screen(this, true); });
  // What fails while loading (a picture that cannot be read) is said once
  // the dialog is up, so that the message has the dialog behind it.
  deferring_messages_ = true;
  // Messages raised from here on go to deferred_messages_ through report, until
  // deferring_messages_ is cleared again.
  load_settings();
  load_autostart();
  deferring_messages_ = false;
  MemoBun->setFocus(Qt::OtherFocusReason);
  // The zero-delay timer runs after showEvent returns, once the event loop has drawn the dialog;
  // exchange empties the list before the first box opens.
  if (!deferred_messages_.isEmpty()) {
    QTimer::singleShot(0, this, [this] {
      const QStringList messages = std::exchange(deferred_messages_, {});
      for (const QString& message : messages) show_message(this, message);
    });
  }
}

// Every loading failure goes through here; a handler's own error calls show_message directly.
void MiruponSaverSetteiForm::report(const QString& message) {
  if (deferring_messages_) {
    deferred_messages_ << message;
  } else {
    show_message(this, message);
  }
}

// The stored settings are used only when both the settings file and the font style file exist;
// with either one missing, every control gets its default. loading_ holds back the method
// exclusion while the check states are set.
void MiruponSaverSetteiForm::load_settings() {
  loading_ = true;
  const bool stored = files::file_exists(store::in_folder(folders_.data_folder, store::kSettingsFileName)) &&
                      files::file_exists(store::in_folder(folders_.data_folder, store::kFontStyleFileName));
  if (stored) {
    load_stored();
  } else {
    load_defaults();
  }
  // Runs after either path, so a stored password can still turn the password switch off.
  load_password_length();
  loading_ = false;
}

// Fills the colours, methods, pictures and font from the defaults and leaves the speech, speed,
// background choice and password controls as create_controls set them.
void MiruponSaverSetteiForm::load_defaults() {
  using store::default_number;
  using store::Key;
  apply_text_color(
      color_of(default_number(Key::kMojiColorR), default_number(Key::kMojiColorG), default_number(Key::kMojiColorB)));
  // Each method is checked when its default number is non-zero.
  for (int n = 0; n < store::kDisplayMethodCount; ++n) {
    const bool shown = default_number(store::display_method_key(n)) != 0;
    CheckListBoxHyojiHoho->item(n)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
  }
  apply_background_color(color_of(default_number(Key::kHaikeiColorR), default_number(Key::kHaikeiColorG),
                                  default_number(Key::kHaikeiColorB)));
  // A missing sample picture is reported; the rest of the defaults still
  // load, so the dialog never opens half filled.
  show_preview_picture(store::sample_picture_path(folders_.program_folder, 0));
  // Lists every sample picture from the program folder, in index order.
  for (int n = 0; n < store::kSamplePictureCount; ++n) {
    ListBoxHaikei->addItem(qs(store::sample_picture_path(folders_.program_folder, n)));
  }
  // The password editor stays hidden, because the password switch keeps its unchecked state from
  // creation.
  EditPassWord->hide();
  // Keeps the current size and style and swaps only the family for the default font.
  QFont font = message_font_;
  font.setFamilies({qs(store::kDefaultFontName)});
  set_message_font(font);
}

// When the file exists but cannot be opened, the failure is reported and the defaults are loaded
// instead, so the dialog still opens filled.
void MiruponSaverSetteiForm::load_stored() {
  const std::string ini_path = store::in_folder(folders_.data_folder, store::kSettingsFileName);
  auto opened = store::SettingsFile::open(ini_path);
  if (!opened) {
    report(qs(opened.error().message));
    load_defaults();
    return;
  }
  const store::SettingsFile& ini = *opened;
  using store::Key;

  // The speech switch is set without a signal blocker, so CheckBoxSpeakClick runs if the stored
  // value checks it.
  CheckBoxSpeak->setChecked(ini.read_bool(Key::kSpeakUse));

  // A count of 0 or a missing count keeps the default message. Otherwise at most kMaxListEntries
  // lines are read, and an entry that is missing or unreadable becomes an empty line.
  const int count = ini.read_int(store::kMessageList.section, store::kMessageList.count_key, 0);
  if (count > 0) {
    QStringList lines;
    for (int n = 0; n < std::min(count, store::kMaxListEntries); ++n) {
      lines << qs(ini.read_text_lossy(store::kMessageList.section, std::to_string(n)).value_or(std::string()));
    }
    MemoBun->setPlainText(lines.join(QChar('\n')));
  }

  // A font that is not installed is replaced by the default family in the caption and in
  // message_font_; its stored size and style are still applied.
  const std::string name = ini.read_string(Key::kFontName);
  const bool installed = render::font_family_installed(name);
  const QString shown_name = installed ? qs(name) : qs(store::kDefaultFontName);
  LblFont->setText(shown_name);
  QFont font = message_font_;
  font.setFamilies({shown_name});
  char_set_ = ini.read_int(Key::kFontCharSet);
  const int points = ini.read_int(Key::kFontSize);
  // The pixel size is kept at 1 or more, while font_points_ keeps the stored number as it is: 0
  // points gives 0 px, which is raised to 1.
  font.setPixelSize(std::max(1, points_to_pixels(points)));
  font_points_ = points;
  auto style = store::read_font_style(store::in_folder(folders_.data_folder, store::kFontStyleFileName));
  // The style file gives a Result holding an optional style; a read error or an empty optional
  // leaves every style bit off.
  const store::FontStyle bits = style && *style ? **style : store::FontStyle{};
  font.setBold(bits.bold);
  font.setItalic(bits.italic);
  font.setUnderline(bits.underline);
  font.setStrikeOut(bits.strike_out);
  set_message_font(font);

  apply_text_color(
      color_of(ini.read_int(Key::kMojiColorR), ini.read_int(Key::kMojiColorG), ini.read_int(Key::kMojiColorB)));
  for (int n = 0; n < store::kDisplayMethodCount; ++n) {
    CheckListBoxHyojiHoho->item(n)->setCheckState(ini.read_bool(store::display_method_key(n)) ? Qt::Checked
                                                                                              : Qt::Unchecked);
  }
  // QSlider keeps the value within its 1 to 5 range, so an out-of-range stored speed ends at the
  // nearer end.
  TrackBarSpeed->setValue(ini.read_int(Key::kSpeedValue));
  // Any choice but the picture means the plain colour, as the saver reads it.
  const bool plain = ini.read_int(Key::kHaikeiValue) != 0;
  {
    // Blocked so that RadioGroupHaikeiClick does not run before the picture list is filled; with
    // the list still empty, it would force the plain choice.
    const QSignalBlocker block_picture(RadioPicture);
    const QSignalBlocker block_plain(RadioPlain);
    (plain ? RadioPlain : RadioPicture)->setChecked(true);
  }

  const int pictures = ini.read_int(store::kPictureList.section, store::kPictureList.count_key, 0);
  // A missing or unreadable entry falls back to the sample picture with the same index.
  for (int n = 0; n < std::min(pictures, store::kMaxListEntries); ++n) {
    const std::string fallback = store::sample_picture_path(folders_.program_folder, n);
    ListBoxHaikei->addItem(qs(ini.read_text_lossy(store::kPictureList.section, std::to_string(n)).value_or(fallback)));
  }
  apply_background_color(
      color_of(ini.read_int(Key::kHaikeiColorR), ini.read_int(Key::kHaikeiColorG), ini.read_int(Key::kHaikeiColorB)));

  // With pictures chosen, the first listed file that exists is decoded into the preview. When none
  // exists, switching to plain is not blocked, so RadioGroupHaikeiClick runs and shows the colour.
  if (RadioPlain->isChecked() || ListBoxHaikei->count() == 0) {
    show_preview_color();
  } else {
    bool shown = false;
    for (int n = 0; n < ListBoxHaikei->count() && !shown; ++n) {
      const std::string path = ss(ListBoxHaikei->item(n)->text());
      if (!files::file_exists(path)) continue;
      show_preview_picture(path);
      shown = true;
    }
    if (!shown) RadioPlain->setChecked(true);
  }

  const bool password = ini.read_bool(Key::kPassWordUse);
  {
    // Blocked so that CheckBoxPassWordClick does not move the focus or rewrite the editor while
    // loading; the three password controls are shown or hidden by hand below.
    const QSignalBlocker block(CheckBoxPassWord);
    CheckBoxPassWord->setChecked(password);
  }
  LblPassWord->setVisible(password);
  EditPassWord->setVisible(password);
  BtnPassWord->setVisible(password);
}

void MiruponSaverSetteiForm::load_password_length() {
  // The Result holds an optional length. A read error is reported. No value leaves the controls as
  // they are. A length below 1 turns the password off. Otherwise the editor shows asterisks of
  // that length in place of the password.
  auto length = stored_password_length(store::in_folder(folders_.data_folder, store::kExitPasswordFileName));
  if (!length) {
    report(qs(length.error().message));
    return;
  }
  if (!*length) return;
  if (**length < 1) {
    const QSignalBlocker block(CheckBoxPassWord);
    CheckBoxPassWord->setChecked(false);
    LblPassWord->hide();
    EditPassWord->hide();
    BtnPassWord->hide();
    return;
  }
  EditPassWord->setText(asterisks(**length));
}

// The editor takes the message font's family and style at the fixed editor size, and LblFont takes
// the font unchanged. The text colour is applied again once one has been chosen.
void MiruponSaverSetteiForm::set_message_font(const QFont& font) {
  message_font_ = font;
  LblFont->setFont(font);
  QFont memo = font;
  memo.setPixelSize(points_to_pixels(kMemoPoints));
  MemoBun->setFont(memo);
  if (text_color_.isValid()) apply_text_color(text_color_);
}

// The chosen text colour goes to the swatch, the editor and the font sample, and is kept for
// current_settings.
void MiruponSaverSetteiForm::apply_text_color(const QColor& color) {
  text_color_ = color;
  ImgMojiColor->setPixmap(filled(ImgMojiColor->size(), color));
  set_text_color(MemoBun, color);
  set_text_color(LblFont, color);
}

// Only the editor and the font sample take the colour; the preview reads background_color_ when
// show_preview_color is called.
void MiruponSaverSetteiForm::apply_background_color(const QColor& color) {
  background_color_ = color;
  set_base_color(MemoBun, color);
  set_base_color(LblFont, color);
}

void MiruponSaverSetteiForm::show_preview_color() {
  ImgHaikei->setPixmap(filled(ImgHaikei->size(), background_color_));
}

// Decodes at the preview's size at least. On failure it reports through report, so the message is
// deferred while loading, and returns false with the old preview left in place.
bool MiruponSaverSetteiForm::show_preview_picture(const std::string& path) {
  auto picture = decode_picture(path, ImgHaikei->size());
  if (!picture) {
    report(qs(picture.error().message));
    return false;
  }
  ImgHaikei->setPixmap(QPixmap::fromImage(*picture));
  return true;
}

// Picking pictures with an empty list switches back to plain; that re-enters this handler through
// toggled and shows the colour instead. Otherwise the current item is shown if it is selected, and
// the first item if not.
void MiruponSaverSetteiForm::RadioGroupHaikeiClick() {
  if (RadioPicture->isChecked()) {
    if (ListBoxHaikei->count() == 0) {
      RadioPlain->setChecked(true);
      return;
    }
    QListWidgetItem* item = ListBoxHaikei->currentItem();
    if (!item || !item->isSelected()) item = ListBoxHaikei->item(0);
    show_preview_picture(ss(item->text()));
  } else {
    show_preview_color();
  }
}

void MiruponSaverSetteiForm::BtnFontClick() {
  // The picker starts from the current family, size and weight. Underline and strike-out are not
  // part of the choice and keep their current state.
  FontChoice choice{message_font_.family(), font_points_, message_font_.bold(), message_font_.italic()};
  if (!choose_font(this, choice)) return;
  // 128 for a family that can show Japanese, 0 otherwise; this is the number written as the font's
  // character set.
  char_set_ = font_supports_japanese(choice.family) ? 128 : 0;
  font_points_ = choice.points;
  LblFont->setText(choice.family);
  QFont font = message_font_;
  font.setFamilies({choice.family});
  font.setPixelSize(std::max(1, points_to_pixels(choice.points)));
  font.setBold(choice.bold);
  font.setItalic(choice.italic);
  set_message_font(font);
}

void MiruponSaverSetteiForm::BtnMojiColorClick() {
  // Both colour buttons share last_dialog_color_ as the picker's starting colour; a cancelled
  // picker returns an invalid colour and changes nothing.
  const QColor color = QColorDialog::getColor(last_dialog_color_, this);
  if (!color.isValid()) return;
  last_dialog_color_ = color;
  apply_text_color(color);
}

void MiruponSaverSetteiForm::BtnHaikeiColorClick() {
  const QColor color = QColorDialog::getColor(last_dialog_color_, this);
  if (!color.isValid()) return;
  last_dialog_color_ = color;
  background_color_ = color;
  // The preview changes only while the plain background is chosen; with pictures chosen, the
  // colour shows only in the editor and font sample.
  if (RadioPlain->isChecked()) show_preview_color();
  apply_background_color(color);
}

void MiruponSaverSetteiForm::BtnAddHaikeiClick() {
  // Each chosen path is appended as it is, with no sorting or merging.
  for (const QString& path : choose_pictures(this)) ListBoxHaikei->addItem(path);
}

// A listed file that no longer exists is removed at once. For one that exists, delete becomes
// usable only if the item is selected and, with pictures chosen, it decoded into the preview.
void MiruponSaverSetteiForm::ListBoxHaikeiClick(QListWidgetItem* item) {
  if (!item) return;
  const std::string path = ss(item->text());
  if (!files::file_exists(path)) {
    show_message(this, QStringLiteral("このファイルは存在しません。リストから削除します。"));
    delete item;
    BtnDelHaikei->setEnabled(false);
    return;
  }
  if (RadioPicture->isChecked() && !show_preview_picture(path)) return;
  if (!ListBoxHaikei->selectedItems().isEmpty()) BtnDelHaikei->setEnabled(true);
}

// Deletes the first selected item only. An emptied list forces the plain background; otherwise,
// with pictures chosen, the preview moves to the first remaining item.
void MiruponSaverSetteiForm::BtnDelHaikeiClick() {
  const QList<QListWidgetItem*> selected = ListBoxHaikei->selectedItems();
  if (selected.isEmpty()) return;
  delete selected.front();
  BtnDelHaikei->setEnabled(false);
  if (ListBoxHaikei->count() == 0) {
    RadioPlain->setChecked(true);
    show_preview_color();
  } else if (RadioPicture->isChecked()) {
    show_preview_picture(ss(ListBoxHaikei->item(0)->text()));
  }
}

void MiruponSaverSetteiForm::CheckBoxPassWordClick(bool checked) {
  // On checking, text already in the editor is replaced by as many asterisks; this setText goes
  // through EditPassWordChange like typing does.
  if (checked) {
    LblPassWord->show();
    EditPassWord->show();
    BtnPassWord->show();
    EditPassWord->setFocus();
    if (!EditPassWord->text().isEmpty())
      EditPassWord->setText(asterisks(static_cast<int>(EditPassWord->text().size())));
  } else {
    LblPassWord->hide();
    EditPassWord->hide();
    // Disabled as well as hidden, so Return in the hidden editor registers nothing (eventFilter
    // checks both).
    BtnPassWord->setEnabled(false);
    BtnPassWord->hide();
  }
}

void MiruponSaverSetteiForm::EditPassWordChange(const QString& text) {
  // password_ compares the typed text with what is registered and decides whether the registration
  // button is usable.
  BtnPassWord->setEnabled(password_.text_changed(text));
}

void MiruponSaverSetteiForm::BtnPassWordClick() {
  // Registers the typed text into the password file in the data folder; on success the returned
  // text replaces what was typed and the button waits for the next change.
  auto registered = password_.register_in(folders_.data_folder, store::kExitPasswordFileName);
  if (!registered) {
    show_message(this, qs(registered.error().message));
    return;
  }
  EditPassWord->setText(*registered);
  BtnPassWord->setEnabled(false);
}

void MiruponSaverSetteiForm::CheckBoxSpeakClick(bool checked) {
  BtnKotobaHenshu->setEnabled(checked);
  // An open speech dialog (modal, so the active one) is not opened twice.
  if (checked) open_speech_dialog();
}

void MiruponSaverSetteiForm::BtnKotobaHenshuClick() { open_speech_dialog(); }

// Does nothing when no speech dialog is attached; exec blocks until that modal dialog closes.
void MiruponSaverSetteiForm::open_speech_dialog() {
  if (!speech_dialog_ || speech_dialog_->isVisible()) return;
  speech_dialog_->exec();
}

void MiruponSaverSetteiForm::CheckListBoxHyojiHohoClickCheck(QListWidgetItem* item) {
  // Only a checked "伝言は表示しない" acts: the methods before it are cleared. While it stays checked,
  // checking any other method clears that one again at once; the blocker keeps these changes from
  // re-entering this handler.
  if (loading_ || !item) return;
  // "伝言は表示しない" excludes every method that shows the message.
  if (CheckListBoxHyojiHoho->item(store::kNoMessageMethod)->checkState() != Qt::Checked) return;
  const QSignalBlocker block(CheckListBoxHyojiHoho);
  for (int n = 0; n < store::kNoMessageMethod; ++n) CheckListBoxHyojiHoho->item(n)->setCheckState(Qt::Unchecked);
}

void MiruponSaverSetteiForm::BtnHelpClick() {
  // Opens the same ReadMe as the link, found through companion_document.
  if (!open_document(companion_document(folders_.program_folder, "ReadMe.txt"))) {
    show_message(this, QStringLiteral("使い方の表示に失敗しました。"));
  }
}

void MiruponSaverSetteiForm::LblURLClick() {
  // The project has no web site: the link opens the installed manual.
  if (!open_document(companion_document(folders_.program_folder, "ReadMe.txt"))) {
    show_message(this, QStringLiteral("作者サイトへの接続に失敗しました。"));
  }
}

bool MiruponSaverSetteiForm::eventFilter(QObject* watched, QEvent* event) {
  // Three watched objects: the password editor (Return registers), the link's parent surface (a
  // mouse move resets the link colour) and the link itself (hover, cursor and click). Returning
  // true on Return keeps the default OK button from also pressing.
  if (watched == EditPassWord && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && BtnPassWord->isVisible() && BtnPassWord->isEnabled()) {
      BtnPassWord->click();
      return true;
    }
  }
  if (event->type() == QEvent::MouseMove && watched == LblURL->parentWidget()) {
    set_text_color(LblURL, kSectionGreen);
  }
  if (watched == LblURL) {
    switch (event->type()) {
      case QEvent::Enter: {
        set_text_color(LblURL, kLinkOlive);
        // A cursor of the user's own for the link, when the data folder has one.
        const QString hand = qs(store::in_folder(folders_.data_folder, "Hand.cur"));
        // The cursor file is read as a pixmap with its hot spot at the top-left; when it is
        // missing or unreadable, the standard pointing hand is used.
        if (QPixmap cursor(hand); !cursor.isNull()) {
          LblURL->setCursor(QCursor(cursor, 0, 0));
        } else {
          LblURL->setCursor(Qt::PointingHandCursor);
        }
        break;
      }
      case QEvent::Leave: set_text_color(LblURL, kSectionGreen); break;
      // A release on the link opens the manual and is consumed, so the label sees no click of its
      // own.
      case QEvent::MouseButtonRelease: LblURLClick(); return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Moves over the dialog itself reset the link colour, like moves over the client surface in
// eventFilter.
void MiruponSaverSetteiForm::mouseMoveEvent(QMouseEvent* event) {
  set_text_color(LblURL, kSectionGreen);
  QDialog::mouseMoveEvent(event);
}

// Reads the controls and the members the handlers keep. The password is stored as on only while
// the switch is on and the password file exists, so a switch with nothing registered is written as
// off.
DisplaySettings MiruponSaverSetteiForm::current_settings() const {
  DisplaySettings settings;
  settings.speak = CheckBoxSpeak->isChecked();
  settings.message_lines = memo_lines(MemoBun);
  // The font's name, not the preview's caption, which starts with a space after it.
  settings.font_name = message_font_.families().value(0, qs(store::kDefaultFontName));
  settings.char_set = char_set_;
  settings.font_points = font_points_;
  settings.bold = message_font_.bold();
  settings.italic = message_font_.italic();
  settings.underline = message_font_.underline();
  settings.strike_out = message_font_.strikeOut();
  settings.text_color = text_color_;
  for (int n = 0; n < store::kDisplayMethodCount; ++n) {
    settings.methods[static_cast<std::size_t>(n)] = CheckListBoxHyojiHoho->item(n)->checkState() == Qt::Checked;
  }
  settings.speed = TrackBarSpeed->value();
  // 1 for the plain colour, 0 for pictures, matching how load_stored reads any non-zero value as
  // plain.
  settings.background_choice = RadioPlain->isChecked() ? 1 : 0;
  for (int n = 0; n < ListBoxHaikei->count(); ++n) settings.pictures.push_back(ss(ListBoxHaikei->item(n)->text()));
  settings.background_color = background_color_;
  settings.password = CheckBoxPassWord->isChecked() &&
                      files::file_exists(store::in_folder(folders_.data_folder, store::kExitPasswordFileName));
  return settings;
}

void MiruponSaverSetteiForm::BtnOKClick() {
  // OK runs in this order: idle minutes, at least one method, a storable record, the password
  // switch, writing, then autostart. Each failure shows its message and leaves the dialog open; an
  // autostart failure comes after the settings are already written.
  if (CheckBoxJidoKido->isChecked() && SpinJidoFun->value() < 1) {
    show_message(this, QStringLiteral("自動で起動するまでの時間は 1 分以上にしてください。"));
    SpinJidoFun->setFocus();
    SpinJidoFun->selectAll();
    return;
  }
  DisplaySettings settings = current_settings();
  if (std::none_of(settings.methods.begin(), settings.methods.end(), [](bool on) { return on; })) {
    show_message(this, QStringLiteral("表示方法が何も選択されていません。\r最低１つは選択してください。"));
    return;
  }
  if (Status storable = check_storable(settings); !storable) {
    show_message(this, qs(storable.error().message));
    return;
  }
  // Unchecking runs CheckBoxPassWordClick, which hides the password controls; settings.password is
  // already false.
  if (CheckBoxPassWord->isChecked() && !settings.password) CheckBoxPassWord->setChecked(false);
  if (Status written = write_display_settings(folders_.data_folder, settings); !written) {
    show_message(this, qs(written.error().message));
    return;
  }
  if (Status switched = apply_autostart(); !switched) {
    show_message(this, qs(switched.error().message));
    return;
  }
  accept();
}

void MiruponSaverSetteiForm::load_autostart() {
  // The watcher is looked for in this program's own folder.
  const std::string watcher = folders_.program_folder + idle::kWatcherFileName;
  const idle::AutostartEntryState state = idle::inspect_autostart(idle::autostart_folder(), watcher);
  // Kept as an int for apply_autostart, which acts on the entry as it was found at load time.
  autostart_effect_ = static_cast<int>(state.effect);
  // On only when the next login really starts this copy's watcher.
  autostart_enabled_ = state.effect == idle::AutostartEffect::kRunsThisWatcher;
  // Seconds are rounded up to whole minutes and kept within the spin box's range: 61 s gives 2
  // minutes, and 0 s gives 0, raised to 1.
  autostart_minutes_ = autostart_enabled_ ? std::clamp((state.seconds + 59) / 60, 1, idle::kMaxIdleSeconds / 60)
                                          : idle::kDefaultIdleSeconds / 60;
  CheckBoxJidoKido->setChecked(autostart_enabled_);
  SpinJidoFun->setValue(autostart_minutes_);
  SpinJidoFun->setEnabled(autostart_enabled_);
  LblJidoFun->setEnabled(autostart_enabled_);
  const QString program = qs(state.program);
  switch (state.effect) {
    case idle::AutostartEffect::kTurnedOff:
      CheckBoxJidoKido->setToolTip(QStringLiteral("デスクトップの設定で自動起動が止められています。"));
      break;
    case idle::AutostartEffect::kProgramGone:
      CheckBoxJidoKido->setToolTip(
          QStringLiteral("自動起動の設定が、もうないプログラム %1 を指しています。").arg(program));
      break;
    case idle::AutostartEffect::kRunsAnother:
      CheckBoxJidoKido->setToolTip(
          QStringLiteral("いまはほかの場所のミルポン (%1) が自動で起動します。入れると、こちらに切り替えます。")
              .arg(program));
      break;
    case idle::AutostartEffect::kUnreadable:
      CheckBoxJidoKido->setToolTip(qs(idle::autostart_folder() + "/" + idle::kAutostartFileName + " を読めません。"));
      break;
    default: CheckBoxJidoKido->setToolTip(QString()); break;
  }
  // A copy of the program without the watcher beside it cannot offer it.
  if (!autostart_enabled_ && access(watcher.c_str(), X_OK) != 0) {
    CheckBoxJidoKido->setEnabled(false);
    CheckBoxJidoKido->setToolTip(qs(watcher + " がありません"));
  }
}

// After OK the entry does what the switch shows: an entry this copy's
// switch stands for is written, repaired or removed; a working entry of
// another copy is left alone unless the switch is turned on. An entry that
// already reads as it should is not written again.
Status MiruponSaverSetteiForm::apply_autostart() {
  const bool enable = CheckBoxJidoKido->isChecked();
  const int minutes = SpinJidoFun->value();
  const std::string folder = idle::autostart_folder();
  const std::string watcher = folders_.program_folder + idle::kWatcherFileName;
  const auto effect = static_cast<idle::AutostartEffect>(autostart_effect_);
  // Turned off, the entry is removed only when it is this copy's, switched off by the desktop or
  // pointing at a vanished program. Another copy's entry and an unreadable one are left. The
  // watcher is stopped only if this copy's entry worked at load time.
  if (!enable) {
    if (effect == idle::AutostartEffect::kRunsThisWatcher || effect == idle::AutostartEffect::kTurnedOff ||
        effect == idle::AutostartEffect::kProgramGone) {
      if (Status removed = idle::disable_autostart(folder); !removed) return removed;
    }
    if (autostart_enabled_) stop_watcher(watcher);
    return {};
  }
  // With a template, the entry is written. Without one, an unchanged working entry is accepted
  // silently; any other case fails, naming the template file and whether it exists.
  auto entry_template = idle::read_autostart_template(folders_.program_folder);
  const bool unchanged = autostart_enabled_ && minutes == autostart_minutes_;
  if (entry_template) {
    if (Status written = idle::enable_autostart(folder, *entry_template, watcher, minutes * 60); !written) {
      return written;
    }
  } else if (!unchanged) {
    // Said without the file's inner name: what is missing, and what helps.
    const std::string path = folders_.program_folder + idle::kAutostartTemplateFileName;
    return Error{files::file_exists(path) ? path + " は自動起動の設定に使えるファイルではありません。"
                                          : "自動起動の設定に使うファイル " + path +
                                                " がありません。ミルポンをもう一度インストールしてください。"};
  }
  // A message from start_watcher only says that the watcher starts at the next login; OK still
  // succeeds.
  if (std::optional<QString> later = start_watcher(watcher, minutes * 60)) show_message(this, *later);
  return {};
}

namespace {

// Looks up the lock every 25 ms until a watcher's presence matches `running` or the wait reaches
// the limit, and returns the last lookup. 3000 ms means at most 121 lookups, with the GUI thread
// blocked meanwhile.
std::optional<idle::RunningWatcher> wait_for_watcher(const std::string& lock, bool running, int milliseconds) {
  for (int waited = 0;; waited += 25) {
    std::optional<idle::RunningWatcher> found = idle::running_watcher(lock);
    if (found.has_value() == running || waited >= milliseconds) return found;
    QThread::msleep(25);
  }
}

}  // namespace

// Returns nothing when a watcher of this copy runs with these arguments afterwards. A watcher of
// another copy is left running, with a message. This copy's watcher with another wait is ended and
// replaced. Any failure to stop, start or see the new watcher returns the next-login message.
std::optional<QString> MiruponSaverSetteiForm::start_watcher(const std::string& watcher, int seconds) {
  const QString next_login = QStringLiteral(
      "自動で起動する設定にしました。見張りのプログラムを今は起動できなかったため、次にログインした"
      "ときから働きます。");
  const std::vector<std::string> arguments = {"--after", std::to_string(seconds)};
  const std::string lock = idle::watcher_lock_path();
  if (std::optional<idle::RunningWatcher> running = idle::running_watcher(lock)) {
    if (running->program == watcher && running->after == arguments) return std::nullopt;
    if (running->program != watcher) {
      return QStringLiteral(
                 "自動で起動する設定にしました。いまは別の見張りのプログラム (%1) が動いているため、"
                 "次にログインしたときから働きます。")
          .arg(qs(running->program.empty() ? "pid " + std::to_string(running->pid) : running->program));
    }
    // This copy's watcher with another wait: it makes way for the new one.
    ::kill(running->pid, SIGTERM);
    // A watcher still found after 3 s means the old one did not end, so no second one is started.
    if (wait_for_watcher(lock, false, 3000)) return next_login;
  }
  if (!QProcess::startDetached(qs(watcher), {qs(arguments[0]), qs(arguments[1])})) return next_login;
  // A watcher that cannot watch this desktop ends at once, without the lock.
  if (!lock.empty() && !wait_for_watcher(lock, true, 1500)) return next_login;
  return std::nullopt;
}

// Ends only this copy's watcher and waits up to 3 s for it; whether it ended is not checked.
void MiruponSaverSetteiForm::stop_watcher(const std::string& watcher) {
  const std::string lock = idle::watcher_lock_path();
  std::optional<idle::RunningWatcher> running = idle::running_watcher(lock);
  if (!running || running->program != watcher) return;
  ::kill(running->pid, SIGTERM);
  wait_for_watcher(lock, false, 3000);
}

void MiruponSaverSetteiForm::BtnTryClick() {
  // Only the storable check runs before a trial; the method and idle-time checks belong to OK.
  DisplaySettings settings = current_settings();
  if (Status storable = check_storable(settings); !storable) {
    show_message(this, qs(storable.error().message));
    return;
  }
  auto saver = try_settings(this, folders_, settings, speech_trial_writer_);
  if (!saver) {
    show_message(this, qs(saver.error().message));
    return;
  }
  // One trial at a time.
  BtnTry->setEnabled(false);
  // The button is the connection's context, so the re-enable is dropped if the button goes first;
  // it runs when the trial saver object is destroyed.
  connect(*saver, &QObject::destroyed, BtnTry, [button = BtnTry] { button->setEnabled(true); });
}

Status MiruponSaverSetteiForm::write_window_sizes() {
  const std::string ini_path = store::in_folder(folders_.data_folder, store::kSettingsFileName);
  // The data folder is prepared before the settings file is opened, and the first failed write
  // ends the function with that failure.
  if (Status prepared = store::prepare_data_folder(folders_.data_folder, ini_path); !prepared) return prepared;
  auto ini = store::SettingsFile::open(ini_path);
  if (!ini) return ini.error();
  using store::Key;
  // Sizes without the desktop's window frame, which differs from one
  // desktop to the next, so that a window keeps its size across runs.
  // A size cut to fit a small screen is not stored: the person's own size
  // comes back on a larger one.
  const QSize own = size_to_store(this);
  if (Status s = ini->write_int(Key::kSetteiFormWidth, own.width()); !s) return s;
  if (Status s = ini->write_int(Key::kSetteiFormHeight, own.height()); !s) return s;
  // The speech dialog's size is stored only when one is attached.
  if (speech_dialog_) {
    const QSize speech = size_to_store(speech_dialog_);
    if (Status s = ini->write_int(Key::kSpeakSetteiFormWidth, speech.width()); !s) return s;
    if (Status s = ini->write_int(Key::kSpeakSetteiFormHeight, speech.height()); !s) return s;
  }
  return {};
}

}  // namespace mirupon::dialogs
