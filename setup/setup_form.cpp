/*
 * Builds the installer's window and runs the installation from it. The window is a fixed-size blue
 * form with a white instruction label and two green buttons, and it is centred on its screen the
 * first time it is shown. Pressing インストール disables that button, runs install() into the system
 * folder and reports the outcome through the SetupPrompts object. On success it also opens the
 * ReadMe, and then the window closes; キャンセル only closes it.
 */
#include "setup/setup_form.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <utility>

#include "platform/folders.h"
#include "setup/installer.h"
#include "setup/setup_prompts.h"

namespace mirupon::setup {
namespace {

const QString kDesignFont = QStringLiteral("ＭＳ Ｐゴシック");

QFont design_font(int pixels, bool bold) {
  // The design names a Windows face; Linux has its metric twin.
  QFont::insertSubstitutions(kDesignFont, {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")});
  QFont font(kDesignFont);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Both buttons share one row at y 112 and one size of 81 by 33; only x differs, 48 for インストール and
// 192 for キャンセル.
QPushButton* make_button(QWidget* parent, const QString& caption, int x) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(x, 112, 81, 33);
  button->setFont(design_font(13, true));
  // Green only while it can be pressed: once pressed, インストール is
  // disabled and must look it.
  QPalette palette = button->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::ButtonText, QColor(0, 128, 0));
  }
  button->setPalette(palette);
  return button;
}

}  // namespace

Form1::Form1(std::string installer_folder, SetupPrompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      installer_folder_(std::move(installer_folder)),
      prompts_(prompts) {
  setWindowTitle(QStringLiteral("ミルポンのセットアップ"));
  setFixedSize(385, 164);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0, 0, 255));
  setPalette(palette);

  Label1 = new QLabel(this);
  Label1->move(32, 16);
  Label1->setFont(design_font(16, false));
  QPalette label_palette = Label1->palette();
  label_palette.setColor(QPalette::WindowText, Qt::white);
  Label1->setPalette(label_palette);

  ButtonInst = make_button(this, QStringLiteral("インストール"), 48);
  ButtonCancel = make_button(this, QStringLiteral("キャンセル"), 192);
  connect(ButtonInst, &QPushButton::clicked, this, &Form1::ButtonInstClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &Form1::ButtonCancelClick);
  FormCreate();
}

void Form1::FormCreate() {
  Label1->setText(QStringLiteral("ミルポンのインストールを開始します。\n「インストール」ボタンを押してください。"));
  // The label was placed with move() alone, so adjustSize gives it the size of its two lines of
  // text.
  Label1->adjustSize();
}

void Form1::showEvent(QShowEvent* event) {
  // centred_ limits centring to the first show, so later shows leave the window where it is.
  if (!centred_) {
    centred_ = true;
    // A widget with no screen yet falls back to the primary screen; with neither, the window is
    // not moved.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(event);
}

void Form1::ButtonInstClick() {
  ButtonInst->setEnabled(false);  // one attempt per run
  // The copies run synchronously on the GUI thread, so the window does not respond until they end.
  const Installation installation = install(installer_folder_, folders::system_folder());
  // Only the decisive copies decide this; the failed companion copies in installation.missed are
  // not shown.
  if (installation.saver) {
    prompts_.show_message(this, QString::fromUtf8(kInstalledMessage) + "\n" + QString::fromUtf8(kReadMeHint));
    // The ReadMe is opened from the installer folder, not from the installed copy.
    if (!prompts_.open_document(installer_folder_ + "ReadMe.txt")) {
      prompts_.show_message(this, QString::fromUtf8(kReadMeFailedMessage));
    }
  } else {
    prompts_.show_message(this, QString::fromUtf8(kInstallFailedMessage));
  }
  close();
}

void Form1::ButtonCancelClick() { close(); }

}  // namespace mirupon::setup
