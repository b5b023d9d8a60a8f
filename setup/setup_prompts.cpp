#include "setup/setup_prompts.h"

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <chrono>

#include "platform/document_opener.h"

namespace mirupon::setup {

void DesktopPrompts::show_message(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, parent ? parent->windowTitle() : QString(), text, QMessageBox::Ok, parent);
  box.exec();
}

bool DesktopPrompts::open_document(const std::string& path) { return open_with_xdg_open(path); }

bool open_with_xdg_open(const std::string& path) {
  // The window closes once the manual is open, so it can wait for the
  // answer a while.
  return platform::open_document(path, std::chrono::seconds(5));
}

}  // namespace mirupon::setup
