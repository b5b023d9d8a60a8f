// The display settings dialog, the main window of the settings mode: the
// message, its font and colour, the display methods, the speed, the
// background and the exit password. OK writes the settings; the exit
// password is written when it is registered.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QStringList>

#include "dialogs/password_entry.h"
#include "dialogs/settings_trial.h"
#include "platform/result.h"
#include "store/settings_keys.h"

class QCheckBox;
class QSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace mirupon::dialogs {

// Where the dialog finds the program's files and keeps the user's.
struct DialogFolders {
  std::string program_folder;  // ends with a delimiter
  std::string data_folder;     // ends with a delimiter
  // The running program's folders.
  static DialogFolders current();
};

// Every setting the dialog shows, as OK would write it.
struct DisplaySettings {
  bool speak = store::default_number(store::Key::kSpeakUse) != 0;
  std::vector<std::string> message_lines;  // UTF-8
  QString font_name;
  int char_set = store::default_number(store::Key::kFontCharSet);
  int font_points = store::default_number(store::Key::kFontSize);
  bool bold = true, italic = true, underline = false, strike_out = false;
  QColor text_color;
  std::array<bool, store::kDisplayMethodCount> methods{};
  int speed = store::default_number(store::Key::kSpeedValue);
  // 0 picture, 1 plain colour.
  int background_choice = store::default_number(store::Key::kHaikeiValue);
  std::vector<std::string> pictures;  // full paths
  QColor background_color;
  bool password = store::default_number(store::Key::kPassWordUse) != 0;
};

// Writes the settings into a data folder in the order the saver's readers
// expect them, Data.dat among them. Text that code page 932 cannot hold is
// refused before anything is written, with the line and the character.
Status write_display_settings(const std::string& data_folder, const DisplaySettings& settings);

class MiruponSaverSetteiForm : public QDialog {
  Q_OBJECT

 public:
  // The client size the dialog is designed for.
  static constexpr int kDesignWidth = 529;
  static constexpr int kDesignHeight = 611;

  explicit MiruponSaverSetteiForm(DialogFolders folders = DialogFolders::current(), QWidget* parent = nullptr);
  ~MiruponSaverSetteiForm() override;

  // The speech dialog that "設定" and checking the speech switch open. Until
  // one is set they open nothing. Its outer size is written at the end of
  // the run, so it must live until write_window_sizes().
  void set_speech_dialog(QDialog* dialog) { speech_dialog_ = dialog; }
  QDialog* speech_dialog() const { return speech_dialog_; }

  // How "試してみる" gets the speech dialog's unsaved settings: the writer
  // puts them into the trial's data folder before the display settings.
  void set_speech_trial_writer(TrialWriter writer) { speech_trial_writer_ = std::move(writer); }

  // The settings as they stand in the controls.
  DisplaySettings current_settings() const;

  // The end of the settings run: both dialogs' outer sizes go to Settei.ini.
  // Call it while both dialogs still exist.
  Status write_window_sizes();

  const DialogFolders& folders() const { return folders_; }
  QColor background_color() const { return background_color_; }

  // The controls, named as the settings keys name what they hold.
  QCheckBox* CheckBoxSpeak = nullptr;
  QPushButton* BtnKotobaHenshu = nullptr;
  QPushButton* BtnHelp = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* MemoBun = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* BtnFont = nullptr;
  QLabel* LblFont = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* BtnMojiColor = nullptr;
  QLabel* ImgMojiColor = nullptr;
  QLabel* Label5 = nullptr;
  QListWidget* CheckListBoxHyojiHoho = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label7 = nullptr;
  QLabel* Label8 = nullptr;
  QSlider* TrackBarSpeed = nullptr;
  QGroupBox* RadioGroupHaikei = nullptr;
  QRadioButton* RadioPicture = nullptr;
  QRadioButton* RadioPlain = nullptr;
  QPushButton* BtnHaikeiColor = nullptr;
  QLabel* ImgHaikei = nullptr;
  QLabel* Label4 = nullptr;
  QPushButton* BtnAddHaikei = nullptr;
  QPushButton* BtnDelHaikei = nullptr;
  QListWidget* ListBoxHaikei = nullptr;
  QCheckBox* CheckBoxPassWord = nullptr;
  QLabel* LblPassWord = nullptr;
  QLineEdit* EditPassWord = nullptr;
  QPushButton* BtnPassWord = nullptr;
  QPushButton* BtnOK = nullptr;
  QPushButton* BtnTry = nullptr;
  QPushButton* BtnCancel = nullptr;
  QLabel* ImgRogo = nullptr;
  QLabel* LblURL = nullptr;
  // Starting the saver after idle minutes, through mirupon-idle's autostart
  // entry; applied on OK.
  QCheckBox* CheckBoxJidoKido = nullptr;
  QSpinBox* SpinJidoFun = nullptr;
  QLabel* LblJidoFun = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void create_controls();
  void report(const QString& message);
  void load_settings();
  void load_defaults();
  void load_stored();
  void load_password_length();

  void set_message_font(const QFont& font);
  void apply_text_color(const QColor& color);
  void apply_background_color(const QColor& color);
  void show_preview_color();
  bool show_preview_picture(const std::string& path);
  void RadioGroupHaikeiClick();

  void BtnFontClick();
  void BtnMojiColorClick();
  void BtnHaikeiColorClick();
  void BtnAddHaikeiClick();
  void ListBoxHaikeiClick(QListWidgetItem* item);
  void BtnDelHaikeiClick();
  void CheckBoxPassWordClick(bool checked);
  void EditPassWordChange(const QString& text);
  void BtnPassWordClick();
  void CheckBoxSpeakClick(bool checked);
  void BtnKotobaHenshuClick();
  void CheckListBoxHyojiHohoClickCheck(QListWidgetItem* item);
  void BtnHelpClick();
  void LblURLClick();
  void BtnOKClick();
  void BtnTryClick();
  void open_speech_dialog();
  void load_autostart();
  Status apply_autostart();
  // Starts this copy's watcher unless it runs already with that wait; what
  // to tell the person when it cannot run before the next login.
  std::optional<QString> start_watcher(const std::string& watcher, int seconds);
  void stop_watcher(const std::string& watcher);

  DialogFolders folders_;
  QDialog* speech_dialog_ = nullptr;
  TrialWriter speech_trial_writer_;
  QFont message_font_;  // the font of LblFont, with its size in points
  int char_set_ = store::default_number(store::Key::kFontCharSet);
  int font_points_ = store::default_number(store::Key::kFontSize);
  QColor text_color_;
  QColor background_color_;
  QColor last_dialog_color_;
  PasswordEntry password_;
  bool loaded_ = false;
  bool deferring_messages_ = false;
  QStringList deferred_messages_;
  bool loading_ = false;
  bool link_hovered_ = false;
  bool autostart_enabled_ = false;  // as the entry was when the dialog opened
  int autostart_effect_ = 0;        // what the entry did then (idle::AutostartEffect)
  int autostart_minutes_ = 10;
};

}  // namespace mirupon::dialogs
