/*
 * Turns a password into a fixed 408-byte record and back. scramble adds the shift and
 * ScrambleOffset to each character code, and to 0 in unused slots; to_bytes lays out the 100
 * slots, the count and the shift as little-endian 32-bit integers. parse_record and
 * StoredRecord::password undo both steps, reading short or edited files without failing. The
 * writers check the password, draw a shift from 0 to 99 unless one is given, and replace the file
 * with owner-only permissions.
 */
#include "store/password_record.h"

#include <algorithm>
#include <random>

#include "platform/files.h"
#include "store/data_files.h"

namespace mirupon::store {
namespace {

// The count follows the 100 four-byte slots (bytes 0 to 399) and the shift follows the count, so
// the record ends at byte 408.
constexpr std::size_t kCountOffset = 400;
constexpr std::size_t kShiftOffset = 404;

// Byte 0 is the lowest; the string must reach at + 4, which to_bytes ensures by sizing it to
// kRecordSize.
void put_int(std::string& bytes, std::size_t at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::int32_t get_int(const std::array<unsigned char, kRecordSize>& bytes, std::size_t at) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

}  // namespace

bool is_valid_password(std::string_view password) {
  if (password.empty() || password.size() > static_cast<std::size_t>(kMaxPasswordLength)) return false;
  // Printable ASCII only, '!' (33) to '~' (126), so a space or any byte of a multibyte character
  // fails.
  return std::all_of(password.begin(), password.end(), [](char c) { return c >= '!' && c <= '~' && c != '*'; });
}

PasswordRecord scramble(std::string_view password, std::int32_t shift) {
  PasswordRecord record;
  record.CodeCount = static_cast<std::int32_t>(password.size());
  record.Shift = shift;
  for (std::size_t i = 0; i < record.Codes.size(); ++i) {
    // Slots past the password still get the shift and offset added to 0, so no slot stays zero.
    const std::uint32_t code = i < password.size() ? static_cast<unsigned char>(password[i]) : 0;
    // Unsigned arithmetic: a slot wraps at 32 bits whatever the shift, as
    // the reader expects.
    record.Codes[i] = static_cast<std::int32_t>(code + static_cast<std::uint32_t>(shift) +
                                                static_cast<std::uint32_t>(ScrambleOffset));
  }
  return record;
}

std::string to_bytes(const PasswordRecord& record) {
  std::string bytes(kRecordSize, '\0');
  for (std::size_t i = 0; i < record.Codes.size(); ++i) put_int(bytes, 4 * i, record.Codes[i]);
  put_int(bytes, kCountOffset, record.CodeCount);
  put_int(bytes, kShiftOffset, record.Shift);
  return bytes;
}

StoredRecord parse_record(std::string_view bytes) {
  std::array<unsigned char, kRecordSize> padded{};
  // At most 408 bytes are copied into a zeroed array, so a short file reads its missing bytes as
  // 0; file_size keeps the real length for stored_length.
  std::copy_n(bytes.begin(), std::min(bytes.size(), kRecordSize), padded.begin());
  StoredRecord stored;
  stored.file_size = bytes.size();
  for (std::size_t i = 0; i < stored.record.Codes.size(); ++i) stored.record.Codes[i] = get_int(padded, 4 * i);
  stored.record.CodeCount = get_int(padded, kCountOffset);
  stored.record.Shift = get_int(padded, kShiftOffset);
  return stored;
}

int StoredRecord::stored_length() const {
  if (file_size < kShiftOffset) return 0;  // too short to hold the count
  if (record.CodeCount < 1 || record.CodeCount > kMaxPasswordLength) return 0;
  return record.CodeCount;
}

std::string StoredRecord::password() const {
  const int length = stored_length();
  std::string password;
  password.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    // Unsigned arithmetic: a hand-edited slot must not overflow.
    const std::uint32_t code = static_cast<std::uint32_t>(record.Codes[static_cast<std::size_t>(i)]) -
                               static_cast<std::uint32_t>(record.Shift) - static_cast<std::uint32_t>(ScrambleOffset);
    // Only the low byte is kept: with shift 10, a slot holding 65 + 10 + ScrambleOffset decodes to
    // 65, 'A'.
    password += static_cast<char>(code & 0xFF);
  }
  return password;
}

Result<std::optional<StoredRecord>> read_password_record(const std::string& path) {
  auto content = files::read_file(path, kRecordSize);
  if (!content) return content.error();
  if (!*content) return std::optional<StoredRecord>();
  return std::optional<StoredRecord>(parse_record(**content));
}

Status write_password_record(const std::string& path, std::string_view password) {
  std::random_device entropy;
  // A new generator is seeded from random_device on each write; the shift only varies the stored
  // bytes.
  std::mt19937 generator(entropy());
  std::uniform_int_distribution<std::int32_t> shift(0, 99);
  return write_password_record(path, password, shift(generator));
}

Status write_password_record(const std::string& path, std::string_view password, std::int32_t shift) {
  if (!is_valid_password(password)) {
    return Error{"パスワードは「*」以外の半角英数字・記号で 1 文字から 100 文字までです"};
  }
  if (Status prepared = prepare_folder_of(path); !prepared) return prepared;
  // Mode 0600 with kExactly: read and write for the owner, nothing for anyone else.
  return files::replace_user_file(path, to_bytes(scramble(password, shift)), 0600, files::Permissions::kExactly);
}

}  // namespace mirupon::store
