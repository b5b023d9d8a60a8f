/*
 * The speech settings dialog, covering a numbered speech text written in notation, the interval,
 * the random switch, the speed, and a secret message guarded by a password. Each edit of a text is
 * checked at once, shown as a fault line and a pitch picture. A text counts as confirmed only
 * after a successful play. The flags speak_confirmed_ and naisho_confirmed_ gate OK through
 * apply_invariant, and losing either one unchecks the display dialog's speak switch. Each show
 * from the program refills the controls from the data folder. Closing waits for playback to stop:
 * done keeps the result, and the 100 ms idle_check finishes it.
 */
#include "dialogs/speech_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "dialogs/dialog_controls.h"
#include "dialogs/dialog_look.h"
#include "dialogs/dialog_messages.h"
#include "dialogs/pitch_picture.h"
#include "dialogs/text_conversion_box.h"
#include "dialogs/ui_font.h"
#include "dialogs/window_fit.h"
#include "platform/files.h"
#include "speech/notation_check.h"
#include "store/data_files.h"
#include "store/settings_file.h"
#include "store/settings_keys.h"

namespace mirupon::dialogs {
namespace {

using store::Key;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);
const QColor kFine(0, 110, 0);

// The play buttons' two captions, each button with its own access key.
const QString kPlay = QStringLiteral("再生(&P)");
const QString kStop = QStringLiteral("停止(&P)");
const QString kNaishoPlay = QStringLiteral("再生(&Y)");
const QString kNaishoStop = QStringLiteral("停止(&Y)");
const QString kDialogFace = QStringLiteral("Tahoma");
constexpr int kIdlePeriodMs = 100;
constexpr const char* kNotationDocument = "音声記号列仕様.pdf";

QFont font_of(int pixels, bool bold = false) { return pixel_font(kDialogFace, pixels, bold); }

QLabel* label(QWidget* parent, const char* name, const QString& text, const QColor& color, int x, int y) {
  // Coloured captions are bold; black ones are not.
  return make_label(parent, name, text, font_of(11, color != kBlack), color, x, y);
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QColor& color, int pixels, int x,
                    int y, int width, int height) {
  return make_button(parent, name, text, font_of(pixels, true), color, x, y, width, height);
}

QPlainTextEdit* memo(QWidget* parent, const char* name, int x, int y, int width, int height) {
  QPlainTextEdit* result = make_memo(parent, name, x, y, width, height);
  result->setFont(font_of(15));
  return result;
}

QLabel* fault_line(QWidget* parent, const char* name, int x, int y) {
  auto* result = make_control<QLabel>(parent, name);
  result->setFont(font_of(11, true));
  set_text_color(result, kRed);
  return place(result, x, y, 479, 16);
}

// Places in an editor counted as the notation check counts them: the check
// sees the editor's plain text, where a paragraph break and a Shift+Return
// line break alike end a line, and counts characters as code points. The
// plain text's indices are the document's positions.
speech::TextPlace place_of_position(const QString& text, int position) {
  speech::TextPlace place;
  for (int at = 0; at < position && at < text.size(); ++at) {
    if (text[at] == QChar('\n')) {
      ++place.line;
      place.column = 0;
    } else if (!text[at].isLowSurrogate()) {
      ++place.column;
    }
  }
  return place;
}

// The position of a place, and how many positions its character takes;
// -1 when the text has no such place.
std::pair<int, int> position_of_place(const QString& text, const speech::TextPlace& place) {
  int at = 0;
  // Skips one '\n' per line. A text with too few lines gives -1.
  for (int line = 0; line < place.line; ++line) {
    at = static_cast<int>(text.indexOf(QChar('\n'), at));
    if (at < 0) return {-1, 0};
    ++at;
  }
  for (int column = 0; column < place.column; ++column) {
    if (at >= text.size() || text[at] == QChar('\n')) return {-1, 0};
    // A surrogate pair takes two positions. For example, in "ab\n𝑥c", place (1,1) lands on
    // position 5.
    at += text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
  }
  // A place at or past a line's end has no character, so it gives -1.
  if (at >= text.size() || text[at] == QChar('\n')) return {-1, 0};
  return {at, text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1};
}

void follow_caret(const QPlainTextEdit* memo_edit, PitchPicture* picture) {
  const speech::TextPlace caret = place_of_position(memo_edit->toPlainText(), memo_edit->textCursor().position());
  picture->follow_caret(caret.line, caret.column);
}

// Accepts 0–9, a–f and A–F.
bool hex_digit(char c, int& value) {
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  else
    return false;
  return true;
}

}  // namespace

std::optional<int> parse_interval(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  } else if (at < text.size() && (text[at] == 'x' || text[at] == 'X')) {
    base = 16;
    ++at;
  } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  // Nothing left after the prefix, as in "0x" or "-", gives no value.
  if (at >= text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    int digit = 0;
    if (base == 10) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      digit = text[at] - '0';
    } else if (!hex_digit(text[at], digit)) {
      return std::nullopt;
    }
    value = value * base + digit;
    // The bound of int max + 1 lets "-2147483648" through. The range check below then refuses
    // "2147483648" without a sign.
    if (value > std::int64_t{std::numeric_limits<int>::max()} + 1) return std::nullopt;
  }
  // For example, "-$10" gives −16 and "  015" gives 15.
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return std::nullopt;
  return static_cast<int>(value);
}

