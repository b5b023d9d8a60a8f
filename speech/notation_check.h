// Checking notation as a person writes it in an editor: the text Play would
// receive, where and why the parser refuses it, and the pitch each mora gets.
// Everything comes from the one parser the synthesizer uses, so what is shown
// here is exactly what Play accepts or refuses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "speech/notation.h"

namespace mirupon::speech {

// The editor's lines (UTF-8) joined as Play receives them: nothing between
// the lines, every carriage return removed, in code page 932. Text that code
// page 932 cannot hold is an error, and so is a NUL, at which Play's C
// string would end.
Result<std::string> joined_notation(const std::vector<std::string>& lines_utf8);

// A place in the editor, both counted from 0. A line ends at every line
// break, and column counts characters (Unicode code points: a combining mark
// or a half-width sound mark is a character of its own).
struct TextPlace {
  int line = 0;
  int column = 0;
};

struct NotationFault {
  std::optional<TextPlace> place;     // none for an empty or overlong text
  std::string character;              // UTF-8, the character at the place
  std::string reason;                 // Japanese, UTF-8
  std::optional<NotationError> code;  // none when code page 932 cannot hold the character

  // "3 行目 5 文字目「漢」: 漢字は使えません (かなで書いてください)"
  std::string message() const;
};

// One mora as it will sound: high or low, within its accent phrase.
struct PitchMora {
  std::string spelling;  // UTF-8, as written: "きょ", "ー", "ヴァ"
  TextPlace place;       // where the spelling starts
  bool high = false;
  bool nucleus = false;   // the pitch falls after this mora, within its phrase
  bool devoiced = false;  // whispered: its vowel carries no pitch
};

struct PitchPhrase {
  std::vector<PitchMora> moras;
  bool question = false;  // the voice rises at its end
};

struct PitchGroup {
  std::vector<PitchPhrase> phrases;
  Pause pause_after = Pause::kSentenceEnd;
};

struct NotationCheck {
  std::optional<NotationFault> fault;
  std::vector<PitchGroup> groups;  // empty when there is a fault
};

NotationCheck check_notation(const std::vector<std::string>& lines_utf8);

// The pitch written as letters: H or L per mora (lower case when devoiced),
// ' after a nucleus, / between accent phrases, and after each breath group
// its mark: ",", "、", "。" or "？" for a question.
std::string pitch_letters(const std::vector<PitchGroup>& groups);

}  // namespace mirupon::speech
