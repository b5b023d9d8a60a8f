/*
 * Checks a typed password byte by byte into a PasswordRecord, and writes it as a record file once
 * it is valid. text_changed fills record_ and valid_ at each edit. register_in reads them back,
 * writes the file and then clears valid_, so a second registration needs a new valid text.
 */
#include "dialogs/password_entry.h"

#include <QByteArray>

#include "store/data_files.h"

namespace mirupon::dialogs {

bool PasswordEntry::text_changed(const QString& text) {
  // Anything beyond ASCII is refused at its first byte, whatever the
  // encoding; UTF-8 keeps ASCII bytes as they are.
  const QByteArray bytes = text.toUtf8();
  return text_changed_bytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool PasswordEntry::text_changed_bytes(std::string_view bytes) {
  const std::size_t length = bytes.size();
  // The length is checked before record_ is touched, so an empty or over-long text marks the entry
  // invalid but leaves the previous record in place.
  if (length < 1 || length > static_cast<std::size_t>(store::kMaxPasswordLength)) {
    valid_ = false;
    return valid_;
  }
  record_.CodeCount = static_cast<std::int32_t>(length);
  // Each slot up to the text's length starts at -1. For "a b": CodeCount is 3, Codes[0] is 97, and
  // the check stops at the space (32), so Codes[1] and Codes[2] stay -1.
  for (std::size_t i = 0; i < length; ++i) record_.Codes[i] = -1;
  valid_ = true;
  for (std::size_t i = 0; i < length; ++i) {
    const auto code = static_cast<unsigned char>(bytes[i]);
    // Refusing '*' means the asterisk mask that a box shows for a stored password never validates
    // as a password of its own.
    if (code < 33 || code > 126 || code == '*') {
      valid_ = false;
      break;
    }
    record_.Codes[i] = code;
  }
  return valid_;
}

Result<QString> PasswordEntry::register_in(std::string_view data_folder, std::string_view file_name) {
  return register_with(data_folder, file_name, nullptr);
}

Result<QString> PasswordEntry::register_in(std::string_view data_folder, std::string_view file_name, int shift) {
  return register_with(data_folder, file_name, &shift);
}

Result<QString> PasswordEntry::register_with(std::string_view data_folder, std::string_view file_name,
                                             const int* shift) {
  if (!valid_) return Error{"登録できるパスワードがありません"};
  const std::string path = store::in_folder(data_folder, file_name);
  if (Status prepared = store::prepare_data_folder(data_folder, path); !prepared) return prepared.error();
  std::string password;
  for (std::int32_t i = 0; i < record_.CodeCount; ++i) {
    password += static_cast<char>(record_.Codes[static_cast<std::size_t>(i)]);
  }
  const Status written =
      shift ? store::write_password_record(path, password, *shift) : store::write_password_record(path, password);
  if (!written) return written.error();
  for (std::size_t i = static_cast<std::size_t>(record_.CodeCount); i < record_.Codes.size(); ++i) {
    record_.Codes[i] = 0;
  }
  valid_ = false;
  return asterisks(record_.CodeCount);
}

QString asterisks(int count) { return QString(count > 0 ? count : 0, QChar('*')); }

Result<std::optional<int>> stored_password_length(const std::string& record_path) {
  auto stored = store::read_password_record(record_path);
  if (!stored) return stored.error();
  // When the reader finds no record, the result is an empty optional, not an error.
  if (!*stored) return std::optional<int>();
  return std::optional<int>((*stored)->stored_length());
}

}  // namespace mirupon::dialogs
