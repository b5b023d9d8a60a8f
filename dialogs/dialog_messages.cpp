/*
 * Shows the dialogs' message boxes, or hands their text to a test hook instead, and works out
 * where the documents that come with the program lie. It also opens a document with a short wait.
 * The hook is one process-wide value: once set, every later show_message goes to it.
 */
#include "dialogs/dialog_messages.h"

#include <QMessageBox>
#include <chrono>

#include "platform/document_opener.h"
#include "platform/files.h"
#include "store/settings_keys.h"

namespace mirupon::dialogs {
namespace {

// A function-local static, so the hook exists on first use from any file; it stays empty until
// set_message_hook is called.
std::function<void(const QString&)>& message_hook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

}  // namespace

// "\r\n" is replaced first so that the pair becomes one break, not two: "a\r\nb\rc" becomes
// "a\nb\nc".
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

// The program folder is joined without a separator, so it must end with one. For example,
// "/opt/m/" and "ReadMe.txt" first try "/opt/m/" + kCompanionFolderName + "/ReadMe.txt", then
// "/opt/m/ReadMe.txt".
std::string companion_document(const std::string& program_folder, const std::string& name) {
  const std::string installed = program_folder + std::string(store::kCompanionFolderName) + "/" + name;
  if (files::file_exists(installed)) return installed;
  const std::string beside = program_folder + name;
  return files::file_exists(beside) ? beside : installed;
}

void set_message_hook(std::function<void(const QString&)> hook) { message_hook() = std::move(hook); }

bool open_document(const std::string& path_or_url) {
  // A dialog waits for xdg-open's answer only briefly: its window is frozen
  // meanwhile.
  return platform::open_document(path_or_url, std::chrono::seconds(1));
}

}  // namespace mirupon::dialogs
