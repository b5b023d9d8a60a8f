// Everyday notices rewritten into text that Open JTalk reads as a Japanese
// speaker reads it aloud: clock times, dates, ranges, phone numbers, signs,
// prices, temperatures and floors in the forms its dictionary and numeral
// rules read right; spaces between Japanese words dropped; decorative symbols
// and invisible characters taken out. Text without numbers or symbols passes
// through unchanged, so that Open JTalk's own reading stays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirupon::speech {

struct ReadingText {
  std::string text;  // UTF-8, for open_jtalk
  // For each code point of text, the index of the code point of the line as
  // typed that it stands for (where a rule wrote new words, the start of
  // what they replace).
  std::vector<std::size_t> origin;
};

// One line of valid UTF-8.
ReadingText text_for_reading(std::string_view line);

// The code points of a line of valid UTF-8, and back.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

}  // namespace mirupon::speech
