// Settei.ini on disk. Reads come from the content loaded when the file was
// opened; every write goes to the disk at once, as the system's profile
// functions do: the file is read again, the one change is made, and the whole
// file is replaced atomically, so a handler that stops half way leaves the
// keys it has written and never half a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/profile_file.h"
#include "store/settings_keys.h"

namespace mirupon::store {

// An integer as the settings file holds it: decimal with an optional sign,
// or hexadecimal after 0x or 0X, within 32 bits.
std::optional<int> parse_integer(std::string_view text);

// Room for every key and ten thousand list entries of a hundred bytes; a
// larger file is refused whole rather than read in part, so that a write can
// never cut it short. Held in memory, a file of this size made only of line
// ends takes some 150 MB.
inline constexpr std::size_t kMaxSettingsFileBytes = 1u << 20;

class SettingsFile {
 public:
  // A missing file opens as an empty one; one that cannot be read is an error.
  static Result<SettingsFile> open(std::string path);

  const std::string& path() const { return path_; }
  const ProfileFile& profile() const { return profile_; }

  // Typed reads through the key table; absent or unreadable values give the
  // key's default.
  bool read_bool(Key key) const;
  int read_int(Key key) const;
  std::string read_string(Key key) const;  // UTF-8
  // A key whose default the reader supplies (the dialogs' window sizes).
  int read_int(Key key, int fallback) const;

  // Reads outside the table (numbered lists).
  int read_int(std::string_view section, std::string_view key, int fallback) const;
  // UTF-8; std::nullopt when absent or not valid code page 932.
  std::optional<std::string> read_text(std::string_view section, std::string_view key) const;
  // UTF-8 whatever the bytes: those that are not code page 932 show as U+FFFD.
  std::optional<std::string> read_text_lossy(std::string_view section, std::string_view key) const;
  bool has_value(std::string_view section, std::string_view key) const;

  Status write_bool(Key key, bool value);
  Status write_int(Key key, int value);
  Status write_string(Key key, std::string_view utf8);

  // Stores a numbered list in one replacement of the file: the keys left
  // over from a longer list are deleted, the count key and the entries in
  // order are written.
  Status write_list(ListSection list, const std::vector<std::string>& entries_utf8);

 private:
  explicit SettingsFile(std::string path, ProfileFile profile) : path_(std::move(path)), profile_(std::move(profile)) {}

  Status write_raw(std::string_view section, std::string_view key, std::string_view value_cp932);
  Status remove(std::string_view section, std::string_view key);
  template <class Edit>
  Status commit(Edit edit);

  std::string path_;
  ProfileFile profile_;
};

}  // namespace mirupon::store
