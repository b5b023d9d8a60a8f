#include "speech/notation_check.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/cp932.h"

namespace mirupon::speech {
namespace {

std::string without_carriage_returns(std::string_view line) {
  std::string out(line);
  std::erase(out, '\r');
  return out;
}

std::size_t utf8_length_at(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - at);
}

// The editor's lines in code page 932, with where each begins in the joined
// text, so that a byte offset of the parser leads back to a line and column.
struct JoinedLines {
  std::string text;
  std::vector<std::size_t> starts;

  TextPlace place_of(std::size_t offset) const {
    const auto after = std::upper_bound(starts.begin(), starts.end(), offset);
    const std::size_t line = after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin()) - 1;
    TextPlace place;
    place.line = static_cast<int>(line);
    // Each code page 932 character is one character of the editor.
    for (std::size_t at = starts[line]; at < offset && at < text.size(); at += cp932::char_length(text, at)) {
      ++place.column;
    }
    return place;
  }

  // Places of offsets that only grow, as the moras come: one walk over the
  // text in all, however long it is.
  class Walker {
   public:
    explicit Walker(const JoinedLines& lines) : lines_(lines) {}
    TextPlace place_of(std::size_t offset) {
      if (offset < at_) return lines_.place_of(offset);
      while (line_ + 1 < lines_.starts.size() && lines_.starts[line_ + 1] <= offset) {
        ++line_;
        at_ = lines_.starts[line_];
        column_ = 0;
      }
      for (; at_ < offset && at_ < lines_.text.size(); at_ += cp932::char_length(lines_.text, at_)) ++column_;
      return TextPlace{static_cast<int>(line_), column_};
    }

   private:
    const JoinedLines& lines_;
    std::size_t at_ = 0;
    std::size_t line_ = 0;
    int column_ = 0;
  };

  std::string character_at(std::size_t offset) const {
    if (offset >= text.size()) return {};
    return cp932::to_utf8_lossy(std::string_view(text).substr(offset, cp932::char_length(text, offset)));
  }
};

// Joins the lines, or finds the first character code page 932 cannot hold.
struct Joining {
  JoinedLines joined;
  std::optional<NotationFault> fault;
};

Joining join(const std::vector<std::string>& lines_utf8) {
  Joining result;
  for (std::size_t line = 0; line < lines_utf8.size(); ++line) {
    const std::string utf8 = without_carriage_returns(lines_utf8[line]);
    result.joined.starts.push_back(result.joined.text.size());
    auto bytes = cp932::from_utf8(utf8);
    if (bytes) {
      result.joined.text += *bytes;
      continue;
    }
    // Character by character, to say which one it is.
    NotationFault fault;
    fault.reason = "シフトJISにない文字は使えません";
    int column = 0;
    for (std::size_t at = 0; at < utf8.size(); ++column) {
      const std::size_t length = utf8_length_at(utf8, at);
      const std::string_view character = std::string_view(utf8).substr(at, length);
      if (!cp932::from_utf8(character)) {
        fault.place = TextPlace{static_cast<int>(line), column};
        fault.character = std::string(character);
        // Shift-JIS has the v sound only as katakana.
        if (character == "ゔ") fault.reason = "シフトJISにない文字です (カタカナの「ヴ」で書いてください)";
        break;
      }
      at += length;
    }
    result.fault = fault;
    return result;
  }
  if (result.joined.starts.empty()) result.joined.starts.push_back(0);
  return result;
}

std::string_view group_mark(const PitchGroup& group) {
  if (!group.phrases.empty() && group.phrases.back().question) return "？";
  switch (group.pause_after) {
    case Pause::kShortPause: return ",";
    case Pause::kNormal: return "、";
    case Pause::kSentenceEnd: return "。";
  }
  return "。";
}

bool is_devoiced(std::string_view nucleus) {
  return nucleus == "A" || nucleus == "I" || nucleus == "U" || nucleus == "E" || nucleus == "O";
}

// Tokyo accent, the pattern the voice was trained on: the first mora is low
// and the second high, unless the nucleus is on the first; after the nucleus
// the pitch is low to the end of the phrase. A phrase without a nucleus, or
// with it on its last mora, stays high once it has risen.
bool mora_is_high(int index, int accent) {
  if (accent == 1) return index == 0;
  if (index == 0) return false;
  return accent == 0 || index < accent;
}

}  // namespace

