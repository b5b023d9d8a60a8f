/*
 * Parses phonetic notation in code page 932 into an Utterance of breath groups, accent phrases and
 * moras, and gives a Japanese description for each error code. classify reads one character of one
 * or two bytes into a Token. Parser::run walks those tokens: kana are looked up, as pairs first,
 * in a table built once on first use, and marks close phrases and groups. Parsing stops at the
 * first error. Moras keep byte offsets into the text, and their phoneme names are views of string
 * literals, so a result stays valid after the input text is gone.
 */
#include "speech/notation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "platform/cp932.h"

namespace mirupon::speech {
namespace {

// Hiragana from ぁ (U+3041) to ゔ (U+3094), as offsets from U+3040, so that a
// kana fits a byte and a pair of kana a 16-bit key.
constexpr char32_t kHiraganaBase = 0x3040;
// Keys run to 0x54, so there are 85 slots per kana. For example きょ is offsets 0x0D and 0x47, which
// gives key 13 × 85 + 71 = 1176.
constexpr char32_t kHiraganaLast = 0x3094;

struct KanaEntry {
  const char* kana;  // UTF-8, one or two hiragana
  // These are views of string literals, so the Mora they are copied into can hold them for the
  // life of the program.
  std::string_view consonant;
  std::string_view nucleus;
};

// The moras the voice can say. A pair is tried before its first kana alone;
// a small kana with no pair entry before it is read as its plain sound.
// clang-format off
constexpr KanaEntry kKanaTable[] = {
    {"ぁ", "", "a"}, {"あ", "", "a"}, {"ぃ", "", "i"}, {"い", "", "i"}, {"ぅ", "", "u"},
    {"う", "", "u"}, {"ぇ", "", "e"}, {"え", "", "e"}, {"ぉ", "", "o"}, {"お", "", "o"},
    {"か", "k", "a"}, {"が", "g", "a"}, {"き", "k", "i"}, {"ぎ", "g", "i"}, {"く", "k", "u"},
    {"ぐ", "g", "u"}, {"け", "k", "e"}, {"げ", "g", "e"}, {"こ", "k", "o"}, {"ご", "g", "o"},
    {"さ", "s", "a"}, {"ざ", "z", "a"}, {"し", "sh", "i"}, {"じ", "j", "i"}, {"す", "s", "u"},
    {"ず", "z", "u"}, {"せ", "s", "e"}, {"ぜ", "z", "e"}, {"そ", "s", "o"}, {"ぞ", "z", "o"},
    {"た", "t", "a"}, {"だ", "d", "a"}, {"ち", "ch", "i"}, {"ぢ", "j", "i"}, {"っ", "", "cl"},
    {"つ", "ts", "u"}, {"づ", "z", "u"}, {"て", "t", "e"}, {"で", "d", "e"}, {"と", "t", "o"},
    {"ど", "d", "o"}, {"な", "n", "a"}, {"に", "n", "i"}, {"ぬ", "n", "u"}, {"ね", "n", "e"},
    {"の", "n", "o"}, {"は", "h", "a"}, {"ば", "b", "a"}, {"ぱ", "p", "a"}, {"ひ", "h", "i"},
    {"び", "b", "i"}, {"ぴ", "p", "i"}, {"ふ", "f", "u"}, {"ぶ", "b", "u"}, {"ぷ", "p", "u"},
    {"へ", "h", "e"}, {"べ", "b", "e"}, {"ぺ", "p", "e"}, {"ほ", "h", "o"}, {"ぼ", "b", "o"},
    {"ぽ", "p", "o"}, {"ま", "m", "a"}, {"み", "m", "i"}, {"む", "m", "u"}, {"め", "m", "e"},
    {"も", "m", "o"}, {"ゃ", "y", "a"}, {"や", "y", "a"}, {"ゅ", "y", "u"}, {"ゆ", "y", "u"},
    {"ょ", "y", "o"}, {"よ", "y", "o"}, {"ら", "r", "a"}, {"り", "r", "i"}, {"る", "r", "u"},
    {"れ", "r", "e"}, {"ろ", "r", "o"}, {"ゎ", "w", "a"}, {"わ", "w", "a"}, {"ゐ", "", "i"},
    {"ゑ", "", "e"}, {"を", "", "o"}, {"ん", "", "N"}, {"ゔ", "v", "u"},
    // Palatal moras.
    {"きゃ", "ky", "a"}, {"きゅ", "ky", "u"}, {"きぇ", "ky", "e"}, {"きょ", "ky", "o"},
    {"ぎゃ", "gy", "a"}, {"ぎゅ", "gy", "u"}, {"ぎぇ", "gy", "e"}, {"ぎょ", "gy", "o"},
    {"にゃ", "ny", "a"}, {"にゅ", "ny", "u"}, {"にぇ", "ny", "e"}, {"にょ", "ny", "o"},
    {"ひゃ", "hy", "a"}, {"ひゅ", "hy", "u"}, {"ひぇ", "hy", "e"}, {"ひょ", "hy", "o"},
    {"びゃ", "by", "a"}, {"びゅ", "by", "u"}, {"びぇ", "by", "e"}, {"びょ", "by", "o"},
    {"ぴゃ", "py", "a"}, {"ぴゅ", "py", "u"}, {"ぴぇ", "py", "e"}, {"ぴょ", "py", "o"},
    {"みゃ", "my", "a"}, {"みゅ", "my", "u"}, {"みぇ", "my", "e"}, {"みょ", "my", "o"},
    {"りゃ", "ry", "a"}, {"りゅ", "ry", "u"}, {"りぇ", "ry", "e"}, {"りょ", "ry", "o"},
    {"しゃ", "sh", "a"}, {"しゅ", "sh", "u"}, {"しぇ", "sh", "e"}, {"しょ", "sh", "o"},
    {"じゃ", "j", "a"}, {"じゅ", "j", "u"}, {"じぇ", "j", "e"}, {"じょ", "j", "o"},
    {"ちゃ", "ch", "a"}, {"ちゅ", "ch", "u"}, {"ちぇ", "ch", "e"}, {"ちょ", "ch", "o"},
    {"ぢゃ", "j", "a"}, {"ぢゅ", "j", "u"}, {"ぢょ", "j", "o"},
    // Loan-word moras.
    {"ふぁ", "f", "a"}, {"ふぃ", "f", "i"}, {"ふぇ", "f", "e"}, {"ふぉ", "f", "o"},
    {"ふゅ", "hy", "u"},
    {"てぃ", "t", "i"}, {"でぃ", "d", "i"}, {"とぅ", "t", "u"}, {"どぅ", "d", "u"},
    {"てゃ", "ty", "a"}, {"てゅ", "ty", "u"}, {"てぇ", "ty", "e"}, {"てょ", "ty", "o"},
    {"でゃ", "dy", "a"}, {"でゅ", "dy", "u"}, {"でぇ", "dy", "e"}, {"でょ", "dy", "o"},
    {"つぁ", "ts", "a"}, {"つぃ", "ts", "i"}, {"つぇ", "ts", "e"}, {"つぉ", "ts", "o"},
    {"すぃ", "s", "i"}, {"ずぃ", "z", "i"},
    {"うぃ", "w", "i"}, {"うぇ", "w", "e"}, {"うぉ", "w", "o"}, {"いぇ", "y", "e"},
    {"ゔぁ", "v", "a"}, {"ゔぃ", "v", "i"}, {"ゔぇ", "v", "e"}, {"ゔぉ", "v", "o"},
    {"ゔゃ", "by", "a"}, {"ゔゅ", "by", "u"}, {"ゔょ", "by", "o"},
};
// clang-format on

// Decodes one hiragana from UTF-8 (all are three bytes: E3 81/82 xx).
char32_t hiragana_at(const char* utf8) {
  // Each byte is read as unsigned so that bytes at or above 0x80 do not sign-extend into the high
  // bits.
  const auto b = [&](int i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
  // A standard three-byte UTF-8 decode: 4 bits from the lead byte and 6 from each continuation
  // byte. For example あ, E3 81 82, gives 0x3000 | 0x40 | 0x02 = U+3042.
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

class KanaTable {
 public:
  KanaTable() {
    for (const KanaEntry& entry : kKanaTable) {
      const std::string_view kana = entry.kana;
      const char32_t first = hiragana_at(kana.data()) - kHiraganaBase;
      // A second offset of 0 stands for U+3040, which is no kana, so a single-kana key can never
      // collide with a pair. ぁ is already offset 1.
      const char32_t second = kana.size() > 3 ? hiragana_at(kana.data() + 3) - kHiraganaBase : 0;
      // at and length stay 0 here; the parser fills them in for each mora it reads.
      entries_[first * kSlots + second] = Mora{entry.consonant, entry.nucleus, 0, 0};
      known_[first * kSlots + second] = true;
    }
  }

  // kana are offsets from U+3040; second is 0 for a single kana.
  const Mora* find(char32_t first, char32_t second) const {
    // Both offsets must be at most 0x54. kana_token yields only 0x01 to 0x54, from hiragana ぁ to ん
    // and katakana ァ to ヴ.
    const std::size_t key = first * kSlots + second;
    return known_[key] ? &entries_[key] : nullptr;
  }

 private:
  static constexpr std::size_t kSlots = kHiraganaLast - kHiraganaBase + 1;
  std::array<Mora, kSlots * kSlots> entries_{};
  std::array<bool, kSlots * kSlots> known_{};
};

const KanaTable& table() {
  // Built on the first call, and only once; C++ makes that initialisation thread-safe.
  static const KanaTable instance;
  return instance;
}

// What one character of the text is.
enum class Kind { kKana, kLongMark, kAccent, kPhraseBreak, kPause, kIgnored, kRefused };

struct Token {
  // The default kind is kRefused, so refused() needs to set only the reason and the length.
  Kind kind = Kind::kRefused;
  std::size_t length = 1;                                 // bytes
  char32_t kana = 0;                                      // hiragana offset, for Kind::kKana
  Pause pause = Pause::kNormal;                           // for Kind::kPause
  bool question = false;                                  // for Kind::kPause
  NotationError refusal = NotationError::kUnknownSymbol;  // for Kind::kRefused
};

// The trail-byte ranges of code page 932: 0x40 to 0x7E and 0x80 to 0xFC.
bool valid_trail_byte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

Token refused(NotationError why, std::size_t length) {
  Token token;
  token.refusal = why;
  token.length = length;
  return token;
}

Token simple(Kind kind, std::size_t length) {
  Token token;
  token.kind = kind;
  token.length = length;
  return token;
}

Token pause_token(Pause pause, bool question, std::size_t length) {
  Token token = simple(Kind::kPause, length);
  token.pause = pause;
  token.question = question;
  return token;
}

Token kana_token(char32_t code_point) {
  Token token = simple(Kind::kKana, 2);
  token.kana = code_point - kHiraganaBase;
  return token;
}

Token classify_two_byte(unsigned char lead, unsigned char trail, std::string_view bytes) {
  // Length 1, so that the error points at the lead byte and the bad trail byte is not swallowed.
  if (!valid_trail_byte(trail)) return refused(NotationError::kInvalidBytes, 1);
  if (lead == 0x81) {
    switch (trail) {
      case 0x40: return simple(Kind::kIgnored, 2);                   // full-width space
      case 0x41: return pause_token(Pause::kNormal, false, 2);       // 、
      case 0x42: return pause_token(Pause::kSentenceEnd, false, 2);  // 。
      case 0x48: return pause_token(Pause::kSentenceEnd, true, 2);   // ？
      case 0x5B: return simple(Kind::kLongMark, 2);                  // ー
      default: break;
    }
  }
  // Hiragana ぁ (0x829F) to ん (0x82F1) are contiguous, so they map straight onto U+3041 to U+3093.
  // For example 0x82A0 gives U+3042 あ.
  if (lead == 0x82 && trail >= 0x9F && trail <= 0xF1) return kana_token(0x3041 + trail - 0x9F);
  // The katakana row skips trail 0x7F, so trails above it sit one lower. For example ム is 0x8380,
  // giving 0x30A1 + 0x40 − 1 = U+30E0.
  if (lead == 0x83 && trail >= 0x40 && trail <= 0x94 && trail != 0x7F) {
    // Katakana ァ to ヴ read as the same hiragana; ヵ and ヶ are counters, not sounds.
    const char32_t katakana = 0x30A1 + trail - 0x40 - (trail > 0x7F ? 1 : 0);
    // Subtracting 0x60 moves katakana onto hiragana: U+30E0 ム becomes U+3080 む.
    return kana_token(katakana - 0x60);
  }
  // Full-width digits are 0x824F to 0x8258, capitals 0x8260 to 0x8279, and small letters 0x8281 to
  // 0x829A.
  const bool full_width_alnum = lead == 0x82 && ((trail >= 0x4F && trail <= 0x58) || (trail >= 0x60 && trail <= 0x79) ||
                                                 (trail >= 0x81 && trail <= 0x9A));
  // Even an unknown character gets the code that says what it is: the
  // converter decides whether the pair is a character at all.
  if (!cp932::to_utf8(bytes).ok()) return refused(NotationError::kInvalidBytes, 2);
  if (full_width_alnum) return refused(NotationError::kLatinOrDigit, 2);
  if ((lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA) || (lead >= 0xED && lead <= 0xEE) ||
      (lead >= 0xFA && lead <= 0xFC)) {
    return refused(NotationError::kKanji, 2);
  }
  return refused(NotationError::kUnknownSymbol, 2);
}

Token classify(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  if (cp932::is_lead_byte(c)) {
    // A lead byte that is the last byte of the text has no trail. It is refused with length 1.
    if (at + 1 >= text.size()) return refused(NotationError::kInvalidBytes, 1);
    return classify_two_byte(c, static_cast<unsigned char>(text[at + 1]), text.substr(at, 2));
  }
  switch (c) {
    case ' ':
    case '\r':
    case '\n': return simple(Kind::kIgnored, 1);
    case '\'': return simple(Kind::kAccent, 1);
    case '/': return simple(Kind::kPhraseBreak, 1);
    case ',': return pause_token(Pause::kShortPause, false, 1);
    case '?': return pause_token(Pause::kSentenceEnd, true, 1);
    default: break;
  }
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
    return refused(NotationError::kLatinOrDigit, 1);
  }
  // These single bytes have no character in code page 932. Half-width katakana, 0xA1 to 0xDF, fall
  // through to the unknown-symbol refusal.
  if (c == 0x80 || c == 0xA0 || c >= 0xFD) return refused(NotationError::kInvalidBytes, 1);
  return refused(NotationError::kUnknownSymbol, 1);  // other ASCII and half-width katakana
}

// The voice names a devoiced vowel in upper case; any other nucleus comes back unchanged.
std::string_view devoiced(std::string_view nucleus) {
  if (nucleus == "a") return "A";
  if (nucleus == "i") return "I";
  if (nucleus == "u") return "U";
  if (nucleus == "e") return "E";
  if (nucleus == "o") return "O";
  return nucleus;  // ん and っ have no vowel to devoice
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  ParseResult run() {
    ParseResult result;
    // The length is checked before any parsing. The error's position is the limit itself, not an
    // offset in the text.
    if (text_.size() > kMaxTextBytes) {
      result.error = ParseError{NotationError::kTooLong, kMaxTextBytes};
      return result;
    }
    std::size_t at = 0;
    while (at < text_.size() && !error_) {
      at += step(at);
    }
    // A _ that is the last thing in the text never meets a kana.
    if (!error_ && devoice_pending_) error_ = ParseError{NotationError::kStrayDevoicing, devoice_at_};
    if (!error_) {
      // The last group is closed as a sentence end. If the text ended with a mark, close_group
      // raises that group's pause to kSentenceEnd by max. Either way, the final group always ends
      // with kSentenceEnd.
      close_group(Pause::kSentenceEnd);
      // No group means the text held only spaces, line breaks and marks.
      if (utterance_.groups.empty()) error_ = ParseError{NotationError::kNothingToSay, 0};
    }
    if (error_) {
      result.error = error_;
    } else {
      result.utterance = std::move(utterance_);
    }
    return result;
  }

 private:
  // Returns the number of bytes consumed. _ is handled before classify, which would refuse it as
  // an unknown symbol.
  std::size_t step(std::size_t at) {
    if (text_[at] == '_') {
      if (devoice_pending_) {
        // A second _ before any kana is reported at the first one.
        fail(NotationError::kStrayDevoicing, devoice_at_);
      } else {
        devoice_pending_ = true;
        devoice_at_ = at;
      }
      return 1;
    }
    const Token token = classify(text_, at);
    // Spaces and line breaks leave a pending _ in force, so "_ か" still devoices か.
    if (token.kind == Kind::kIgnored) return token.length;
    if (devoice_pending_ && token.kind != Kind::kKana) {
      // A refused character reports its own reason and place; any other mark after _ is blamed on
      // the _.
      fail(token.kind == Kind::kRefused ? token.refusal : NotationError::kStrayDevoicing,
           token.kind == Kind::kRefused ? at : devoice_at_);
      return token.length;
    }
    switch (token.kind) {
      // kana() returns its own length, because it may take a pair of kana, which is 4 bytes.
      case Kind::kKana: return kana(at);
      case Kind::kLongMark: long_mark(at); break;
      case Kind::kAccent: accent(at); break;
      case Kind::kPhraseBreak:
        close_phrase();
        // Cleared so that a ' written straight after / is refused as stray.
        after_mora_ = false;
        break;
      case Kind::kPause: pause(token); break;
      case Kind::kRefused: fail(token.refusal, at); break;
      case Kind::kIgnored: break;
    }
    return token.length;
  }

  std::size_t kana(std::size_t at) {
    const Token first = classify(text_, at);
    std::size_t length = first.length;
    const Mora* mora = nullptr;
    // A small kana or loan-word pair is one mora when the table has the pair.
    if (at + 2 < text_.size()) {
      const Token second = classify(text_, at + 2);
      if (second.kind == Kind::kKana) {
        mora = table().find(first.kana, second.kana);
        if (mora) length += second.length;
      }
    }
    // A small kana with no pair before it is read on its own entry: ゃ alone becomes y a.
    if (!mora) mora = table().find(first.kana, 0);
    if (!mora) {
      fail(NotationError::kUnknownSymbol, at);  // ゕ ゖ and the like
      return length;
    }
    // The table entry is copied; at and length then point at the spelling in the text, so the
    // pitch check can show it.
    Mora added = *mora;
    added.at = at;
    added.length = length;
    if (devoice_pending_) {
      // Only a vowel changes: ん and っ stay N and cl, yet the _ is still used up.
      added.nucleus = devoiced(added.nucleus);
      devoice_pending_ = false;
    }
    phrase_.moras.push_back(added);
    after_mora_ = true;
    return length;
  }

  void long_mark(std::size_t at) {
    // The lookback crosses / but not a pause, since close_group starts a fresh group_. So ー right
    // after 、 is refused.
    const Mora* previous = last_mora_in_group();
    if (!previous) {
      fail(NotationError::kNothingToLengthen, at);
      return;
    }
    // No consonant, the previous nucleus repeated, and 2 bytes for ー. A devoiced vowel stays
    // devoiced: "_かー" gives k A then A.
    phrase_.moras.push_back(Mora{"", previous->nucleus, at, 2});
    after_mora_ = true;
  }

  void accent(std::size_t at) {
    if (!after_mora_) {
      fail(NotationError::kStrayAccent, at);
      return;
    }
    after_mora_ = false;
    // The accent is the count of moras so far, that is, the mora just before the '. For example
    // "は'し" gives accent 1.
    const int count = static_cast<int>(phrase_.moras.size());
    if (phrase_.accent == 0) {
      phrase_.accent = count;
      return;
    }
    // A second nucleus: the mora it follows starts a new, head-high phrase.
    AccentPhrase next;
    next.moras.push_back(phrase_.moras.back());
    next.accent = 1;
    phrase_.moras.pop_back();
    close_phrase();
    phrase_ = std::move(next);
  }

  void pause(const Token& token) {
    close_phrase();
    // Only the phrase just closed into this group is marked. A ? that follows another mark, with
    // no kana between, marks nothing.
    if (token.question && !group_.phrases.empty()) group_.phrases.back().question = true;
    close_group(token.pause);
    after_mora_ = false;
  }

  const Mora* last_mora_in_group() const {
    if (!phrase_.moras.empty()) return &phrase_.moras.back();
    // Each stored phrase has at least one mora, because close_phrase never stores an empty one, so
    // back() is safe here.
    if (!group_.phrases.empty()) return &group_.phrases.back().moras.back();
    return nullptr;
  }

  void close_phrase() {
    if (!phrase_.moras.empty()) {
      group_.phrases.push_back(std::move(phrase_));
    }
    phrase_ = AccentPhrase{};
  }

  // Marks in a row make one pause, as long as the longest of them; marks
  // before the first kana make none.
  void close_group(Pause pause) {
    // max relies on the enum order kShortPause < kNormal < kSentenceEnd. For example "、。" makes
    // one pause of kSentenceEnd.
    close_phrase();
    if (!group_.phrases.empty()) {
      group_.pause_after = pause;
      utterance_.groups.push_back(std::move(group_));
      group_ = BreathGroup{};
    } else if (!utterance_.groups.empty()) {
      Pause& last = utterance_.groups.back().pause_after;
      last = std::max(last, pause);
    }
  }

  void fail(NotationError code, std::size_t at) {
    // Only the first error is kept; later calls are ignored.
    if (!error_) error_ = ParseError{code, at};
  }

  std::string_view text_;
  Utterance utterance_;
  BreathGroup group_;
  AccentPhrase phrase_;
  // True when the last thing read was a mora, which is the only place a ' may follow.
  bool after_mora_ = false;
  bool devoice_pending_ = false;
  // Byte offset of the pending _, used when the _ is reported as stray.
  std::size_t devoice_at_ = 0;
  std::optional<ParseError> error_;
};

}  // namespace

// The Parser views the caller's text only for the duration of run.
ParseResult parse_notation(std::string_view cp932) { return Parser(cp932).run(); }

const char* describe(NotationError code) {
  switch (code) {
    case NotationError::kNoInstance: return "音声合成のインスタンスがありません";
    case NotationError::kNothingToSay: return "読み上げる文字がありません";
    case NotationError::kInvalidBytes: return "シフトJISとして正しくないバイト列です";
    case NotationError::kKanji: return "漢字は使えません (かなで書いてください)";
    case NotationError::kLatinOrDigit: return "英字・数字は使えません (かなで書いてください)";
    case NotationError::kUnknownSymbol: return "音声記号列に使えない文字です";
    case NotationError::kStrayAccent: return "アクセント記号 ' の前に音 (かな) がありません";
    case NotationError::kNothingToLengthen: return "長音記号 ー の前に伸ばす音がありません";
    case NotationError::kStrayDevoicing: return "無声化記号 _ の後にかながありません";
    case NotationError::kTooLong: return "文が長すぎます";
  }
  // Reached only by a value outside the listed codes, such as an int cast to NotationError.
  return "音声記号列の誤りです";
}

}  // namespace mirupon::speech
