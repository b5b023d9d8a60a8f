// The speech settings dialog: the ten speech texts in the phonetic notation,
// which one is spoken, how often and how fast, and the secret message with
// its password. A speech text is stored only once the synthesizer has
// accepted it: a successful test play writes its file, and OK stays disabled
// while the speech text or the secret message holds an unplayed change. The
// display dialog's speech switch follows that state.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/display_settings_dialog.h"
#include "dialogs/password_entry.h"
#include "speech/AquesTalkDa.h"
#include "speech/text_conversion.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace mirupon::dialogs {

class PitchPicture;

// The interval as the dialog accepts it: leading spaces (not trailing ones),
// an optional sign, then decimal digits, or hexadecimal digits after "$",
// "x" or "0x" (either case of x); within 32 bits.
std::optional<int> parse_interval(std::string_view text);

class MiruponSaverSpeakSetteiForm : public QDialog {
  Q_OBJECT

 public:
  // The client size the dialog is designed for; the rows under the two
  // editors (fault line and pitch picture) make it taller than the original
  // layout.
  static constexpr int kDesignWidth = 614;
  static constexpr int kDesignHeight = 502;

  // speak_switch: the display dialog's "しゃべる機能を使う", kept in step with
  // whether the speech settings are confirmed (may be null in tests).
  explicit MiruponSaverSpeakSetteiForm(QCheckBox* speak_switch, DialogFolders folders = DialogFolders::current(),
                                       QWidget* parent = nullptr);
  ~MiruponSaverSpeakSetteiForm() override;

  // The dialog's state, read under the names its description gives it.
  bool SpeakConfirmed() const { return speak_confirmed_; }
  bool NaishoConfirmed() const { return naisho_confirmed_; }
  bool NaishoPassRegistered() const { return naisho_pass_registered_; }
  bool ClosePending() const { return close_pending_; }
  bool is_playing() const;

  // The controls, named after what they hold.
  QLabel* LabelSetumei = nullptr;
  QPushButton* BtnHelp = nullptr;
  QLabel* Label6 = nullptr;
  QComboBox* ComboBoxDengonNo = nullptr;
  QPlainTextEdit* MemoSpeak = nullptr;
  QLabel* LblSpeakFault = nullptr;
  PitchPicture* PitchSpeak = nullptr;
  QPushButton* BtnPlay = nullptr;
  QLineEdit* EditFun = nullptr;
  QLabel* Label4 = nullptr;
  QCheckBox* CheckBoxRandomNo = nullptr;
  QLabel* Label5 = nullptr;
  QCheckBox* CheckBoxNaisho = nullptr;
  QLabel* LblPassWord = nullptr;
  QLineEdit* EditPassWord = nullptr;
  QPushButton* BtnPassWord = nullptr;
  QPushButton* BtnNaishoPlay = nullptr;
  QPlainTextEdit* MemoNaisho = nullptr;
  QLabel* LblNaishoFault = nullptr;
  PitchPicture* PitchNaisho = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QSlider* TrackBar1 = nullptr;
  QPushButton* BtnOK = nullptr;
  QPushButton* BtnCancel = nullptr;
  // "文章から作る" for each editor, and what to install when the text
  // analysis is missing.
  QPushButton* BtnBunshoSpeak = nullptr;
  QPushButton* BtnBunshoNaisho = nullptr;
  QLabel* LblBunshoHint = nullptr;
  // The command that installs the text analysis, while it is missing.
  QLabel* LblBunshoCommand = nullptr;

  // Where the text analysis is looked for (tests point it elsewhere).
  void set_text_analyser(speech::TextAnalyser analyser);

 public slots:
  // Every close (OK, キャンセル, the close box, Escape) comes here; while
  // speech plays it is postponed until the idle check sees silence.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Which { kSpeech, kSecret };

  void create_controls();
  void load_at_showing();
  void ComboBoxDengonNoChange();
  void MemoSpeakChange();
  void MemoNaishoChange();
  void TogglePlay(QPushButton* button, QPlainTextEdit* memo, Which which);
  void idle_check();
  void CheckBoxNaishoClick(bool checked);
  void EditPassWordChange(const QString& text);
  void BtnPassWordClick();
  void BtnHelpClick();
  void BtnOKClick();
  void finish_close(int result);
  void create_conversion_controls();
  void convert_text(QPlainTextEdit* memo);
  void update_conversion_controls();
  void show_install_command(const std::optional<std::string>& missing);

  void set_speak_confirmed(bool value);
  void set_naisho_confirmed(bool value);
  void apply_invariant();
  void show_notation_check(QPlainTextEdit* memo, QLabel* fault_line, PitchPicture* picture);
  int selected_number() const;
  std::string data_file(std::string_view name) const;

  QCheckBox* speak_switch_;
  DialogFolders folders_;
  AquesTalkDaHandle speech_ = nullptr;
  QTimer* idle_timer_ = nullptr;
  PasswordEntry password_;
  QStringList default_text_;

  bool speak_confirmed_ = false;
  bool naisho_confirmed_ = false;
  bool naisho_pass_registered_ = false;
  bool show_finished_ = false;
  bool close_pending_ = false;
  int pending_result_ = QDialog::Rejected;
  bool changing_number_ = false;
  speech::TextAnalyser analyser_;
};

}  // namespace mirupon::dialogs
