/*
 * Wraps a ProfileFile loaded from Settei.ini with typed reads and disk-backed writes. Reads go
 * through the key table and parse_integer, falling back to a default on any absent or unparsable
 * value. Every write goes through commit, which rereads the file from disk and applies one edit to
 * that fresh copy. It refuses a result over kMaxSettingsFileBytes, replaces the file, and only
 * then adopts the fresh copy. A failed write therefore leaves the loaded content unchanged.
 */
#include "store/settings_file.h"

#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/cp932.h"
#include "platform/files.h"
#include "store/data_files.h"

namespace mirupon::store {
// Hex text is read as an unsigned 32-bit number and reinterpreted, so 0xFFFFFFFF gives -1. Plain
// "0x" is too short for this branch and is refused by the decimal path.
std::optional<int> parse_integer(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data() + 2, end, value, 16);
    if (error != std::errc() || stop != end) return std::nullopt;
    return static_cast<int>(static_cast<std::int32_t>(value));
  }
  // One leading '+' is allowed and dropped, but "++5" and "+-5" are refused. from_chars itself
  // accepts a leading '-' but no '+'.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return std::nullopt;
  }
  int value = 0;
  const char* end = text.data() + text.size();
  // A trailing byte, empty text or a value outside int makes the whole value unparsable, for
  // example "12a" or "3000000000".
  auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

Result<SettingsFile> SettingsFile::open(std::string path) {
  auto content = files::read_whole_file(path, kMaxSettingsFileBytes);
  if (!content) return content.error();
  // A missing file yields no content and so an empty profile.
  ProfileFile profile(content->value_or(std::string()));
  return SettingsFile(std::move(path), std::move(profile));
}

int SettingsFile::read_int(std::string_view section, std::string_view key, int fallback) const {
  const auto value = profile_.value(section, key);
  if (!value) return fallback;
  // An unparsable value falls back just like an absent one.
  return parse_integer(*value).value_or(fallback);
}

bool SettingsFile::has_value(std::string_view section, std::string_view key) const {
  return profile_.value(section, key).has_value();
}

std::optional<std::string> SettingsFile::read_text_lossy(std::string_view section, std::string_view key) const {
  const auto value = profile_.value(section, key);
  if (!value) return std::nullopt;
  return cp932::to_utf8_lossy(*value);
}

std::optional<std::string> SettingsFile::read_text(std::string_view section, std::string_view key) const {
  const auto value = profile_.value(section, key);
  if (!value) return std::nullopt;
  auto text = cp932::to_utf8(*value);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

bool SettingsFile::read_bool(Key key) const { return read_int(key) != 0; }

int SettingsFile::read_int(Key key) const {
  const KeyRow& r = row(key);
  // Absent or unparsable values take the table's number default.
  return read_int(r.section, r.name, default_number(key));
}

int SettingsFile::read_int(Key key, int fallback) const {
  const KeyRow& r = row(key);
  return read_int(r.section, r.name, fallback);
}

std::string SettingsFile::read_string(Key key) const {
  const KeyRow& r = row(key);
  // A value that is not valid code page 932 is treated as absent and gives the table's text
  // default.
  return read_text(r.section, r.name).value_or(std::string(r.text_default));
}

template <class Edit>
Status SettingsFile::commit(Edit edit) {
  // Every writer makes the data folder first, with every missing parent.
  if (Status prepared = prepare_folder_of(path_); !prepared) return prepared;
  // Like the profile functions, start from what is on disk now.
  auto content = files::read_whole_file(path_, kMaxSettingsFileBytes);
  // A failed read is reported as a failure to write, with the read error appended.
  if (!content) return Error{files::cannot_write(path_).message + " (" + content.error().message + ")"};
  ProfileFile fresh(content->value_or(std::string()));
  // If the edit fails, nothing is written and profile_ keeps its old content.
  if (Status edited = edit(fresh); !edited) return edited;
  // A file the reader would refuse must never reach the disk: the saver and
  // the dialogs could read no setting after it.
  const std::string bytes = fresh.bytes();
  if (bytes.size() > kMaxSettingsFileBytes) {
    return Error{files::cannot_write(path_).message + " (" + std::to_string(kMaxSettingsFileBytes) +
                 " バイトを超えます)"};
  }
  if (Status written = files::replace_user_file(path_, bytes); !written) return written;
  // Adopted only after the replacement succeeded, so later reads see what is on disk.
  profile_ = std::move(fresh);
  return {};
}

Status SettingsFile::write_raw(std::string_view section, std::string_view key, std::string_view value_cp932) {
  return commit([&](ProfileFile& profile) { return profile.set(section, key, value_cp932); });
}

Status SettingsFile::remove(std::string_view section, std::string_view key) {
  return commit([&](ProfileFile& profile) {
    // A missing key is not an error, and the file is rewritten all the same.
    profile.remove(section, key);
    return Status();
  });
}

Status SettingsFile::write_bool(Key key, bool value) { return write_int(key, value ? 1 : 0); }

Status SettingsFile::write_int(Key key, int value) {
  const KeyRow& r = row(key);
  // Written as decimal text, which parse_integer reads back.
  return write_raw(r.section, r.name, std::to_string(value));
}

Status SettingsFile::write_string(Key key, std::string_view utf8) {
  auto value = cp932::from_utf8(utf8);
  if (!value) return value.error();
  const KeyRow& r = row(key);
  return write_raw(r.section, r.name, *value);
}

Status SettingsFile::write_list(ListSection list, const std::vector<std::string>& entries_utf8) {
  // Convert everything first, so that text the file cannot hold stops the
  // write before any key has changed.
  std::vector<std::string> entries;
  entries.reserve(entries_utf8.size());
  for (const std::string& entry : entries_utf8) {
    auto value = cp932::from_utf8(entry);
    if (!value) return value.error();
    entries.push_back(std::move(value).value());
  }

  const int count = static_cast<int>(entries.size());
  return commit([&](ProfileFile& profile) -> Status {
    // Which keys are stale is judged on the file as it is now.
    if (profile.has_key(list.section, std::to_string(count))) {
      // The keys past the new end are those of a longer list stored before;
      // the section's key count (the count key among them) bounds them.
      const int stored = static_cast<int>(profile.key_names(list.section).size());
      for (int n = count; n <= stored - 2; ++n) profile.remove(list.section, std::to_string(n));
    }
    // New keys go after the section's last line, so a new section gets the count key first and
    // then the entries in order.
    if (Status set = profile.set(list.section, list.count_key, std::to_string(count)); !set) return set;
    for (int n = 0; n < count; ++n) {
      if (Status set = profile.set(list.section, std::to_string(n), entries[static_cast<std::size_t>(n)]); !set) {
        return set;
      }
    }
    return {};
  });
}

}  // namespace mirupon::store