MiruponSaverSpeakSetteiForm::MiruponSaverSpeakSetteiForm(QCheckBox* speak_switch, DialogFolders folders,
                                                         QWidget* parent)
    : QDialog(parent), speak_switch_(speak_switch), folders_(std::move(folders)) {
  // Released again in the destructor.
  speech_ = AquesTalkDa_Create();

  setObjectName(QStringLiteral("MiruponSaverSpeakSetteiForm"));
  setWindowTitle(QStringLiteral("しゃべる言葉の設定"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(font_of(11));
  resize(kDesignWidth, kDesignHeight);
  create_controls();

  // The size the last run ended with, fitted to the screen at each showing.
  QSize stored;
  // A settings file that cannot be opened leaves `stored` as an invalid QSize.
  if (files::file_exists(data_file(store::kSettingsFileName))) {
    if (auto ini = store::SettingsFile::open(data_file(store::kSettingsFileName))) {
      stored = QSize(ini->read_int(Key::kSpeakSetteiFormWidth, width()),
                     ini->read_int(Key::kSpeakSetteiFormHeight, height()));
    }
  }
  LabelSetumei->setText(QStringLiteral(
      "下の音声記号列を変更したら必ず再生ボタンを押して確認してください。正常に再生されればその音声記号列を保存できます。"));
  Label5->setText(QStringLiteral("*繰り返してしゃべらないときは0を入力してください。"));
  Label5->adjustSize();
  LblPassWord->setText(QStringLiteral("パスワード\n(半角英数文字)"));
  LblPassWord->adjustSize();
  // Taken before any load, while the editor still holds the built-in lines. load_at_showing
  // compares against it when the numbered text file is missing.
  default_text_ = MemoSpeak->toPlainText().split(QChar('\n'));
  create_conversion_controls();
  scroll_client(this, QSize(kDesignWidth, kDesignHeight));
  set_wanted_size(this, stored, QSize(kDesignWidth, kDesignHeight));

  // Deliberately reaches into the display dialog too: both dialogs take the
  // desktop's interface face, and it is this dialog's creation that gives it
  // to them. The display dialog's message editor and font preview set their
  // own fonts afterwards, so the face does not stay on them.
  const QString face = interface_font_face();
  if (speak_switch_) apply_ui_font(speak_switch_->window(), face);
  apply_ui_font(this, face);

  // Runs for the dialog's whole life. Each tick resets the play captions while nothing plays and
  // completes a deferred close.
  idle_timer_ = new QTimer(this);
  idle_timer_->setInterval(kIdlePeriodMs);
  connect(idle_timer_, &QTimer::timeout, this, &MiruponSaverSpeakSetteiForm::idle_check);
  idle_timer_->start();
}

MiruponSaverSpeakSetteiForm::~MiruponSaverSpeakSetteiForm() {
  idle_timer_->stop();
  AquesTalkDa_Release(speech_);
}

void MiruponSaverSpeakSetteiForm::create_controls() {
  LabelSetumei = place(make_control<QLabel>(this, "LabelSetumei"), 8, 3, 474, 47);
  LabelSetumei->setWordWrap(true);
  LabelSetumei->setFont(font_of(11, true));
  set_text_color(LabelSetumei, kRed);
  BtnHelp = button(this, "BtnHelp", QStringLiteral("音声記号について"), kBlue, 12, 492, 8, 114, 33);

  Label6 = label(this, "Label6", QStringLiteral("伝言番号(&N):"), kRed, 8, 59);
  ComboBoxDengonNo = place(make_control<QComboBox>(this, "ComboBoxDengonNo"), 82, 58, 39, 21);
  for (int n = 1; n <= store::kSpeechTextCount; ++n) ComboBoxDengonNo->addItem(QString::number(n));
  // Combo indices are 0-based; text numbers start at 1.
  ComboBoxDengonNo->setCurrentIndex(store::default_number(Key::kSpeakDengonNo) - 1);
  MemoSpeak = memo(this, "MemoSpeak", 127, 56, 479, 76);
  MemoSpeak->setPlainText(qs(store::kDefaultSpeechLines[0]) + QChar('\n') + qs(store::kDefaultSpeechLines[1]));
  BtnPlay = button(this, "BtnPlay", kPlay, kGreen, 16, 8, 90, 89, 33);
  // Beneath the editor: where and why the text would be refused, and how it
  // will rise and fall.
  LblSpeakFault = fault_line(this, "LblSpeakFault", 127, 134);
  PitchSpeak = place(make_control<PitchPicture>(this, "PitchSpeak"), 127, 150, 479, 46);

  // Everything below sits 64 pixels lower than in the original layout, to
  // make room for the two rows above.
  constexpr int kLower = 64;
  EditFun = make_control<QLineEdit>(this, "EditFun", QString::number(store::default_number(Key::kSpeakInterval)));
  place(EditFun, 8, 138 + kLower, 33, 21);
  EditFun->setFont(font_of(13, true));
  Label4 = label(this, "Label4", QStringLiteral("分おきにしゃべる(&I)"), kBlack, 47, 144 + kLower);
  CheckBoxRandomNo =
      make_control<QCheckBox>(this, "CheckBoxRandomNo", QStringLiteral("ランダムな伝言番号をしゃべる(&R)"));
  place(CheckBoxRandomNo, 232, 139 + kLower, 374, 17);
  Label5 = label(this, "Label5", QString(), kRed, 9, 165 + kLower);
  // What to run when 「文章から作る」 cannot work, on a line of its own under
  // the interval's note: the hint's column beside the editor is too narrow
  // for the command. It can be selected and copied.
  LblBunshoCommand = place(make_control<QLabel>(this, "LblBunshoCommand"), 8, 179 + kLower, 598, 13);
  LblBunshoCommand->setFont(font_of(10));
  LblBunshoCommand->setTextInteractionFlags(Qt::TextSelectableByMouse);
  set_text_color(LblBunshoCommand, QColor(96, 96, 96));
  LblBunshoCommand->hide();

  CheckBoxNaisho = make_control<QCheckBox>(this, "CheckBoxNaisho", QStringLiteral("内緒の伝言を使う(&S)"));
  place(CheckBoxNaisho, 8, 192 + kLower, 155, 25);
  LblPassWord = label(this, "LblPassWord", QString(), kRed, 208, 192 + kLower);
  LblPassWord->setFont(font_of(13, true));
  LblPassWord->hide();
  EditPassWord = place(make_control<QLineEdit>(this, "EditPassWord"), 304, 195 + kLower, 217, 24);
  EditPassWord->setEchoMode(QLineEdit::Password);
  EditPassWord->setFont(font_of(16));
  EditPassWord->hide();
  BtnPassWord = button(this, "BtnPassWord", QStringLiteral("登録(&G)"), kRed, 16, 535, 199 + kLower, 57, 25);
  BtnPassWord->setEnabled(false);
  BtnPassWord->hide();
  BtnNaishoPlay = button(this, "BtnNaishoPlay", kNaishoPlay, kGreen, 16, 9, 230 + kLower, 89, 33);
  BtnNaishoPlay->setEnabled(false);
  MemoNaisho = memo(this, "MemoNaisho", 127, 230 + kLower, 479, 69);
  MemoNaisho->setEnabled(false);
  // These y values are absolute and sit just below MemoNaisho, whose bottom is 230 + 64 + 69 =
  // 363.
  LblNaishoFault = fault_line(this, "LblNaishoFault", 127, 365);
  PitchNaisho = place(make_control<PitchPicture>(this, "PitchNaisho"), 127, 381, 479, 46);

  Label1 = label(this, "Label1", QStringLiteral("しゃべる速度(&V)"), kRed, 8, 376 + kLower);
  Label2 = label(this, "Label2", QStringLiteral("遅い"), kRed, 102, 404 + kLower);
  Label3 = label(this, "Label3", QStringLiteral("速い"), kRed, 312, 404 + kLower);
  TrackBar1 = place(make_control<QSlider>(this, "TrackBar1", Qt::Horizontal), 102, 373 + kLower, 241, 25);
  TrackBar1->setRange(50, 300);
  TrackBar1->setValue(store::default_number(Key::kSpeakSpeed));
  TrackBar1->setTickInterval(10);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setSingleStep(250);
  TrackBar1->setPageStep(250);
  BtnOK = button(this, "BtnOK", QStringLiteral("ＯＫ"), kGreen, 16, 383, 386 + kLower, 89, 33);
  BtnCancel = button(this, "BtnCancel", QStringLiteral("キャンセル"), kGreen, 16, 488, 386 + kLower, 89, 33);

  QWidget* order[] = {ComboBoxDengonNo, MemoSpeak,   EditFun,    CheckBoxRandomNo, CheckBoxNaisho,
                      EditPassWord,     BtnPassWord, MemoNaisho, BtnNaishoPlay,    TrackBar1,
                      BtnHelp,          BtnOK,       BtnCancel};
  setTabOrder(ComboBoxDengonNo, MemoSpeak);
  setTabOrder(MemoSpeak, BtnPlay);
  setTabOrder(BtnPlay, EditFun);
  // From EditFun on, the chain follows `order`. The three links above put BtnPlay between the
  // editor and EditFun, and create_conversion_controls later inserts each conversion button after
  // its play button.
  for (std::size_t i = 2; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  // The keyboard: access keys on the captions (the number box, the
  // interval and the slider through the captions beside them), Return for
  // OK wherever no control takes it itself (the editors keep it for a new
  // line), Escape for キャンセル, and Return in the password editor
  // registers what was typed.
  with_buddy(Label6, ComboBoxDengonNo);
  with_buddy(Label4, EditFun);
  with_buddy(Label1, TrackBar1);
  BtnOK->setDefault(true);
  // Return in the password box is handled in eventFilter.
  EditPassWord->installEventFilter(this);
  for (QWidget* passive : {static_cast<QWidget*>(LblSpeakFault), static_cast<QWidget*>(PitchSpeak),
                           static_cast<QWidget*>(LblNaishoFault), static_cast<QWidget*>(PitchNaisho)}) {
    passive->setFocusPolicy(Qt::NoFocus);
  }

  connect(BtnHelp, &QPushButton::clicked, this, &MiruponSaverSpeakSetteiForm::BtnHelpClick);
  connect(ComboBoxDengonNo, &QComboBox::currentIndexChanged, this,
          &MiruponSaverSpeakSetteiForm::ComboBoxDengonNoChange);
  connect(MemoSpeak, &QPlainTextEdit::textChanged, this, &MiruponSaverSpeakSetteiForm::MemoSpeakChange);
  connect(MemoNaisho, &QPlainTextEdit::textChanged, this, &MiruponSaverSpeakSetteiForm::MemoNaishoChange);
  for (auto [memo_edit, picture] : {std::pair{MemoSpeak, PitchSpeak}, std::pair{MemoNaisho, PitchNaisho}}) {
    connect(memo_edit, &QPlainTextEdit::cursorPositionChanged, picture,
            [memo_edit, picture] { follow_caret(memo_edit, picture); });
  }
  connect(BtnPlay, &QPushButton::clicked, this, [this] { TogglePlay(BtnPlay, MemoSpeak, Which::kSpeech); });
  connect(BtnNaishoPlay, &QPushButton::clicked, this,
          [this] { TogglePlay(BtnNaishoPlay, MemoNaisho, Which::kSecret); });
  connect(CheckBoxNaisho, &QCheckBox::toggled, this, &MiruponSaverSpeakSetteiForm::CheckBoxNaishoClick);
  connect(EditPassWord, &QLineEdit::textChanged, this, &MiruponSaverSpeakSetteiForm::EditPassWordChange);
  connect(BtnPassWord, &QPushButton::clicked, this, &MiruponSaverSpeakSetteiForm::BtnPassWordClick);
  connect(BtnOK, &QPushButton::clicked, this, &MiruponSaverSpeakSetteiForm::BtnOKClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // The editors got their text before textChanged was connected, so the first check is made here.
  show_notation_check(MemoSpeak, LblSpeakFault, PitchSpeak);
  show_notation_check(MemoNaisho, LblNaishoFault, PitchNaisho);
}

// No speech handle counts as not playing.
bool MiruponSaverSpeakSetteiForm::is_playing() const { return speech_ && AquesTalkDa_IsPlay(speech_) != 0; }

int MiruponSaverSpeakSetteiForm::selected_number() const { return ComboBoxDengonNo->currentIndex() + 1; }

std::string MiruponSaverSpeakSetteiForm::data_file(std::string_view name) const {
  return store::in_folder(folders_.data_folder, name);
}

void MiruponSaverSpeakSetteiForm::showEvent(QShowEvent* event) {
  // Only a show from the program reloads. A spontaneous show from the window system keeps the
  // edits that are open.
  if (!event->spontaneous()) {
    load_at_showing();
    fit_to_screen(this, true);
    // Fitted again once the window manager has framed it.
    QTimer::singleShot(150, this, [this] {
      if (isVisible()) fit_to_screen(this, true);
    });
    ComboBoxDengonNo->setFocus(Qt::OtherFocusReason);
  }
  QDialog::showEvent(event);
}

void MiruponSaverSpeakSetteiForm::load_at_showing() {
  // show_finished_ stays false while the controls are filled. The change handlers then leave the
  // confirmations alone for text that was loaded rather than typed.
  show_finished_ = false;
  close_pending_ = false;
  BtnPlay->setText(kPlay);
  BtnNaishoPlay->setText(kNaishoPlay);

  int stored_count = 0;
  // An unreadable password record is reported and then treated as no stored password.
  if (auto length = stored_password_length(data_file(store::kSecretPasswordFileName)); !length) {
    show_message(this, qs(length.error().message));
  } else if (length->has_value()) {
    stored_count = **length;
  }

  const std::string ini_path = data_file(store::kSettingsFileName);
  // With no settings file yet, both texts count as confirmed and the controls keep what they hold.
  if (!files::file_exists(ini_path)) {
    naisho_confirmed_ = true;
    speak_confirmed_ = true;
    BtnOK->setEnabled(true);
    show_finished_ = true;
    return;
  }
  auto ini = store::SettingsFile::open(ini_path);
  if (!ini) {
    // Settings that cannot be read are not replaced by OK: the flags stay
    // as they were, unconfirmed at first.
    show_message(this, qs(ini.error().message));
    apply_invariant();
    show_finished_ = true;
    return;
  }

  // A stored number outside 1 to kSpeechTextCount is pulled into that range.
  const int number = std::clamp(ini->read_int(Key::kSpeakDengonNo), 1, store::kSpeechTextCount);
  ComboBoxDengonNo->setCurrentIndex(number - 1);
  auto lines = store::read_text_lines(data_file(store::speech_file_name(number)));
  // Three cases. A read error clears the editor and unconfirms it. A stored file is confirmed when
  // not empty. A missing file is confirmed only if the editor still holds the built-in lines.
  if (!lines) {
    show_message(this, qs(lines.error().message));
    MemoSpeak->clear();
    speak_confirmed_ = false;
  } else if (lines->has_value()) {
    QStringList text;
    for (const std::string& line : **lines) text << qs(line);
    MemoSpeak->setPlainText(text.join(QChar('\n')));
    speak_confirmed_ = !MemoSpeak->toPlainText().isEmpty();
  } else {
    speak_confirmed_ = MemoSpeak->toPlainText().split(QChar('\n')) == default_text_;
  }

  CheckBoxRandomNo->setChecked(ini->read_bool(Key::kSpeakRandomNo));
  TrackBar1->setValue(ini->read_int(Key::kSpeakSpeed));
  EditFun->setText(QString::number(ini->read_int(Key::kSpeakInterval)));
  CheckBoxNaisho->setChecked(ini->read_bool(Key::kNaishoUse));

  // Without a stored password, the secret switch is forced off. Its toggle handler then hides the
  // password row, disables the editor and confirms the secret side.
  if (stored_count < 1) {
    naisho_pass_registered_ = false;
    CheckBoxNaisho->setChecked(false);
    LblPassWord->hide();
    EditPassWord->hide();
    BtnPassWord->hide();
  } else {
    // The mask triggers EditPassWordChange. Because '*' fails the entry's check, the register
    // button stays disabled.
    EditPassWord->setText(asterisks(stored_count));
    naisho_pass_registered_ = true;
  }

  if (auto secret = store::read_text_lines(data_file(store::kSecretSpeechFileName)); !secret) {
    show_message(this, qs(secret.error().message));
  } else if (secret->has_value()) {
    QStringList text;
    for (const std::string& line : **secret) text << qs(line);
    MemoNaisho->setPlainText(text.join(QChar('\n')));
  }

  if (!CheckBoxNaisho->isChecked()) {
    naisho_confirmed_ = true;
  } else {
    MemoNaisho->setEnabled(true);
    // Here MemoNaisho's enabled change also reaches eventFilter, which updates the conversion
    // buttons.
    naisho_confirmed_ = !MemoNaisho->toPlainText().isEmpty();
    if (naisho_confirmed_) BtnNaishoPlay->setEnabled(true);
  }

  apply_invariant();
  if (!speak_confirmed_ || !naisho_confirmed_) {
    // An unconfirmed text on either side keeps the saver from speaking until it is played again.
    if (speak_switch_) speak_switch_->setChecked(false);
  }
  show_finished_ = true;
}

void MiruponSaverSpeakSetteiForm::ComboBoxDengonNoChange() {
  // Ignored while loading, since loading sets the number itself.
  if (!show_finished_) return;
  // Loading another number's text is no edit: the flags stay as they are.
  changing_number_ = true;
  // Cleared first, so a number without a text file leaves the editor empty.
  MemoSpeak->clear();
  if (auto lines = store::read_text_lines(data_file(store::speech_file_name(selected_number()))); !lines) {
    show_message(this, qs(lines.error().message));
  } else if (lines->has_value()) {
    QStringList text;
    for (const std::string& line : **lines) text << qs(line);
    MemoSpeak->setPlainText(text.join(QChar('\n')));
  }
  changing_number_ = false;
}

void MiruponSaverSpeakSetteiForm::MemoSpeakChange() {
  show_notation_check(MemoSpeak, LblSpeakFault, PitchSpeak);
  // The check runs even while loading. Only a user edit after loading takes the confirmation away.
  if (show_finished_ && !changing_number_) set_speak_confirmed(false);
}

void MiruponSaverSpeakSetteiForm::MemoNaishoChange() {
  show_notation_check(MemoNaisho, LblNaishoFault, PitchNaisho);
  if (!show_finished_) return;
  set_naisho_confirmed(false);
  // A secret text can be played only while it holds something.
  BtnNaishoPlay->setEnabled(!MemoNaisho->toPlainText().isEmpty());
}

void MiruponSaverSpeakSetteiForm::show_notation_check(QPlainTextEdit* memo_edit, QLabel* fault, PitchPicture* picture) {
  const speech::NotationCheck check = speech::check_notation(memo_lines(memo_edit));
  QList<QTextEdit::ExtraSelection> marks;
  // This tests the document itself, so a text made only of line breaks is not counted as empty
  // here.
  if (memo_edit->document()->isEmpty()) {
    // Nothing written yet is no fault worth a red line (the secret message's
    // editor stays empty while it is not in use).
    fault->clear();
  } else if (check.fault) {
    QString says = qs(check.fault->message());
    // A kanji fault also points to the conversion button.
    if (check.fault->code == speech::NotationError::kKanji) says += QStringLiteral("。「文章から作る」で変換できます");
    fault->setText(says);
    set_text_color(fault, kRed);
    if (check.fault->place) {
      // Underline the character itself in the editor. Positions, not the
      // cursor's steps, which pass over a whole cluster (か with its sound
      // mark) at once.
      const auto [at, length] = position_of_place(memo_edit->toPlainText(), *check.fault->place);
      // A place the text does not have gets no underline, only the fault line.
      if (at >= 0) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(memo_edit->document());
        mark.cursor.setPosition(at);
        mark.cursor.setPosition(at + length, QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        mark.format.setUnderlineColor(kRed);
        mark.format.setBackground(QColor(255, 220, 220));
        marks << mark;
      }
    }
  } else {
    fault->setText(QStringLiteral("誤りはありません。再生して確かめてください。"));
    set_text_color(fault, kFine);
  }
  // Set even when empty, so an underline from an earlier fault goes away.
  memo_edit->setExtraSelections(marks);
  picture->show_check(check);
  follow_caret(memo_edit, picture);
}

void MiruponSaverSpeakSetteiForm::TogglePlay(QPushButton* play_button, QPlainTextEdit* memo_edit, Which which) {
  const bool secret = play_button == BtnNaishoPlay;
  // The caption gives the state. Anything other than the play caption means this button started
  // playback, so this click stops it.
  if (play_button->text() != (secret ? kNaishoPlay : kPlay)) {
    play_button->setText(secret ? kNaishoPlay : kPlay);
    AquesTalkDa_Stop(speech_);
    return;
  }
  play_button->setText(secret ? kNaishoStop : kStop);
  const std::vector<std::string> lines = memo_lines(memo_edit);
  auto text = speech::joined_notation(lines);
  // A text that cannot be joined into notation is treated as a failed play (-1).
  const int result = text ? AquesTalkDa_Play(speech_, text->c_str(), TrackBar1->value(), 0, 0, 0) : -1;
  if (result != 0) {
    QString says = QStringLiteral("再生できません。");
    // The hint about prose is added only when the notation check finds a fault.
    if (speech::check_notation(lines).fault) {
      says += QStringLiteral("\n漢字かな交じりの文章は「文章から作る」で音声記号列にできます。");
    }
    show_message(this, says);
    if (which == Which::kSpeech)
      set_speak_confirmed(false);
    else
      set_naisho_confirmed(false);
    return;
  }
  if (which == Which::kSpeech) {
    // The text counts as confirmed once it is stored: a file that could not
    // be written would leave the saver speaking the old one.
    const std::string path = data_file(store::speech_file_name(selected_number()));
    // The data folder is created first where it is missing. A failed write returns before the flag
    // is set, leaving it as it was.
    Status written = store::prepare_data_folder(folders_.data_folder, path);
    if (written) written = store::write_text_lines(path, lines);
    if (!written) {
      show_message(this, qs(written.error().message));
      return;
    }
    set_speak_confirmed(true);
  } else if (naisho_pass_registered_) {
    set_naisho_confirmed(true);
  }
  apply_invariant();
}

void MiruponSaverSpeakSetteiForm::idle_check() {
  // Both captions are reset together, because one speech handle serves both buttons.
  if (is_playing()) return;
  BtnPlay->setText(kPlay);
  BtnNaishoPlay->setText(kNaishoPlay);
  // Calls this class's done, which checks visibility and playback again before closing.
  if (close_pending_) done(pending_result_);
}

void MiruponSaverSpeakSetteiForm::CheckBoxNaishoClick(bool checked) {
  if (checked) {
    LblPassWord->show();
    EditPassWord->show();
    BtnPassWord->show();
    if (!EditPassWord->text().isEmpty()) {
      // A password already in the box is redrawn as a mask of the same length. The entry's check
      // refuses the mask, so the register button is disabled until a new password is typed.
      EditPassWord->setText(asterisks(static_cast<int>(EditPassWord->text().size())));
      MemoNaisho->setEnabled(naisho_pass_registered_);
      BtnNaishoPlay->setEnabled(naisho_pass_registered_);
    }
    // Turning the switch on after loading requires the secret text to be played again.
    if (show_finished_) set_naisho_confirmed(false);
  } else {
    LblPassWord->hide();
    EditPassWord->hide();
    BtnPassWord->hide();
    BtnPassWord->setEnabled(false);
    MemoNaisho->setEnabled(false);
    BtnNaishoPlay->setEnabled(false);
    // A secret message that is not in use needs no confirmation.
    set_naisho_confirmed(true);
  }
}

void MiruponSaverSpeakSetteiForm::EditPassWordChange(const QString& text) {
  if (password_.text_changed(text)) {
    // A new valid password must be registered and the secret text played again. Until then, OK
    // stays disabled.
    naisho_pass_registered_ = false;
    set_naisho_confirmed(false);
    BtnPassWord->setEnabled(true);
  } else {
    // An invalid text leaves naisho_pass_registered_ unchanged.
    BtnPassWord->setEnabled(false);
  }
}

void MiruponSaverSpeakSetteiForm::BtnPassWordClick() {
  auto shown = password_.register_in(folders_.data_folder, store::kSecretPasswordFileName);
  if (!shown) {
    show_message(this, qs(shown.error().message));
    return;
  }
  // The mask passes through EditPassWordChange, which finds it invalid. The entry is already
  // invalid after registering.
  EditPassWord->setText(*shown);
  BtnPassWord->setEnabled(false);
  naisho_pass_registered_ = true;
  MemoNaisho->setEnabled(true);
  // The editor opens even when empty; playing it waits for text.
  BtnNaishoPlay->setEnabled(!MemoNaisho->toPlainText().isEmpty());
}

void MiruponSaverSpeakSetteiForm::BtnHelpClick() {
  if (!open_document(companion_document(folders_.program_folder, kNotationDocument))) {
    show_message(this, QStringLiteral("「音声記号列仕様.pdf」の表示に失敗しました。"));
  }
}

void MiruponSaverSpeakSetteiForm::BtnOKClick() {
  // apply_invariant disables OK in this state. If OK is reached anyway, the dialog closes as
  // rejected and writes nothing.
  if (!speak_confirmed_ || !naisho_confirmed_) {
    done(QDialog::Rejected);
    return;
  }
  // An empty speech text is refused, and the dialog stays open on the editor.
  if (MemoSpeak->toPlainText().isEmpty()) {
    show_message(this, QStringLiteral("伝言No%1の伝言を設定してください。").arg(selected_number()));
    MemoSpeak->setFocus();
    return;
  }
  const std::string ini_path = data_file(store::kSettingsFileName);
  auto fail = [this](const Error& error) { show_message(this, qs(error.message)); };
  if (Status prepared = store::prepare_data_folder(folders_.data_folder, ini_path); !prepared) {
    return fail(prepared.error());
  }
  auto ini = store::SettingsFile::open(ini_path);
  if (!ini) return fail(ini.error());
  // Deliberately in this order: the number, the random switch and the speed
  // are written before the interval is checked, and an interval that is
  // refused leaves them written while the dialog stays open. Only the
  // interval, the secret switch and the secret text wait for a valid one.
  if (Status s = ini->write_int(Key::kSpeakDengonNo, selected_number()); !s) return fail(s.error());
  if (Status s = ini->write_bool(Key::kSpeakRandomNo, CheckBoxRandomNo->isChecked()); !s) return fail(s.error());
  if (Status s = ini->write_int(Key::kSpeakSpeed, TrackBar1->value()); !s) return fail(s.error());
  const std::optional<int> interval = parse_interval(EditFun->text().toStdString());
  if (!interval) {
    show_message(this, QStringLiteral("しゃべる間隔は整数で指定してください。"));
    EditFun->setFocus();
    return;
  }
  if (Status s = ini->write_int(Key::kSpeakInterval, *interval); !s) return fail(s.error());
  if (Status s = ini->write_bool(Key::kNaishoUse, CheckBoxNaisho->isChecked()); !s) return fail(s.error());
  if (CheckBoxNaisho->isChecked()) {
    // The data folder was already prepared above for the settings file.
    if (Status s = store::write_text_lines(data_file(store::kSecretSpeechFileName), memo_lines(MemoNaisho)); !s) {
      return fail(s.error());
    }
  }
  // The display dialog's speak switch is turned on only after every value is written.
  if (speak_switch_) speak_switch_->setChecked(true);
  done(QDialog::Accepted);
}

void MiruponSaverSpeakSetteiForm::done(int result) {
  // Closing a dialog that is already hidden changes nothing.
  if (!isVisible()) {
    close_pending_ = false;
    return;
  }
  close_pending_ = true;
  pending_result_ = result;
  // While speech plays, the result is kept, and idle_check calls done again within about 100 ms of
  // playback ending.
  if (is_playing()) return;
  close_pending_ = false;
  finish_close(result);
}

void MiruponSaverSpeakSetteiForm::finish_close(int result) {
  // Cancel after an edit that took a confirmation away leaves the speak switch off.
  if ((!speak_confirmed_ || !naisho_confirmed_) && speak_switch_) speak_switch_->setChecked(false);
  QDialog::done(result);
}

void MiruponSaverSpeakSetteiForm::create_conversion_controls() {
  // In the free space under each play button, left of its editor.
  BtnBunshoSpeak = button(this, "BtnBunshoSpeak", QStringLiteral("文章から作る"), kGreen, 12, 8, 128, 112, 26);
  // This button's y (332) is absolute, under BtnNaishoPlay at 230 + 64 + 33 = 327.
  BtnBunshoNaisho = button(this, "BtnBunshoNaisho", QStringLiteral("文章から作る"), kGreen, 12, 9, 332, 112, 26);
  LblBunshoHint = place(make_control<QLabel>(this, "LblBunshoHint"), 8, 156, 112, 42);
  LblBunshoHint->setWordWrap(true);
  LblBunshoHint->setFont(font_of(10));
  set_text_color(LblBunshoHint, QColor(96, 96, 96));
  LblBunshoHint->setFocusPolicy(Qt::NoFocus);
  // Puts each conversion button right after its play button in the tab chain set up in
  // create_controls.
  setTabOrder(BtnPlay, BtnBunshoSpeak);
  setTabOrder(BtnBunshoSpeak, EditFun);
  setTabOrder(BtnNaishoPlay, BtnBunshoNaisho);
  setTabOrder(BtnBunshoNaisho, TrackBar1);
  connect(BtnBunshoSpeak, &QPushButton::clicked, this, [this] { convert_text(MemoSpeak); });
  connect(BtnBunshoNaisho, &QPushButton::clicked, this, [this] { convert_text(MemoNaisho); });
  // The secret message's button follows its editor, which the password
  // decides on.
  MemoNaisho->installEventFilter(this);
  // This is the first evaluation; set_text_analyser and MemoNaisho's enabled changes evaluate
  // again.
  update_conversion_controls();
}

void MiruponSaverSpeakSetteiForm::set_text_analyser(speech::TextAnalyser analyser) {
  analyser_ = std::move(analyser);
  update_conversion_controls();
}

bool MiruponSaverSpeakSetteiForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == EditPassWord && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The register button is clicked only when visible and enabled. The key is then consumed so
    // the default OK button does not also fire.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && BtnPassWord->isVisible() && BtnPassWord->isEnabled()) {
      BtnPassWord->click();
      return true;
    }
  }
  // Passing the event on keeps the editor's own handling.
  if (watched == MemoNaisho && event->type() == QEvent::EnabledChange) update_conversion_controls();
  return QDialog::eventFilter(watched, event);
}

void MiruponSaverSpeakSetteiForm::update_conversion_controls() {
  // missing_analysis returns a reason while the analyser cannot be used, and nothing when it can.
  const std::optional<std::string> missing = speech::missing_analysis(analyser_);
  BtnBunshoSpeak->setEnabled(!missing);
  // The secret button also needs its editor enabled, which depends on the password.
  BtnBunshoNaisho->setEnabled(!missing && MemoNaisho->isEnabled());
  const QString tip =
      missing ? qs(*missing) : QStringLiteral("漢字かな交じりの文章を音声記号列にします (Ctrl+Z で元に戻せます)");
  BtnBunshoSpeak->setToolTip(tip);
  BtnBunshoNaisho->setToolTip(tip);
  // Broken by hand where a reader breaks it: the column is too narrow for
  // the word wrap to keep "open-jtalk" and "使えます" whole.
  LblBunshoHint->setText(missing ? QStringLiteral("open-jtalk と辞書を\n入れると使えます") : QString());
  LblBunshoHint->setToolTip(missing ? tip : QString());
  show_install_command(missing);
}

void MiruponSaverSpeakSetteiForm::show_install_command(const std::optional<std::string>& missing) {
  // The command the reason names, between its 「」.
  QString command;
  if (missing) {
    const QString reason = qs(*missing);
    const auto from = reason.indexOf(QStringLiteral("「"));
    const auto to = reason.indexOf(QStringLiteral("」"), from + 1);
    // For example, a reason reading A「B」C gives the command B. A reason without both brackets
    // hides the line.
    if (from >= 0 && to > from) command = reason.mid(from + 1, to - from - 1);
  }
  LblBunshoCommand->setText(command.isEmpty() ? QString()
                                              : QStringLiteral("「文章から作る」を使うには: %1").arg(command));
  LblBunshoCommand->setVisible(!command.isEmpty());
}

void MiruponSaverSpeakSetteiForm::convert_text(QPlainTextEdit* memo_edit) {
  // What the user wrote in the editor, when it is ordinary Japanese rather
  // than notation; else the display dialog's message, the natural thing to
  // speak.
  QString starting_text;
  const QString own = memo_edit->toPlainText();
  // Hiragana and katakana (U+3041–U+30FA) or CJK ideographs (U+4E00–U+9FFF). Valid notation is
  // written in kana too, so the editor's text is taken only when it also fails the notation check.
  const bool japanese = std::any_of(own.begin(), own.end(), [](QChar c) {
    return (c.unicode() >= 0x3041 && c.unicode() <= 0x30FA) || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
  });
  if (japanese && speech::check_notation(memo_lines(memo_edit)).fault) {
    starting_text = own;
  } else if (speak_switch_) {
    // The display dialog is reached as the speak switch's window. Any other window gives an empty
    // starting text.
    if (auto* display = dynamic_cast<MiruponSaverSetteiForm*>(speak_switch_->window())) {
      starting_text = display->MemoBun->toPlainText();
    }
  }
  TextConversionBox box(starting_text, analyser_, this);
  if (box.exec() != QDialog::Accepted) return;
  // One edit in the editor's own history, so Ctrl+Z brings the old text
  // back; the change handler takes away the confirmation as for typing.
  QTextCursor cursor(memo_edit->document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  // Replaces the whole document. The textChanged handler then runs the check and takes the
  // confirmation away.
  cursor.insertText(box.notation());
  cursor.endEditBlock();
  memo_edit->setTextCursor(cursor);
  memo_edit->setFocus();
}

void MiruponSaverSpeakSetteiForm::set_speak_confirmed(bool value) {
  speak_confirmed_ = value;
  // Losing either confirmation turns the display dialog's speak switch off at once.
  if (!value && speak_switch_) speak_switch_->setChecked(false);
  apply_invariant();
}

void MiruponSaverSpeakSetteiForm::set_naisho_confirmed(bool value) {
  naisho_confirmed_ = value;
  if (!value && speak_switch_) speak_switch_->setChecked(false);
  apply_invariant();
}

// OK is enabled only while both texts are confirmed.
void MiruponSaverSpeakSetteiForm::apply_invariant() { BtnOK->setEnabled(speak_confirmed_ && naisho_confirmed_); }

}  // namespace mirupon::dialogs
