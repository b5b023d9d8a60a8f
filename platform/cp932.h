// Code page 932 (Windows Shift-JIS) at the file boundary. Everything inside
// the program is UTF-8; files and the speech library speak code page 932.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mirupon::cp932 {

// UTF-8 to code page 932. Text that code page 932 cannot hold is refused,
// never silently changed; the error names the first character it cannot hold.
Result<std::string> from_utf8(std::string_view utf8);

// Code page 932 to UTF-8. Bytes that are not valid code page 932 are refused;
// the error gives their byte offset.
Result<std::string> to_utf8(std::string_view bytes);

// Like to_utf8, but every undecodable byte becomes U+FFFD: for showing text
// that must be shown whatever it holds (diagnostics, never files).
std::string to_utf8_lossy(std::string_view bytes);

// True for the first byte of a two-byte character.
constexpr bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The length in bytes (1 or 2) of the character that starts at text[at];
// a lead byte at the very end counts as one byte.
inline std::size_t char_length(std::string_view text, std::size_t at) {
  return is_lead_byte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

}  // namespace mirupon::cp932
