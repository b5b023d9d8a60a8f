// The dialogs' message boxes and the opening of documents.
#pragma once

#include <functional>
#include <string>

#include <QString>

class QWidget;

namespace mirupon::dialogs {

// The application's title, the caption of every message box.
inline constexpr const char* kTitle = "ミルポン";

// A modal message box with one OK button and the application's title as
// caption; "\r" in the text is a line break.
void show_message(QWidget* parent, const QString& text);

// A message as a box shows it: each "\r" (or "\r\n") a line break.
QString with_line_breaks(QString text);

// Tests read the messages instead of answering boxes: while a hook is set,
// show_message hands the text (line breaks as "\n") to it and shows nothing.
void set_message_hook(std::function<void(const QString&)> hook);

// Opens a document or an address with the desktop's default program
// (platform::open_document, waiting up to a second for xdg-open's answer).
// False when a local file does not exist, xdg-open cannot be started or it
// answers with a failure.
bool open_document(const std::string& path_or_url);

// A document that comes with the program ("ReadMe.txt", the notation PDF):
// installed, it lies in the program folder's MiruponData; in a distribution
// folder, beside the program. The installed place when neither holds it.
std::string companion_document(const std::string& program_folder, const std::string& name);

}  // namespace mirupon::dialogs