Result<std::string> joined_notation(const std::vector<std::string>& lines_utf8) {
  Joining joining = join(lines_utf8);
  if (joining.fault) return Error{joining.fault->message()};
  // Play takes a C string, which ends at a NUL: it would speak only what
  // comes before one while the check refuses the whole text. Both refuse it.
  if (const std::size_t nul = joining.joined.text.find('\0'); nul != std::string::npos) {
    NotationFault fault;
    fault.place = joining.joined.place_of(nul);
    fault.character = std::string(1, '\0');
    fault.reason = "NUL 文字は使えません";
    return Error{fault.message()};
  }
  return std::move(joining.joined.text);
}

std::string NotationFault::message() const {
  std::string out;
  if (place) {
    out = std::to_string(place->line + 1) + " 行目 " + std::to_string(place->column + 1) + " 文字目";
    if (character.size() == 1 && (static_cast<unsigned char>(character[0]) < 0x20 || character[0] == 0x7F)) {
      // A control character shows as nothing; name it instead.
      static const char* const kHex = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(character[0]);
      out += std::string("「U+00") + kHex[byte >> 4] + kHex[byte & 0xF] + "」";
    } else if (!character.empty()) {
      out += "「" + character + "」";
    }
    out += ": ";
  }
  return out + reason;
}

NotationCheck check_notation(const std::vector<std::string>& lines_utf8) {
  NotationCheck check;
  Joining joining = join(lines_utf8);
  if (joining.fault) {
    check.fault = std::move(joining.fault);
    return check;
  }
  const JoinedLines& joined = joining.joined;
  const ParseResult parsed = parse_notation(joined.text);
  if (parsed.error) {
    NotationFault fault;
    fault.code = parsed.error->code;
    fault.reason = describe(parsed.error->code);
    if (parsed.error->code != NotationError::kNothingToSay && parsed.error->code != NotationError::kTooLong) {
      fault.place = joined.place_of(parsed.error->position);
      fault.character = joined.character_at(parsed.error->position);
    }
    check.fault = std::move(fault);
    return check;
  }
  JoinedLines::Walker walker(joined);
  for (const BreathGroup& group : parsed.utterance.groups) {
    PitchGroup pitch_group;
    pitch_group.pause_after = group.pause_after;
    for (const AccentPhrase& phrase : group.phrases) {
      PitchPhrase pitch_phrase;
      pitch_phrase.question = phrase.question;
      for (std::size_t i = 0; i < phrase.moras.size(); ++i) {
        const Mora& mora = phrase.moras[i];
        PitchMora pitch;
        pitch.spelling = cp932::to_utf8_lossy(std::string_view(joined.text).substr(mora.at, mora.length));
        pitch.place = walker.place_of(mora.at);
        pitch.high = mora_is_high(static_cast<int>(i), phrase.accent);
        // A nucleus on the phrase's last mora has nothing after it to fall
        // to: the voice, like Open JTalk's, makes such a phrase sound flat at
        // its end, and the next phrase starts afresh.
        pitch.nucleus = static_cast<int>(i) + 1 == phrase.accent && i + 1 < phrase.moras.size();
        pitch.devoiced = is_devoiced(mora.nucleus);
        pitch_phrase.moras.push_back(std::move(pitch));
      }
      pitch_group.phrases.push_back(std::move(pitch_phrase));
    }
    check.groups.push_back(std::move(pitch_group));
  }
  return check;
}

std::string pitch_letters(const std::vector<PitchGroup>& groups) {
  std::string out;
  for (const PitchGroup& group : groups) {
    for (std::size_t p = 0; p < group.phrases.size(); ++p) {
      if (p > 0) out += '/';
      for (const PitchMora& mora : group.phrases[p].moras) {
        out += mora.high ? (mora.devoiced ? 'h' : 'H') : (mora.devoiced ? 'l' : 'L');
        if (mora.nucleus) out += '\'';
      }
    }
    out += group_mark(group);
  }
  return out;
}

}  // namespace mirupon::speech
