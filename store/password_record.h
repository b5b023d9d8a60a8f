// The scrambled password records record1.dat (exit password) and
// record2.dat (secret-message password): 408 bytes of signed 32-bit
// little-endian integers. Each character code is stored as
// code + Shift + ScrambleOffset, with a Shift drawn anew at every write, so
// the file never shows the password as text. This hides the password from a
// casual look at the file; it is no encryption.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirupon::store {

inline constexpr std::int32_t ScrambleOffset = 4711;
inline constexpr std::size_t kRecordSize = 408;
inline constexpr int kMaxPasswordLength = 100;

struct PasswordRecord {
  std::array<std::int32_t, kMaxPasswordLength> Codes{};
  std::int32_t CodeCount = 0;
  std::int32_t Shift = 0;
};

// 1 to 100 characters, each from '!' to '~' but '*', which masks a stored
// password in the dialogs.
bool is_valid_password(std::string_view password);

PasswordRecord scramble(std::string_view password, std::int32_t shift);
std::string to_bytes(const PasswordRecord& record);

// A record read from the start of a file; bytes past its end read as 0.
struct StoredRecord {
  PasswordRecord record;
  std::size_t file_size = 0;

  // The password's length when the record holds one: a count of 1 to 100 in
  // a file long enough to hold the count; otherwise 0. A count above 100
  // cannot come from a write and would reach past the 100 slots, so such a
  // record holds no password.
  int stored_length() const;

  // The decoded password (low 8 bits of each slot less the shift and the
  // offset), or "" when the record holds none.
  std::string password() const;
};

StoredRecord parse_record(std::string_view bytes);

// std::nullopt when the file does not exist; an error when it exists but
// cannot be read.
Result<std::optional<StoredRecord>> read_password_record(const std::string& path);

// Writes the record for the password, readable by its owner alone, with a
// shift drawn at random; or with the given shift (tests).
Status write_password_record(const std::string& path, std::string_view password);
Status write_password_record(const std::string& path, std::string_view password, std::int32_t shift);

}  // namespace mirupon::store
