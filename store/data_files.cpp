/*
 * Reads and writes the data folder's small files: a one-byte font style, speech texts kept in code
 * page 932 or turned into UTF-8 lines for editing, and the move of an old speech file. Readers
 * give std::nullopt inside the result for a missing file and an error for one that cannot be read.
 * Writers check their input first, then call prepare_folder_of so the folder exists, then replace
 * the file whole.
 */
#include "store/data_files.h"

#include <algorithm>

#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "store/settings_keys.h"

namespace mirupon::store {

std::string in_folder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A delimiter is added only when missing, so "a/" and "a" both give "a/name"; an empty folder
  // gives the bare name.
  if (!path.empty() && path.back() != folders::kDelimiter) path += folders::kDelimiter;
  path += name;
  return path;
}

std::string speech_file_name(int n) { return "Speak" + std::to_string(n) + ".txt"; }

FontStyle FontStyle::from_byte(std::uint8_t bits) {
  return FontStyle{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
}

std::uint8_t FontStyle::to_byte() const {
  return static_cast<std::uint8_t>((bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0) | (strike_out ? 8 : 0));
}

Result<std::optional<FontStyle>> read_font_style(const std::string& path) {
  auto content = files::read_file(path, 1);
  if (!content) return content.error();
  // The outer result carries a read error; an empty inner optional is a missing file.
  if (!*content) return std::optional<FontStyle>();
  const std::string& bytes = **content;
  return std::optional<FontStyle>(FontStyle::from_byte(bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0])));
}

Status write_font_style(const std::string& path, FontStyle style) {
  if (Status prepared = prepare_folder_of(path); !prepared) return prepared;
  const char byte = static_cast<char>(style.to_byte());
  return files::replace_user_file(path, std::string_view(&byte, 1));
}

Result<std::optional<std::string>> read_speech_text(const std::string& path) {
  auto content = files::read_whole_file(path, kMaxSpeechFileBytes);
  if (!content) return content.error();
  if (!*content) return std::optional<std::string>();
  // No trail byte of code page 932 is a CR or an LF, so dropping those bytes
  // joins the lines without touching any character.
  std::string text = std::move(**content);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return std::optional<std::string>(std::move(text));
}

Result<std::optional<std::vector<std::string>>> read_text_lines(const std::string& path) {
  auto content = files::read_whole_file(path, kMaxSpeechFileBytes);
  if (!content) return content.error();
  if (!*content) return std::optional<std::vector<std::string>>();
  auto text = cp932::to_utf8(**content);
  if (!text) return Error{path + ": " + text.error().message};
  std::vector<std::string> lines;
  std::string_view rest = *text;
  // Splits on CR LF, a lone CR or a lone LF; a final line end adds no empty line, so "a\r\nb\r\n"
  // gives two lines, while "a\r\n\r\n" gives "a" and "".
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\r\n");
    lines.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    // A CR directly followed by LF is one line end; a CR anywhere else ends a line on its own.
    const std::size_t next = (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n') ? end + 2 : end + 1;
    rest.remove_prefix(next);
  }
  return std::optional<std::vector<std::string>>(std::move(lines));
}

Status write_text_lines(const std::string& path, const std::vector<std::string>& lines_utf8) {
  std::string content;
  for (const std::string& line : lines_utf8) {
    // A line holding a line break would come back as two lines when read, so it is refused.
    if (line.find_first_of("\r\n") != std::string::npos) return Error{"一行の中に改行は書き込めません"};
    auto bytes = cp932::from_utf8(line);
    if (!bytes) return bytes.error();
    content += *bytes;
    content += "\r\n";
  }
  // Every line is converted before the folder is made or anything is written, so refused text
  // leaves the disk untouched.
  if (Status prepared = prepare_folder_of(path); !prepared) return prepared;
  return files::replace_user_file(path, content);
}

void move_old_speech_text(std::string_view data_folder) {
  const std::string old_path = in_folder(data_folder, kOldSpeechFileName);
  if (!files::file_exists(old_path)) return;
  (void)files::move_without_replace(old_path, in_folder(data_folder, speech_file_name(1)));
}

Status prepare_data_folder(std::string_view data_folder, const std::string& file_path) {
  const std::string folder = folders::without_trailing_delimiter(data_folder);
  // An existing folder needs nothing; a failed creation reports the file that was to be written,
  // with the cause in brackets.
  if (files::folder_exists(folder)) return {};
  if (Status created = files::create_folders(folder); !created) {
    return Error{files::cannot_write(file_path).message + " (" + created.error().message + ")"};
  }
  return {};
}

Status prepare_folder_of(const std::string& file_path) {
  const std::size_t slash = file_path.find_last_of(folders::kDelimiter);
  // A bare name is in the working folder, which is there.
  if (slash == std::string::npos || slash == 0) return {};
  // The folder part stops before the last delimiter, so "/data/x/Data.dat" prepares "/data/x".
  return prepare_data_folder(std::string_view(file_path).substr(0, slash), file_path);
}

}  // namespace mirupon::store
