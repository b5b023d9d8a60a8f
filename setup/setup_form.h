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

class Form1 : public QWidget {
  Q_OBJECT

 public:
  // `installer_folder` (with a trailing delimiter) holds the distribution.
  Form1(std::string installer_folder, SetupPrompts& prompts, QWidget* parent = nullptr);

  // The controls, as the design names them.
  QLabel* Label1 = nullptr;
  QPushButton* ButtonInst = nullptr;
  QPushButton* ButtonCancel = nullptr;

 public slots:
  void ButtonInstClick();
  void ButtonCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();

  std::string installer_folder_;
  SetupPrompts& prompts_;
  bool centred_ = false;
};

}  // namespace mirupon::setup
