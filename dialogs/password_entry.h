// A password typed into a dialog's masked box, checked byte by byte as it
// changes, and its registration as a scrambled record in the data folder.
// Both settings dialogs use it: the display dialog for the exit password
// (record1.dat), the speech dialog for the secret one (record2.dat).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "platform/result.h"
#include "store/password_record.h"

namespace mirupon::dialogs {

class PasswordEntry {
 public:
  // The box's text changed. Texts of 1 to 100 bytes fill CodeCount and the
  // slots of Codes byte by byte; the first byte outside '!' to '~', or '*',
  // ends the check as invalid (slots after it hold -1). An empty text or one
  // longer than 100 bytes makes the entry invalid and leaves the record as it
  // was. Returns whether the text may be registered.
  bool text_changed(const QString& text);
  bool text_changed_bytes(std::string_view bytes);

  bool valid() const { return valid_; }
  const store::PasswordRecord& record() const { return record_; }

  // Registers the valid password: creates the data folder where missing and
  // writes the record file (a fresh shift each time). Gives back what the box
  // shows afterwards, one "*" per character. The entry is invalid afterwards
  // until a new valid text is typed.
  Result<QString> register_in(std::string_view data_folder, std::string_view file_name);

  // The same with a fixed shift (tests).
  Result<QString> register_in(std::string_view data_folder, std::string_view file_name, int shift);

 private:
  Result<QString> register_with(std::string_view data_folder, std::string_view file_name, const int* shift);

  store::PasswordRecord record_;
  bool valid_ = false;
};

// What a password box shows for a stored password of `count` characters.
QString asterisks(int count);

// The length of the password stored in a record file: its CodeCount when the
// file holds one (1 to 100), 0 when it holds none, std::nullopt when there is
// no such file. A file that exists but cannot be read is an error.
Result<std::optional<int>> stored_password_length(const std::string& record_path);

}  // namespace mirupon::dialogs
