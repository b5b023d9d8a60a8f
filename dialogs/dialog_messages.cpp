#include "dialogs/dialog_messages.h"

#include <QMessageBox>
#include <QProcess>
#include <QStringList>

#include "platform/files.h"
#include "store/settings_keys.h"

namespace mirupon::dialogs {
namespace {

std::function<void(const QString&)>& message_hook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

bool is_address(const std::string& text) {
  return text.find("://") != std::string::npos || text.rfind("mailto:", 0) == 0;
}

}  // namespace

QString with_line_breaks(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
}

void show_message(QWidget* parent, const QString& text) {
  const QString shown = with_line_breaks(text);
  if (message_hook()) {
    message_hook()(shown);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kTitle), shown, QMessageBox::Ok, parent);
  box.exec();
}

std::string companion_document(const std::string& program_folder, const std::string& name) {
  const std::string installed = program_folder + std::string(store::kCompanionFolderName) + "/" + name;
  if (files::file_exists(installed)) return installed;
  const std::string beside = program_folder + name;
  return files::file_exists(beside) ? beside : installed;
}

void set_message_hook(std::function<void(const QString&)> hook) { message_hook() = std::move(hook); }

bool open_document(const std::string& path_or_url) {
  if (path_or_url.empty()) return false;
  // xdg-open reports a missing file only after it has started; find it here.
  if (!is_address(path_or_url) && !files::file_exists(path_or_url)) return false;
  // A leading "-" would read as an option; a path of ours never starts so,
  // but an address typed into a file could.
  if (path_or_url.front() == '-') return false;
  return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(path_or_url)});
}

}  // namespace mirupon::dialogs
