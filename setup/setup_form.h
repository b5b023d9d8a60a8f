// The installer's one window: an instruction, "インストール" and "キャンセル".
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QPushButton;

namespace mirupon::setup {

class SetupPrompts;

inline constexpr char kInstalledMessage[] = "ミルポンをインストールしました。";
// Chapter 7 of the manual: making Mirupon the desktop's screen saver.
inline constexpr char kReadMeHint[] = "スクリーンセーバーの設定は ReadMe の 7 章をご覧ください。";
inline constexpr char kReadMeFailedMessage[] = "「ReadMe」の表示に失敗しました。";
inline constexpr char kInstallFailedMessage[] = "ミルポンのインストールに失敗しました。";

class SetupForm : public QWidget {
  Q_OBJECT

 public:
  // `installer_folder` (with a trailing delimiter) holds the distribution.
  SetupForm(std::string installer_folder, SetupPrompts& prompts, QWidget* parent = nullptr);

  QPushButton* button_inst() const { return button_inst_; }
  QPushButton* button_cancel() const { return button_cancel_; }
  QLabel* label1() const { return label1_; }

 public slots:
  void ButtonInstClick();
  void ButtonCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();

  std::string installer_folder_;
  SetupPrompts& prompts_;
  QLabel* label1_ = nullptr;
  QPushButton* button_inst_ = nullptr;
  QPushButton* button_cancel_ = nullptr;
  bool centred_ = false;
};

}  // namespace mirupon::setup
