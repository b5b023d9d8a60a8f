// Open JTalk's trace back into notation. The labels decide everything they
// can tell: breath groups (split at pau), moras (a consonant belongs to the
// vowel, ん or っ after it), accent phrases (a2 starts again at 1), the
// nucleus (a1 is 0 on it), devoicing (upper-case vowels) and questions (f3).
// The word list of the text analysis settles what the labels cannot: a flat
// phrase and one accented on its last mora label alike, ー and a repeated
// vowel label alike, and 、 and 。 both become pau.

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "speech/text_conversion.h"

namespace mirupon::speech {
namespace {

Error unreadable_trace(std::string_view why) {
  return Error{"文章の解析結果を読み取れません (" + std::string(why) + ")"};
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool to_int(std::string_view text, int& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The lines of one section of the trace: from the line after its header to
// the first empty line.
std::optional<std::vector<std::string_view>> section(std::string_view trace, std::string_view header) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t found = trace.find(header, at);
    if (found == std::string_view::npos) return std::nullopt;
    if ((found == 0 || trace[found - 1] == '\n') && trace.substr(found + header.size(), 1) == "\n") {
      at = found + header.size() + 1;
      break;
    }
    at = found + 1;
  }
  std::vector<std::string_view> lines;
  while (at < trace.size()) {
    std::size_t end = trace.find('\n', at);
    if (end == std::string_view::npos) end = trace.size();
    const std::string_view line = trace.substr(at, end - at);
    if (line.empty()) break;
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// ---- The labels -------------------------------------------------------

struct LabelFields {
  std::string_view previous;  // p2
  std::string_view phoneme;   // p3
  std::string_view next;      // p4
  int a1 = 0;
  int a2 = 0;
  int f1 = 0;
  bool question = false;  // f3
};

bool is_vowel(std::string_view p) {
  return p == "a" || p == "i" || p == "u" || p == "e" || p == "o" || p == "A" || p == "I" || p == "U" || p == "E" ||
         p == "O";
}
bool is_nucleus(std::string_view p) { return is_vowel(p) || p == "N" || p == "cl"; }

constexpr std::array<std::string_view, 35> consonants = {
    "k", "g", "s",  "sh", "z",  "j",  "t",  "ch", "ts", "d",  "n",  "h",  "f",  "b",  "p",   "m",   "y", "r",
    "w", "v", "ky", "gy", "ny", "hy", "by", "py", "my", "ry", "ty", "dy", "kw", "gw", "sil", "pau", "xx"};
bool is_consonant(std::string_view p) {
  return std::find(consonants.begin(), consonants.end() - 3, p) != consonants.end() - 3;
}

std::optional<LabelFields> read_label(std::string_view line) {
  // "start end label": the times are of no use here, but must be there.
  const std::vector<std::string_view> parts = split(line, ' ');
  int number = 0;
  if (parts.size() != 3 || !to_int(parts[0], number) || !to_int(parts[1], number)) return std::nullopt;
  const std::string_view label = parts[2];
  // Every section in its place.
  std::array<std::size_t, 11> starts{};
  std::size_t at = 0;
  const char* names = "ABCDEFGHIJK";
  for (int s = 0; s < 11; ++s) {
    const std::string tag = std::string("/") + names[s] + ":";
    at = label.find(tag, at);
    if (at == std::string_view::npos) return std::nullopt;
    starts[static_cast<std::size_t>(s)] = at;
    at += tag.size();
  }
  const std::string_view quint = label.substr(0, starts[0]);
  const std::size_t caret = quint.find('^');
  const std::size_t minus = quint.find('-', caret == std::string_view::npos ? 0 : caret);
  const std::size_t plus = quint.find('+', minus == std::string_view::npos ? 0 : minus);
  if (caret == std::string_view::npos || minus == std::string_view::npos || plus == std::string_view::npos ||
      quint.find('=', plus) == std::string_view::npos) {
    return std::nullopt;
  }
  LabelFields fields;
  fields.previous = quint.substr(caret + 1, minus - caret - 1);
  fields.phoneme = quint.substr(minus + 1, plus - minus - 1);
  fields.next = quint.substr(plus + 1, quint.find('=', plus) - plus - 1);
  if (!is_nucleus(fields.phoneme) && !is_consonant(fields.phoneme) && fields.phoneme != "sil" &&
      fields.phoneme != "pau") {
    return std::nullopt;
  }
  if (fields.phoneme == "sil" || fields.phoneme == "pau") return fields;
  // A:a1+a2+a3, a1 possibly negative.
  const std::string_view a = label.substr(starts[0] + 3, starts[1] - starts[0] - 3);
  const std::size_t a_plus = a.find('+', 1);
  if (a_plus == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> a_rest = split(a.substr(a_plus + 1), '+');
  if (a_rest.size() != 2 || !to_int(a.substr(0, a_plus), fields.a1) || !to_int(a_rest[0], fields.a2)) {
    return std::nullopt;
  }
  // F:f1_f2#f3_f4@...
  const std::string_view f = label.substr(starts[5] + 3, starts[6] - starts[5] - 3);
  const std::size_t underscore = f.find('_');
  const std::size_t hash = f.find('#');
  if (underscore == std::string_view::npos || hash == std::string_view::npos || hash < underscore ||
      !to_int(f.substr(0, underscore), fields.f1) || hash + 1 >= f.size()) {
    return std::nullopt;
  }
  if (f[hash + 1] != '0' && f[hash + 1] != '1') return std::nullopt;
  fields.question = f[hash + 1] == '1';
  return fields;
}

struct LabelMora {
  std::string_view consonant;
  std::string_view nucleus;
  int a1 = 0;
};

struct LabelPhrase {
  std::vector<LabelMora> moras;
  bool question = false;
};

using LabelGroup = std::vector<LabelPhrase>;

Result<std::vector<LabelGroup>> read_labels(const std::vector<std::string_view>& lines) {
  std::vector<LabelFields> labels;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto fields = read_label(lines[i]);
    if (!fields) return unreadable_trace("ラベル " + std::to_string(i + 1) + " 行目");
    labels.push_back(*fields);
  }
  if (labels.size() < 3 || labels.front().phoneme != "sil" || labels.back().phoneme != "sil") {
    return unreadable_trace("ラベルが sil で始まり sil で終わっていません");
  }
  // Each label names its neighbours: a lost or added line shows.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string_view before = i > 0 ? labels[i - 1].phoneme : "xx";
    const std::string_view after = i + 1 < labels.size() ? labels[i + 1].phoneme : "xx";
    if (labels[i].previous != before || labels[i].next != after) {
      return unreadable_trace("ラベル " + std::to_string(i + 1) + " 行目の前後が合いません");
    }
  }
  std::vector<LabelGroup> groups(1);
  std::string_view consonant;
  for (std::size_t i = 1; i + 1 < labels.size(); ++i) {
    const LabelFields& l = labels[i];
    if (l.phoneme == "sil") return unreadable_trace("文の途中に sil があります");
    if (l.phoneme == "pau") {
      if (!consonant.empty() || groups.back().empty()) return unreadable_trace("pau の位置");
      groups.emplace_back();
      continue;
    }
    if (!is_nucleus(l.phoneme)) {
      if (!consonant.empty()) return unreadable_trace("子音が続いています");
      consonant = l.phoneme;
      continue;
    }
    LabelGroup& group = groups.back();
    // After a pause a phrase starts, even where Open JTalk counts on from
    // before it (as it does after a space it made a pause of).
    if (l.a2 == 1 || group.empty()) group.emplace_back();
    group.back().moras.push_back(LabelMora{consonant, l.phoneme, l.a1});
    group.back().question = l.question;
    consonant = {};
  }
  if (!consonant.empty() || groups.back().empty()) return unreadable_trace("文の終わり");
  return groups;
}

// ---- The word list ------------------------------------------------------

// none: a word break that Open JTalk made a pause of (a space between two
// Latin words, a hyphen inside a word); it joins the phrases around it.
// digit_group: the hyphen between the groups of a phone number, said with
// the notation's shorter pause.
enum class PauseKind { kNone = 0, kDigitGroup = 1, kComma = 2, kSentenceEnd = 3, kQuestion = 4 };

struct WordPhrase {
  int accent = 0;
  std::string pron;  // katakana of its words, as pronounced
  bool starts_group = false;
};

struct WordAnalysis {
  std::vector<WordPhrase> phrases;
  std::vector<PauseKind> pauses;  // between breath groups, in order
  std::vector<std::string> unreadable;
};

// Marks that only punctuate: they pause the speech, and no word is lost.
constexpr std::string_view kPunctuation[] = {
    "、", "。", "，", "．", "！", "？", "「", "」", "『", "』", "（", "）", "［", "］", "【", "】", "〈", "〉",
    "《", "》", "〔", "〕", "｛", "｝", "“",  "”",  "‘",  "’",  "・", "…",  "‥",  "〜", "～", "：", "；", "／",
    "＼", "　", "＿", "＂", "＇", "｀", "－", "―",  "‐",  "＝", "＊", "＃", "｜", "＜", "＞", "＾", "ー", "−"};

bool only_punctuation(std::string_view text) {
  while (!text.empty()) {
    bool matched = false;
    for (std::string_view mark : kPunctuation) {
      if (text.starts_with(mark)) {
        text.remove_prefix(mark.size());
        matched = true;
        break;
      }
    }
    if (!matched) return false;
  }
  return true;
}

Result<WordAnalysis> read_words(const std::vector<std::string_view>& lines) {
  WordAnalysis analysis;
  // The strongest pause mark since the last word; none before the first.
  bool pending = false;
  PauseKind pending_kind = PauseKind::kComma;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // string,pos,group1,group2,group3,ctype,cform,orig,read,pron,acc/moras,chain rule,chain flag
    const std::vector<std::string_view> fields = split(lines[i], ',');
    if (fields.size() != 13) return unreadable_trace("解析結果 " + std::to_string(i + 1) + " 行目");
    const std::string_view word = fields[0];
    const std::string_view pron = fields[9];
    const std::vector<std::string_view> accent_moras = split(fields[10], '/');
    int accent = 0;
    int chain = 0;
    if (accent_moras.size() != 2 || !to_int(accent_moras[0], accent) || !to_int(fields[12], chain)) {
      return unreadable_trace("解析結果 " + std::to_string(i + 1) + " 行目");
    }
    if (pron == "、" || pron == "？") {
      // A symbol the dictionary does not know becomes a pause: it is a
      // character the analysis could not read, unless it only punctuates.
      if (fields[1] == "記号" && !only_punctuation(word) &&
          std::find(analysis.unreadable.begin(), analysis.unreadable.end(), word) == analysis.unreadable.end()) {
        analysis.unreadable.emplace_back(word);
      }
      PauseKind kind = PauseKind::kComma;
      if (word == "　" || word == "−") {
        // The text was made ready for reading: a space stays only between
        // Latin words, a hyphen only inside a word or between the digit
        // groups of a phone number, where it is the pause between them.
        const bool digits_around = i > 0 && i + 1 < lines.size() && split(lines[i - 1], ',').size() > 2 &&
                                   split(lines[i - 1], ',')[2] == "数" && split(lines[i + 1], ',').size() > 2 &&
                                   split(lines[i + 1], ',')[2] == "数";
        kind = word == "−" && digits_around ? PauseKind::kDigitGroup : PauseKind::kNone;
      } else if (pron == "？" || word == "？")
        kind = PauseKind::kQuestion;
      else if (word == "。" || word == "．" || word == "！")
        kind = PauseKind::kSentenceEnd;
      if (!analysis.phrases.empty()) {
        pending_kind = pending ? std::max(pending_kind, kind) : kind;
        pending = true;
      }
      continue;
    }
    if (analysis.phrases.empty() || pending || chain != 1) {
      WordPhrase phrase;
      phrase.accent = accent;
      phrase.starts_group = analysis.phrases.empty() || pending;
      if (pending) analysis.pauses.push_back(pending_kind);
      pending = false;
      analysis.phrases.push_back(phrase);
    }
    analysis.phrases.back().pron += pron;
  }
  return analysis;
}

// ---- Kana -----------------------------------------------------------------

struct KanaRow {
  std::string_view consonant;
  std::array<std::string_view, 5> kana;  // a i u e o; empty where no kana spells it
};

// The spelling of each mora the labels can hold. kw and gw have no mora in
// the notation (the voice has no questions about them): く and ぐ followed by
// わ say them with sounds the voice knows.
constexpr KanaRow kKanaRows[] = {
    {"", {"あ", "い", "う", "え", "お"}},
    {"k", {"か", "き", "く", "け", "こ"}},
    {"g", {"が", "ぎ", "ぐ", "げ", "ご"}},
    {"s", {"さ", "すぃ", "す", "せ", "そ"}},
    {"sh", {"しゃ", "し", "しゅ", "しぇ", "しょ"}},
    {"z", {"ざ", "ずぃ", "ず", "ぜ", "ぞ"}},
    {"j", {"じゃ", "じ", "じゅ", "じぇ", "じょ"}},
    {"t", {"た", "てぃ", "とぅ", "て", "と"}},
    {"ch", {"ちゃ", "ち", "ちゅ", "ちぇ", "ちょ"}},
    {"ts", {"つぁ", "つぃ", "つ", "つぇ", "つぉ"}},
    {"d", {"だ", "でぃ", "どぅ", "で", "ど"}},
    {"n", {"な", "に", "ぬ", "ね", "の"}},
    {"h", {"は", "ひ", "", "へ", "ほ"}},
    {"f", {"ふぁ", "ふぃ", "ふ", "ふぇ", "ふぉ"}},
    {"b", {"ば", "び", "ぶ", "べ", "ぼ"}},
    {"p", {"ぱ", "ぴ", "ぷ", "ぺ", "ぽ"}},
    {"m", {"ま", "み", "む", "め", "も"}},
    {"y", {"や", "", "ゆ", "いぇ", "よ"}},
    {"r", {"ら", "り", "る", "れ", "ろ"}},
    {"w", {"わ", "うぃ", "", "うぇ", "うぉ"}},
    {"v", {"ヴァ", "ヴィ", "ヴ", "ヴェ", "ヴォ"}},
    {"ky", {"きゃ", "", "きゅ", "きぇ", "きょ"}},
    {"gy", {"ぎゃ", "", "ぎゅ", "ぎぇ", "ぎょ"}},
    {"ny", {"にゃ", "", "にゅ", "にぇ", "にょ"}},
    {"hy", {"ひゃ", "", "ひゅ", "ひぇ", "ひょ"}},
    {"by", {"びゃ", "", "びゅ", "びぇ", "びょ"}},
    {"py", {"ぴゃ", "", "ぴゅ", "ぴぇ", "ぴょ"}},
    {"my", {"みゃ", "", "みゅ", "みぇ", "みょ"}},
    {"ry", {"りゃ", "", "りゅ", "りぇ", "りょ"}},
    {"ty", {"てゃ", "", "てゅ", "てぇ", "てょ"}},
    {"dy", {"でゃ", "", "でゅ", "でぇ", "でょ"}},
    {"kw", {"くわ", "", "", "", ""}},
    {"gw", {"ぐわ", "", "", "", ""}},
};

std::optional<std::string> kana_of(const LabelMora& mora) {
  if (mora.nucleus == "N") return std::string("ん");
  if (mora.nucleus == "cl") return std::string("っ");
  const std::string_view vowels = "aiueo";
  const char vowel = static_cast<char>(mora.nucleus[0] | 0x20);
  const std::size_t column = vowels.find(vowel);
  for (const KanaRow& row : kKanaRows) {
    if (row.consonant != mora.consonant) continue;
    const std::string_view kana = row.kana[column];
    if (kana.empty()) break;
    const bool devoiced = mora.nucleus[0] != vowel;
    return (devoiced ? "_" : "") + std::string(kana);
  }
  return std::nullopt;
}

// The moras of a katakana pronunciation: a small kana joins the kana before
// it where the pair is one mora; ’ (devoicing allowed) is no mora.
std::vector<std::string> pron_moras(std::string_view pron, bool drop_leading_long) {
  static constexpr std::string_view kSmall = "ァィゥェォャュョヮ";
  std::vector<std::string> moras;
  for (std::size_t at = 0; at < pron.size();) {
    const auto lead = static_cast<unsigned char>(pron[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view kana = pron.substr(at, length);
    at += length;
    if (kana == "’") continue;
    if (kana == "ー" && moras.empty() && drop_leading_long) continue;
    if (!moras.empty() && length == 3 && kSmall.find(kana) != std::string_view::npos && moras.back().size() == 3 &&
        moras.back() != "ー" && moras.back() != "ン" && moras.back() != "ッ") {
      moras.back() += kana;
      continue;
    }
    moras.emplace_back(kana);
  }
  return moras;
}

}  // namespace

std::vector<std::string> unreadable_words(std::string_view trace) {
  const auto word_lines = section(trace, "[Text analysis result]");
  if (!word_lines) return {};
  auto words = read_words(*word_lines);
  return words ? words->unreadable : std::vector<std::string>{};
}

Result<std::string> notation_from_trace(std::string_view trace) {
  const auto word_lines = section(trace, "[Text analysis result]");
  const auto label_lines = section(trace, "[Output label]");
  if (!word_lines || !label_lines) return unreadable_trace("見出しがありません");
  auto words = read_words(*word_lines);
  if (!words) return words.error();
  if (!words->unreadable.empty()) {
    std::string list;
    for (const std::string& word : words->unreadable) list += "「" + word + "」";
    return Error{"読めない文字があります: " + list + "。消すか、かなで書いてください。"};
  }
  auto groups = read_labels(*label_lines);
  if (!groups) return groups.error();

  std::size_t phrase_count = 0;
  for (const LabelGroup& group : *groups) phrase_count += group.size();
  // The word list fills in what the labels leave open only where its
  // phrases and pauses line up with theirs.
  const bool words_align = words->phrases.size() == phrase_count && words->pauses.size() + 1 == groups->size();

  std::string notation;
  std::size_t phrase_index = 0;
  for (std::size_t g = 0; g < groups->size(); ++g) {
    const LabelGroup& group = (*groups)[g];
    std::string_view previous_nucleus;
    for (std::size_t p = 0; p < group.size(); ++p, ++phrase_index) {
      const LabelPhrase& phrase = group[p];
      if (p > 0) notation += "/";
      const WordPhrase* word = words_align ? &words->phrases[phrase_index] : nullptr;
      const int moras = static_cast<int>(phrase.moras.size());
      int nucleus = 0;
      for (int m = 0; m < moras && nucleus == 0; ++m) {
        if (phrase.moras[static_cast<std::size_t>(m)].a1 == 0) nucleus = m + 1;
      }
      // Open JTalk gives a lone ０ the accent 3 of two moras: a phrase that
      // rises to its end, as a flat one does.
      // A nucleus on the last mora labels like a flat phrase: the analysis
      // says which it is.
      if (nucleus == moras && (word == nullptr || word->accent == 0)) nucleus = 0;
      std::vector<std::string> pron;
      if (word) pron = pron_moras(word->pron, p == 0);
      const bool pron_aligns = static_cast<int>(pron.size()) == moras;
      for (int m = 0; m < moras; ++m) {
        const LabelMora& mora = phrase.moras[static_cast<std::size_t>(m)];
        if (pron_aligns && pron[static_cast<std::size_t>(m)] == "ー" && mora.consonant.empty() &&
            mora.nucleus == previous_nucleus) {
          notation += "ー";
        } else {
          const std::optional<std::string> kana = kana_of(mora);
          if (!kana) {
            return unreadable_trace("かなで書けない音 " + std::string(mora.consonant) + std::string(mora.nucleus));
          }
          notation += *kana;
        }
        previous_nucleus = mora.nucleus;
        if (m + 1 == nucleus) notation += "'";
      }
    }
    const bool question = group.back().question;
    if (g + 1 == groups->size()) {
      notation += question ? "？" : "。";
    } else if (question) {
      notation += "？";
    } else {
      const PauseKind kind = words_align ? words->pauses[g] : PauseKind::kComma;
      notation += kind == PauseKind::kNone         ? "/"
                  : kind == PauseKind::kDigitGroup ? ","
                  : kind == PauseKind::kComma      ? "、"
                                                   : "。";
    }
  }
  return notation;
}

}  // namespace mirupon::speech
