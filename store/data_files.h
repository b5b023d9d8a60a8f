// The small files of the data folder: the font style byte (Data.dat), the
// speech texts (Speak1.txt to Speak10.txt, N_Speak.txt) and the one-time move
// of the old single speech text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace mirupon::store {

// The path of a file in a folder that ends with a delimiter.
std::string in_folder(std::string_view folder, std::string_view name);

// "Speak" + n + ".txt" for speech text n (1 to 10).
std::string speech_file_name(int n);

// The message font's style as Data.dat stores it: bit 0 bold, bit 1 italic,
// bit 2 underline, bit 3 strike-out.
struct FontStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;

  static FontStyle from_byte(std::uint8_t bits);
  std::uint8_t to_byte() const;
  friend bool operator==(const FontStyle&, const FontStyle&) = default;
};

// Only the first byte counts; an empty file is the plain style. A missing
// file gives std::nullopt; one that cannot be read, an error.
Result<std::optional<FontStyle>> read_font_style(const std::string& path);
Status write_font_style(const std::string& path, FontStyle style);

// The synthesizer takes at most 64 KiB of text; a speech file is allowed
// that much again for its line ends and more, and a larger one is refused
// as unreadable rather than read in part.
inline constexpr std::size_t kMaxSpeechFileBytes = 256u << 10;

// A speech text file read as one text: its lines joined with nothing between
// them, every carriage return gone. The text stays in code page 932, exactly
// as the file holds it, for the synthesizer. std::nullopt when missing.
Result<std::optional<std::string>> read_speech_text(const std::string& path);

// A text file's lines in UTF-8 (for an editor). Text that is not valid code
// page 932 is an error. std::nullopt when missing.
Result<std::optional<std::vector<std::string>>> read_text_lines(const std::string& path);

// Writes lines in code page 932, every line ending with CR LF. Text that code
// page 932 cannot hold is refused before anything is written.
Status write_text_lines(const std::string& path, const std::vector<std::string>& lines_utf8);

// Moves a leftover "Speak.txt" to "Speak1.txt", never replacing one; a move
// that cannot be made leaves both files as they are.
void move_old_speech_text(std::string_view data_folder);

// Creates the data folder with every missing parent before a write; the
// error names the file that was to be written.
Status prepare_data_folder(std::string_view data_folder, const std::string& file_path);

// The same for the folder that holds `file_path`: every writer of a data
// file calls it, so that a first write works before the folder exists.
Status prepare_folder_of(const std::string& file_path);

}  // namespace mirupon::store
