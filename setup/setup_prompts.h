// What the installer window asks of the desktop: message boxes and opening
// a document. The window talks to this, so tests can stand in for a person.
#pragma once

#include <string>

class QWidget;
class QString;

namespace mirupon::setup {

class SetupPrompts {
 public:
  virtual ~SetupPrompts() = default;
  // A modal message with one OK button; returns when it is closed.
  virtual void show_message(QWidget* parent, const QString& text) = 0;
  // Opens the document in the desktop's viewer; false when it cannot.
  virtual bool open_document(const std::string& path) = 0;
};

// The real desktop: QMessageBox, and xdg-open for documents.
class DesktopPrompts : public SetupPrompts {
 public:
  void show_message(QWidget* parent, const QString& text) override;
  bool open_document(const std::string& path) override;
};

// Opens the file with platform::open_document, waiting up to five seconds
// for xdg-open's answer. A missing file, a missing xdg-open or an xdg-open
// that ends with a failure is false; an xdg-open still running then is busy
// with its viewer and counts as success.
bool open_with_xdg_open(const std::string& path);

}  // namespace mirupon::setup
