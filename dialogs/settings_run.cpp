#include "dialogs/settings_run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include "dialogs/dialog_messages.h"
#include "dialogs/display_check.h"
#include "dialogs/display_settings_dialog.h"
#include "dialogs/speech_settings_dialog.h"
#include "dialogs/ui_font.h"
#include "platform/font_lookup.h"

namespace mirupon::dialogs {

void install_japanese_translations() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

namespace {

bool unset(const char* name) {
  const char* value = std::getenv(name);
  return !value || !*value;
}

// Whether Qt will find a display to open its windows on. Qt itself ends the
// program with an abort when its platform cannot start, so this is asked
// first. QT_QPA_PLATFORM may name platforms to try in turn ("wayland;xcb"),
// each with options after a colon; X11 ("xcb") needs a reachable X server.
// Other platforms are left to Qt.
bool display_for_qt() {
  if (unset("QT_QPA_PLATFORM")) return !unset("WAYLAND_DISPLAY") || x_display_reachable();
  const QString platforms = QString::fromLocal8Bit(std::getenv("QT_QPA_PLATFORM"));
  for (const QString& entry : platforms.split(QChar(';'), Qt::SkipEmptyParts)) {
    const QString name = entry.section(QChar(':'), 0, 0).trimmed();
    if (name != QStringLiteral("xcb") || x_display_reachable()) return true;
  }
  return false;
}

}  // namespace

int run_settings(int argc, char** argv) {
  // Without a display Qt would end the program with an abort; say why instead.
  if (!display_for_qt()) {
    std::fprintf(stderr, "%s: 設定画面を開くにはデスクトップ (DISPLAY) が必要です\n", kTitle);
    return 1;
  }
  // The aliases must be known before Qt reads the font configuration, so
  // that "ＭＳ ゴシック" and "ＭＳ Ｐゴシック" find Japanese faces.
  const Status aliases = render::load_font_aliases();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kTitle));
  QApplication::setQuitOnLastWindowClosed(false);
  install_japanese_translations();
  keep_synthetic_bold();
  // Without the aliases the stored fonts would look missing and the
  // dialogs would offer to replace them: nothing is opened.
  if (!aliases) {
    show_message(nullptr, QString::fromStdString(aliases.error().message));
    return 1;
  }

  MiruponSaverSetteiForm display;

  // Created after the display dialog and gone before it: it keeps the
  // display dialog's speech switch in step with its confirmations.
  MiruponSaverSpeakSetteiForm speech(display.CheckBoxSpeak, display.folders());
  display.set_speech_dialog(&speech);

  QObject::connect(&display, &QDialog::finished, &application, &QApplication::quit);
  display.show();
  const int status = application.exec();

  // Both dialogs still exist here, so both sizes can be read.
  if (Status written = display.write_window_sizes(); !written) {
    show_message(nullptr, QString::fromStdString(written.error().message));
  }
  return status;
}

bool show_message_alone(const char* title, const char* text) {
  // Qt ends the program when it cannot reach the display; ask first.
  if (!x_display_reachable()) return false;
  (void)render::load_font_aliases();  // the message is shown in any font
  static int argc = 1;
  static char name[] = "mirupon";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  if (!QApplication::instance()) application = std::make_unique<QApplication>(argc, argv);
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(title), with_line_breaks(QString::fromUtf8(text)),
                  QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
  return true;
}

}  // namespace mirupon::dialogs
