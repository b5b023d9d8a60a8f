// Whole-file operations on local paths (UTF-8 on Linux).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirupon::files {

bool file_exists(const std::string& path);    // a regular file (or a link to one)
bool folder_exists(const std::string& path);  // a folder (or a link to one)

// Creates the folder and every missing parent. An existing folder is success.
Status create_folders(const std::string& path);

// Gives a file a new name without ever replacing a file of that name.
Status move_without_replace(const std::string& from, const std::string& to);

// Reads at most max_bytes from the start of the file; std::nullopt when no
// regular file is there (nothing, a folder, a pipe, a device), an error when
// the file exists but cannot be read.
Result<std::optional<std::string>> read_file(const std::string& path, std::size_t max_bytes = std::size_t(-1));

// Reads the whole file when it holds at most max_bytes; a larger file is an
// error naming it, so that a file that can only be used whole is never taken
// by its head (and written back short).
Result<std::optional<std::string>> read_whole_file(const std::string& path, std::size_t max_bytes);

// Replaces the whole content of the file, or creates it, so that a reader
// sees either the old or the new content and never a part: the bytes go to
// a temporary file in the same folder, reach the disk, and are renamed over
// the old name. Permissions: those of the file replaced, else `mode`; or
// `mode` always, for files that must stay private.
// Temporary files of this name left behind by a writer that was killed are
// removed on the way (only our own pattern, only when stale).
enum class Permissions { kKeepExisting, kExactly };
Status replace_file(const std::string& path, std::string_view content, mode_t mode = 0644,
                    Permissions permissions = Permissions::kKeepExisting);

// Files the user keeps and may have arranged by hand (the settings, the
// speech texts, the password records), replaced as replace_file does with two
// differences: a symbolic link is written through to the file it points to
// (which is replaced atomically in its own folder), so the link stays; and a
// file the user has made read-only is refused instead of being replaced.
Status replace_user_file(const std::string& path, std::string_view content, mode_t mode = 0644,
                         Permissions permissions = Permissions::kKeepExisting);

// The error a failed write reports to the user: "<path> に書き込めません".
Error cannot_write(const std::string& path);

// Why a system call failed (an errno value), in Japanese, for messages that
// a person reads.
std::string reason_of(int code);

}  // namespace mirupon::files
