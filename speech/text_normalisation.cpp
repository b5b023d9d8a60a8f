// The rules, in the order they are tried at each place of a line. Open JTalk
// already reads numerals with their counters (3時 さんじ, 1日 ついたち,
// 1,000円 せんえん, 50% ごじゅっぱーせんと) and reads digits joined by
// hyphens one by one with the long ニー and ゴー of spoken phone numbers, so
// the rules mostly rewrite notations it does not know into ones it does.

#include "speech/text_normalisation.h"

#include <algorithm>

namespace mirupon::speech {

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    out.push_back(c);
    at += length;
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

struct Char {
  char32_t c;      // folded: ASCII for full-width ASCII, '-' for dashes, ...
  char32_t typed;  // as written, passed on where no rule applies
  std::size_t at;  // index in the line as typed
};

// Characters that show nothing and say nothing: zero-width space and
// joiners, direction marks, the byte order mark, variation selectors, tags,
// the soft hyphen, the keycap mark and control characters.
bool invisible(char32_t c) {
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         c == 0x00AD || c == 0x034F || c == 0x180E || c == 0x20E3 || (c < 0x20 && c != '\t') || c == 0x7F ||
         (c >= 0x80 && c < 0xA0);
}

// Marks that decorate a notice and have no reading: stars, notes, arrows,
// shapes, dingbats, emoji. The few in these blocks that the dictionary reads
// (♀ めす, ♂ おす, ♨ おんせん) stay.
bool decorative(char32_t c) {
  if (c == 0x2640 || c == 0x2642 || c == 0x2668) return false;
  return c == 0x203B /* ※ */ || c == 0x2122 || c == 0x00A9 || c == 0x00AE || c == '*' || c == '#' ||
         (c >= 0x2190 && c <= 0x21FF) || (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2500 && c <= 0x27BF) ||
         (c >= 0x2900 && c <= 0x297F) || (c >= 0x2B00 && c <= 0x2BFF) || c == 0x3013 || c == 0x3030 || c == 0x303D ||
         (c >= 0x1F000 && c <= 0x1FAFF);
}

char32_t fold(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;  // full-width ASCII
  if (c == 0x3000 || c == '\t' || c == 0x00A0 || c == 0x2028 || c == 0x2029 || (c >= 0x2000 && c <= 0x200A)) {
    return ' ';
  }
  if ((c >= 0x2010 && c <= 0x2013) || c == 0x2212 || c == 0xFE63) return '-';
  if (c == 0x301C) return '~';     // 〜 (and ～, full-width ~)
  if (c == 0xFFE5) return 0x00A5;  // ￥
  if (c == 0xFFE1) return 0x00A3;  // ￡
  return c;
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_latin(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_alnum(char32_t c) { return is_digit(c) || is_latin(c); }
bool is_kanji(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || c == 0x3005; }
bool is_kana(char32_t c) { return c >= 0x3041 && c <= 0x30FF && c != 0x30FB; }

// Punctuation that already makes a pause, beside which a dropped symbol
// needs none of its own.
bool pausing(char32_t c) {
  static constexpr std::u32string_view kMarks = U"、。，．！？!?,.「」『』（）()［］【】・…‥:;：；~～-―";
  return c == ' ' || kMarks.find(c) != std::u32string_view::npos;
}

class Rewriter {
 public:
  explicit Rewriter(std::vector<Char> line) : s_(std::move(line)) {}

  ReadingText run() {
    for (i_ = 0; i_ < s_.size();) {
      if (phone() || postal_code() || digit_groups() || full_date() || month_day() || clock() || currency() ||
          number() || separator()) {
        continue;
      }
      copy(s_[i_++]);
    }
    return std::move(out_);
  }

 private:
  char32_t at(std::size_t i) const { return i < s_.size() ? s_[i].c : 0; }
  bool digit(std::size_t i) const { return is_digit(at(i)); }
  std::size_t digits(std::size_t i) const {
    std::size_t n = 0;
    while (digit(i + n)) ++n;
    return n;
  }
  int value(std::size_t i, std::size_t n) const {
    int v = 0;
    for (std::size_t k = 0; k < n && k < 6; ++k) v = v * 10 + static_cast<int>(at(i + k) - '0');
    return v;
  }
  bool digit_before() const { return i_ > 0 && digit(i_ - 1); }

  void copy(const Char& c) {
    out_.text += encode_utf8(std::u32string(1, c.typed));
    out_.origin.push_back(c.at);
    emitted_.push_back(c.c);
  }
  void emit(std::u32string_view words, std::size_t origin) {
    out_.text += encode_utf8(words);
    out_.origin.insert(out_.origin.end(), words.size(), origin);
    emitted_.append(words);
  }
  void emit_number(int v, std::size_t origin) {
    std::string n = std::to_string(v);
    emit(std::u32string(n.begin(), n.end()), origin);
  }
  // The span [from, to) of the line, folded, with its digits as written.
  void emit_span(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      Char c = s_[k];
      c.typed = c.c;
      copy(c);
    }
  }

  char32_t last() const { return emitted_.empty() ? 0 : emitted_.back(); }
  // The words written so far end in a number, or in a number and its
  // counter (10時, 5月1日, 3号室, 1000円).
  bool after_number() const { return is_digit(last()); }
  bool after_counted_number() const {
    const std::size_t n = emitted_.size();
    for (std::size_t k = 1; k <= 2 && k < n; ++k) {
      const char32_t c = emitted_[n - k];
      if (!is_kanji(c) && !is_kana(c) && c != '%') return false;
      if (is_digit(emitted_[n - k - 1])) return true;
    }
    return false;
  }

  // 03-1234-5678, 090-1234-5678, 0120-123-456, (03)1234-5678,
  // 03(1234)5678: Open JTalk reads digits joined by hyphens one by one, with
  // 2 and 5 drawn out (にー, ごー) as Japanese speakers read phone numbers;
  // each hyphen becomes the short pause between the groups.
  bool phone() {
    std::size_t k = i_;
    const bool open_first = at(k) == '(';
    if (open_first) ++k;
    if (at(k) != '0' || digit_before()) return false;
    std::size_t groups[3];
    for (int g = 0; g < 3; ++g) {
      groups[g] = digits(k);
      if (groups[g] == 0) return false;
      k += groups[g];
      if (g == 2) break;
      const char32_t sep = at(k);
      const bool fits =
          (g == 0 && open_first) ? sep == ')' : (sep == '-' || (g == 0 && sep == '(') || (g == 1 && sep == ')'));
      if (!fits) return false;
      if (g == 0 && sep == '(' && at(k + 1 + digits(k + 1)) != ')') return false;
      if (g == 1 && sep == ')' && s_[k - groups[1] - 1].c != '(') return false;
      ++k;
    }
    const std::size_t total = groups[0] + groups[1] + groups[2];
    if (groups[0] > 5 || groups[1] > 4 || groups[2] < 3 || groups[2] > 4 || total < 10 || total > 11 || digit(k) ||
        at(k) == '-') {
      return false;
    }
    std::size_t d = open_first ? i_ + 1 : i_;
    for (int g = 0; g < 3; ++g) {
      if (g > 0) emit(U"-", s_[d - 1].at);
      emit_span(d, d + groups[g]);
      d += groups[g] + 1;
    }
    i_ = k;
    return true;
  }

  // 1234-5678, 123 456 7890: groups of three or four digits, as local phone
  // numbers, meeting IDs and codes are written, read digit by digit in their
  // groups like a phone number; before a counter (1000-2000円) they are a
  // range instead.
  bool digit_groups() {
    if (digit_before()) return false;
    std::size_t k = i_;
    std::size_t groups = 0;
    std::size_t ends[8];
    for (;;) {
      const std::size_t n = digits(k);
      if (n < 3 || n > 4 || groups == 8) return false;
      ends[groups++] = k + n;
      k += n;
      if ((at(k) == '-' || at(k) == ' ') && digit(k + 1)) {
        ++k;
        continue;
      }
      break;
    }
    std::size_t after = k;
    while (at(after) == ' ') ++after;
    const char32_t next = at(after);
    if (groups < 2 || digit(k) || at(k) == '.' || at(k) == ',' || is_kanji(next) || next == '%' || is_latin(next)) {
      return false;
    }
    std::size_t from = i_;
    for (std::size_t g = 0; g < groups; ++g) {
      if (g > 0) emit(U"-", s_[from - 1].at);
      emit_span(from, ends[g]);
      from = ends[g] + 1;
    }
    i_ = k;
    return true;
  }

  // 〒100-0001: read digit by digit as well.
  bool postal_code() {
    if (!(i_ > 0 && s_[i_ - 1].c == 0x3012) || digits(i_) != 3 || at(i_ + 3) != '-' || digits(i_ + 4) != 4)
      return false;
    emit_span(i_, i_ + 8);
    i_ += 8;
    return true;
  }

  // 2024-05-01, 2024/5/1, 2024.5.1 → 2024年5月1日 (5月1日 reads ごがつついたち).
  bool full_date() {
    if (digit_before() || digits(i_) != 4) return false;
    const char32_t sep = at(i_ + 4);
    if (sep != '-' && sep != '/' && sep != '.') return false;
    const std::size_t m = digits(i_ + 5);
    if (m < 1 || m > 2 || at(i_ + 5 + m) != sep) return false;
    const std::size_t d = digits(i_ + 6 + m);
    const std::size_t end = i_ + 6 + m + d;
    if (d < 1 || d > 2 || digit(end) || at(end) == sep) return false;
    const int month = value(i_ + 5, m);
    const int day = value(i_ + 6 + m, d);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    const std::size_t origin = s_[i_].at;
    emit_number(value(i_, 4), origin);
    emit(U"年", origin);
    emit_number(month, origin);
    emit(U"月", origin);
    emit_number(day, origin);
    emit(U"日", origin);
    i_ = end;
    return true;
  }

  // 5/1 → 5月1日: a notice's dates far outnumber its fractions.
  bool month_day() {
    if (digit_before() || (i_ > 0 && at(i_ - 1) == '/')) return false;
    const std::size_t m = digits(i_);
    if (m < 1 || m > 2 || at(i_ + m) != '/') return false;
    const std::size_t d = digits(i_ + m + 1);
    const std::size_t end = i_ + m + 1 + d;
    if (d < 1 || d > 2 || digit(end) || at(end) == '/') return false;
    const int month = value(i_, m);
    const int day = value(i_ + m + 1, d);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    emit_number(month, s_[i_].at);
    emit(U"月", s_[i_].at);
    emit_number(day, s_[i_].at);
    emit(U"日", s_[i_].at);
    i_ = end;
    return true;
  }

  void emit_hour(int hour, std::size_t origin) {
    // 0時 is read れいじ, as clocks and timetables say it.
    if (hour == 0)
      emit(U"零", origin);
    else
      emit_number(hour, origin);
    emit(U"時", origin);
  }

  // 18:00 → 18時, 9:05 → 9時5分, 10:30:15 → 10時30分15秒; hours up to 30
  // for the late-night hours of timetables.
  bool clock() {
    if (digit_before() || (i_ > 1 && at(i_ - 1) == ':' && digit(i_ - 2))) return false;
    const std::size_t h = digits(i_);
    if (h < 1 || h > 2 || at(i_ + h) != ':' || digits(i_ + h + 1) != 2) return false;
    std::size_t end = i_ + h + 3;
    int second = 0;
    if (at(end) == ':' && digits(end + 1) == 2) {
      second = value(end + 1, 2);
      end += 3;
    }
    const int hour = value(i_, h);
    const int minute = value(i_ + h + 1, 2);
    if (digit(end) || at(end) == ':' || hour > 30 || minute > 59 || second > 59) return false;
    const std::size_t origin = s_[i_].at;
    emit_hour(hour, origin);
    if (minute > 0 || second > 0) {
      emit_number(minute, origin);
      emit(U"分", origin);
    }
    if (second > 0) {
      emit_number(second, origin);
      emit(U"秒", origin);
    }
    i_ = end;
    return true;
  }

  // A number as written: digits, thousands commas, a decimal part.
  std::size_t number_length(std::size_t i) const {
    std::size_t n = digits(i);
    if (n == 0) return 0;
    while (at(i + n) == ',' && digits(i + n + 1) == 3 && !digit(i + n + 4)) n += 4;
    if (at(i + n) == '.' && digit(i + n + 1)) n += 1 + digits(i + n + 1);
    return n;
  }

  // ¥1,000 → 1,000円, $5 → 5ドル: the sign goes after the number, where it
  // is said; alone, it is said by its name.
  bool currency() {
    const char32_t c = at(i_);
    const std::u32string_view unit = c == 0x00A5   ? U"円"
                                     : c == '$'    ? U"ドル"
                                     : c == 0x20AC ? U"ユーロ"
                                     : c == 0x00A3 ? U"ポンド"
                                                   : U"";
    const std::size_t n = number_length(i_ + 1);
    // Japanese keyboards and fonts show a backslash as the yen sign:
    // \1,000 is 1,000円.
    if (c == '\\' && n > 0) {
      emit_span(i_ + 1, i_ + 1 + n);
      emit(U"円", s_[i_].at);
      i_ += 1 + n;
      return true;
    }
    if (unit.empty()) return false;
    if (n == 0) {
      emit(unit, s_[i_].at);
      ++i_;
      return true;
    }
    emit_span(i_ + 1, i_ + 1 + n);
    emit(unit, s_[i_].at);
    i_ += 1 + n;
    return true;
  }

  // At a number: leading zeros before a counter of time or date (05分 ごふん,
  // 10時00分 じゅうじ), temperatures (-3℃, 25°C → 度), floors (3F → 3階,
  // B1F → 地下1階).
  bool number() {
    // B1F, B2階: a basement floor.
    const bool basement = at(i_) == 'B' && (i_ == 0 || !is_latin(at(i_ - 1))) && digit(i_ + 1);
    const std::size_t start = basement ? i_ + 1 : i_;
    if (!digit(start) || (start > 0 && (digit(start - 1) || at(start - 1) == '.' || at(start - 1) == ',')))
      return false;
    const std::size_t n = number_length(start);
    const std::size_t end = start + n;
    const char32_t next = at(end);
    static constexpr std::u32string_view kTimeCounters = U"時分秒日月年";
    const bool whole = digits(start) == n;
    if (basement && next == U'階') {
      emit(U"地下", s_[i_].at);
      emit_span(start, end);
      i_ = end;
      return true;
    }
    if (basement && next != 'F') return false;
    if (whole && kTimeCounters.find(next) != std::u32string_view::npos) {
      const int v = value(start, std::min<std::size_t>(n, 6));
      const bool zeros = n >= 2 && at(start) == '0';
      const bool zero_hour = v == 0 && next == U'時';
      if (v == 0 && (next == U'分' || next == U'秒') && (last() == U'時' || last() == U'分')) {
        i_ = end + 1;  // 10時00分: the hour alone
        return true;
      }
      if (!zeros && !zero_hour) return false;
      if (next == U'時') {
        emit_hour(v, s_[start].at);
      } else {
        emit_number(v, s_[start].at);
        emit(std::u32string(1, next), s_[end].at);
      }
      i_ = end + 1;
      return true;
    }
    if (next == 0x2103 || (next == 0x00B0 && (at(end + 1) == 'C' || !is_latin(at(end + 1))))) {
      emit_span(start, end);
      emit(U"度", s_[end].at);
      i_ = end + 1 + (next == 0x00B0 && at(end + 1) == 'C' ? 1 : 0);
      return true;
    }
    if (whole && next == 'F' && !is_latin(at(end + 1))) {
      if (basement) emit(U"地下", s_[i_].at);
      emit_span(start, end);
      emit(U"階", s_[end].at);
      i_ = end + 1;
      return true;
    }
    return false;
  }

  // The character after a run of spaces, and where the run ends.
  std::size_t after_spaces(std::size_t i) const {
    while (at(i) == ' ') ++i;
    return i;
  }

  bool separator() {
    const char32_t c = at(i_);
    const std::size_t origin = s_[i_].at;
    const char32_t next = at(i_ + 1);
    if (c == ' ') {
      // Between two Latin words a space is a word break (kept, and read as
      // one); between Japanese words, numbers and counters it is nothing.
      const std::size_t end = after_spaces(i_);
      if (is_alnum(last()) && is_alnum(at(end))) emit(U" ", origin);
      i_ = end;
      return true;
    }
    if (c == '~') {
      // 10時～12時, 10～12時, 10時～: から.
      if (after_number() || after_counted_number()) {
        emit(U"から", origin);
        ++i_;
        return true;
      }
      // ～17:00, 受付は～5日: まで, after the time or date it leads to.
      if (digit(i_ + 1)) {
        ++i_;
        if (!clock()) {
          const std::size_t n = number_length(i_);
          emit_span(i_, i_ + n);
          i_ += n;
          if (is_kanji(at(i_))) copy(s_[i_++]);  // its counter
        }
        emit(U"まで", origin);
        return true;
      }
      return false;
    }
    if (c == '-' || c == '+' || c == 0x00B1) {
      const bool sign_place = !after_number() && !after_counted_number() && !is_latin(last()) && last() != ')';
      if (sign_place && (digit(i_ + 1) || (next == '.' && digit(i_ + 2)))) {
        emit(c == '-' ? U"マイナス" : c == '+' ? U"プラス" : U"プラスマイナス", origin);
        ++i_;
        return true;
      }
      if (c == 0x00B1) {
        emit(U"プラスマイナス", origin);
        ++i_;
        return true;
      }
      if (c == '+') return false;  // the dictionary reads ＋ (たす)
    }
    if (c == '-') {
      if (after_counted_number() && digit(i_ + 1)) {
        emit(U"から", origin);  // 10時-12時
      } else if (after_number() && digit(i_ + 1)) {
        // 3-5人 is a range; 1-2-3 (an address), 305-2 and 3-2号室 (rooms)
        // read の.
        const std::size_t n = number_length(i_ + 1);
        const char32_t after = at(i_ + 1 + n);
        const bool counted = (is_kanji(after) && after != U'号' && after != U'番') || after == '%';
        emit(counted ? U"から" : U"の", origin);
      } else if (is_latin(last()) && is_latin(next)) {
        emit(U"-", origin);  // Wi-Fi, e-mail: the analysis knows the word or reads both parts
      } else if (is_alnum(last()) && is_alnum(next)) {
        // UTF-8, A-3: nothing between the letters and the digits
      } else if (!emitted_.empty() && !pausing(last()) && i_ + 1 < s_.size() && !pausing(next)) {
        emit(U"、", origin);  // a dash between words: a pause
      }
      ++i_;
      return true;
    }
    if (c == '%' && !after_number()) {
      emit(U"パーセント", origin);
      ++i_;
      return true;
    }
    return false;
  }

  std::vector<Char> s_;
  std::size_t i_ = 0;
  ReadingText out_;
  std::u32string emitted_;  // folded, as the rules see what came before
};

}  // namespace

ReadingText text_for_reading(std::string_view line) {
  const std::u32string typed = decode_utf8(line);
  std::vector<Char> kept;
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t dropped = none;  // the first of a run of dropped symbols
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const char32_t c = typed[i];
    if (invisible(c)) continue;
    // An emoji sequence joins its parts with a zero-width joiner; what it
    // joins (🙇‍♂️) goes with it.
    const bool joined = i > 0 && typed[i - 1] == 0x200D && dropped != none;
    // A degree sign, prime or double prime after no number marks nothing.
    const bool stray_mark = (c == 0x00B0 || c == 0x2032 || c == 0x2033) && (kept.empty() || !is_digit(kept.back().c));
    if (decorative(c) || joined || stray_mark) {
      if (dropped == none) dropped = i;
      continue;
    }
    // An em dash is the horizontal bar's twin, which Open JTalk pauses at.
    const char32_t as_typed = c == 0x2014 ? 0x2015 : c;
    const Char next{fold(as_typed), as_typed, i};
    if (dropped != none) {
      // A symbol between two words parts them with a short pause; at either
      // end of the line or beside punctuation it simply goes.
      if (!kept.empty() && !pausing(kept.back().c) && !pausing(next.c)) kept.push_back(Char{U'、', U'、', dropped});
      dropped = none;
    }
    kept.push_back(next);
  }
  return Rewriter(std::move(kept)).run();
}

}  // namespace mirupon::speech
