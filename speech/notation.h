// The phonetic notation: kana spelled as pronounced, with accent, phrase,
// pause and devoicing marks, in code page 932. Parsing checks the whole text
// and turns it into the structure the label builder walks.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mirupon::speech {

// One mora: an optional consonant and its nucleus (a vowel, a devoiced
// vowel in upper case, N for ん or cl for っ). Both name phonemes of the voice.
struct Mora {
  std::string_view consonant;  // empty when the mora is a bare nucleus
  std::string_view nucleus;
  // Where the mora is written in the text, in bytes: one or two kana, or ー.
  std::size_t at = 0;
  std::size_t length = 0;
};

struct AccentPhrase {
  std::vector<Mora> moras;
  int accent = 0;  // the mora that carries the nucleus, 1-based; 0: flat
  bool question = false;
};

// How long the pause after a breath group is: a half-width comma is shorter
// than 、, and a sentence end longer.
enum class Pause { kShortPause, kNormal, kSentenceEnd };

struct BreathGroup {
  std::vector<AccentPhrase> phrases;
  Pause pause_after = Pause::kSentenceEnd;
};

struct Utterance {
  std::vector<BreathGroup> groups;
};

// Error codes returned by AquesTalkDa_Play. Keep in step with the header and
// with the notation document.
enum class NotationError : int {
  kNoInstance = 100,    // the handle is not a live instance
  kNothingToSay = 101,  // empty, or only spaces and marks
  kInvalidBytes = 102,  // not valid code page 932
  kKanji = 103,
  kLatinOrDigit = 104,       // Latin letters and digits, either width
  kUnknownSymbol = 105,      // any other character the notation has no use for
  kStrayAccent = 106,        // ' that follows no mora
  kNothingToLengthen = 107,  // ー at the start or right after a pause
  kStrayDevoicing = 108,     // _ not followed by a kana
  kTooLong = 109,            // longer than kMaxTextBytes
};

struct ParseError {
  NotationError code;
  std::size_t position;  // byte offset into the code page 932 text
};

// Texts longer than this are refused: it bounds the memory a single Play
// can take, and is far beyond any message a screen saver speaks.
inline constexpr std::size_t kMaxTextBytes = 65536;

struct ParseResult {
  Utterance utterance;
  std::optional<ParseError> error;
};

ParseResult parse_notation(std::string_view cp932);

// A short Japanese description of the error, in UTF-8.
const char* describe(NotationError code);

}  // namespace mirupon::speech
