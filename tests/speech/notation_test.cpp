#include "speech/notation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/cp932.h"

namespace mirupon::speech {
namespace {

std::string sjis(const std::string& utf8) {
  auto bytes = cp932::from_utf8(utf8);
  EXPECT_TRUE(bytes.ok()) << utf8;
  return bytes.ok() ? *bytes : std::string();
}

// The utterance written back as phonemes: "|" between breath groups, "/"
// between accent phrases, "." between moras, the nucleus marked "'" and a
// question phrase ending in "?".
std::string shape(const Utterance& utterance) {
  std::string out;
  for (const BreathGroup& group : utterance.groups) {
    if (!out.empty()) out += " | ";
    for (std::size_t p = 0; p < group.phrases.size(); ++p) {
      const AccentPhrase& phrase = group.phrases[p];
      if (p > 0) out += " / ";
      for (std::size_t m = 0; m < phrase.moras.size(); ++m) {
        if (m > 0) out += ".";
        out += std::string(phrase.moras[m].consonant) + std::string(phrase.moras[m].nucleus);
        if (static_cast<int>(m) + 1 == phrase.accent) out += "'";
      }
      if (phrase.question) out += "?";
    }
  }
  return out;
}

std::string parsed_shape(const std::string& utf8) {
  const ParseResult result = parse_notation(sjis(utf8));
  if (result.error) {
    return "error " + std::to_string(static_cast<int>(result.error->code)) + " at " +
           std::to_string(result.error->position);
  }
  return shape(result.utterance);
}

struct Accepted {
  const char* notation;
  const char* shape;
};

class AcceptedNotation : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedNotation, ParsesIntoPhrasesAndMoras) {
  EXPECT_EQ(parsed_shape(GetParam().notation), GetParam().shape) << GetParam().notation;
}

INSTANTIATE_TEST_SUITE_P(
    Notation, AcceptedNotation,
    ::testing::Values(
        // The default speech text: the second ' in みるぽ'んで'す starts a
        // head-high phrase at で.
        Accepted{"これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。",
                 "ko.re.wa | mi.ru.po'.N / de'.su | ka.N.ta.N.na / o.N.se.e.ki'.go.u.o / ka'.ku.da.ke.de | "
                 "ko.to'.ba.o / sha.be'.ri.ma.su"},
        // Katakana reads as hiragana; ヴ is ゔ.
        Accepted{"ヴァイオリン", "va.i.o.ri.N"}, Accepted{"パーティー", "pa.a.ti.i"},
        // Pairs the table has join; others are read one by one.
        Accepted{"きゃ/しぇ/ちぇ/じぇ/ふぁ/てぃ/どぅ/つぉ/いぇ/うぉ",
                 "kya / she / che / je / fa / ti / du / tso / ye / wo"},
        Accepted{"くぁ", "ku.a"}, Accepted{"ゃ", "ya"}, Accepted{"ふゅ", "hyu"},
        Accepted{"ぢ/づ/を/ぢゃ", "ji / zu / o / ja"},
        // ー copies the sound before it, also across a / and after ん, っ and a devoiced vowel.
        Accepted{"かー/ー", "ka.a / a"}, Accepted{"んー", "N.N"}, Accepted{"っー", "cl.cl"}, Accepted{"_すー", "sU.U"},
        // _ devoices the vowel of the next kana, not ん or っ.
        Accepted{"_き_ん_っ", "kI.N.cl"},
        // Pauses: marks in a row make one pause; marks first make none.
        Accepted{"、,。あ、、,い。", "a | i"},
        // A question marks the phrase it follows, also across a /.
        Accepted{"そ'う/か？はい。", "so'.u / ka? | ha.i"}, Accepted{"か?", "ka?"}, Accepted{"か、？", "ka"},
        // Spaces of both widths and line breaks are ignored anywhere.
        Accepted{" か\r\n　き '", "ka.ki'"},
        // Accent on the last mora; two nuclei in a row of one-mora phrases.
        Accepted{"か'き'く'", "ka' / ki' / ku'"}, Accepted{"か'ー'", "ka' / a'"}));

struct Refused {
  const char* notation;  // UTF-8; \xNN escapes are raw bytes placed after conversion
  NotationError code;
  std::size_t position;
};

class RefusedNotation : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedNotation, GivesTheCodeAndBytePosition) {
  const ParseResult result = parse_notation(sjis(GetParam().notation));
  ASSERT_TRUE(result.error.has_value()) << GetParam().notation;
  EXPECT_EQ(result.error->code, GetParam().code) << GetParam().notation;
  EXPECT_EQ(result.error->position, GetParam().position) << GetParam().notation;
}

INSTANTIATE_TEST_SUITE_P(
    Notation, RefusedNotation,
    ::testing::Values(
        Refused{"", NotationError::kNothingToSay, 0}, Refused{" 、。/ ", NotationError::kNothingToSay, 0},
        Refused{"かな漢字", NotationError::kKanji, 4}, Refused{"abc", NotationError::kLatinOrDigit, 0},
        Refused{"か1", NotationError::kLatinOrDigit, 2}, Refused{"かＡ", NotationError::kLatinOrDigit, 2},
        Refused{"か２", NotationError::kLatinOrDigit, 2}, Refused{"か！", NotationError::kUnknownSymbol, 2},
        Refused{"か\t", NotationError::kUnknownSymbol, 2}, Refused{"かヶ", NotationError::kUnknownSymbol, 2},
        Refused{"か「き」", NotationError::kUnknownSymbol, 2}, Refused{"'か", NotationError::kStrayAccent, 0},
        Refused{"か''", NotationError::kStrayAccent, 3}, Refused{"か/'", NotationError::kStrayAccent, 3},
        Refused{"か、'", NotationError::kStrayAccent, 4}, Refused{"ーか", NotationError::kNothingToLengthen, 0},
        Refused{"か、ー", NotationError::kNothingToLengthen, 4}, Refused{"か_", NotationError::kStrayDevoicing, 2},
        Refused{"_、か", NotationError::kStrayDevoicing, 0}, Refused{"__か", NotationError::kStrayDevoicing, 0},
        Refused{"_'か", NotationError::kStrayDevoicing, 0}, Refused{"か_ー", NotationError::kStrayDevoicing, 2}));

TEST(NotationBytes, RefusesBytesThatAreNotCodePage932) {
  struct Case {
    std::string bytes;
    std::size_t position;
  };
  const std::string ka = sjis("か");
  for (const Case& c :
       {Case{ka + "\x82", 2},                                                     // lead byte at the end
        Case{ka + "\x82\x20" + ka, 2},                                            // lead byte with a bad trail byte
        Case{"\x80" + ka, 0}, Case{ka + "\xFF", 2}, Case{ka + "\x85\x40", 2}}) {  // a pair with no character
    const ParseResult result = parse_notation(c.bytes);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, NotationError::kInvalidBytes);
    EXPECT_EQ(result.error->position, c.position);
  }
}

TEST(NotationBytes, RefusesHalfWidthKatakanaAndControlBytes) {
  for (const std::string& bytes : {std::string("\xB6"), std::string("\x01"), std::string("\0", 1)}) {
    const ParseResult result = parse_notation(bytes);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->code, NotationError::kUnknownSymbol);
  }
}

TEST(NotationLength, RefusesTextsBeyondTheLimitAndAcceptsOneAtIt) {
  const std::string ka = sjis("か");
  std::string text;
  while (text.size() < kMaxTextBytes) text += ka;
  EXPECT_FALSE(parse_notation(text).error.has_value());
  text += ka;
  const ParseResult result = parse_notation(text);
  ASSERT_TRUE(result.error.has_value());
  EXPECT_EQ(result.error->code, NotationError::kTooLong);
}

TEST(NotationPauses, KeepsTheLongestMarkOfARun) {
  const ParseResult result = parse_notation(sjis("あ,い、う,。え？お"));
  ASSERT_FALSE(result.error.has_value());
  const auto& groups = result.utterance.groups;
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].pause_after, Pause::kShortPause);
  EXPECT_EQ(groups[1].pause_after, Pause::kNormal);
  EXPECT_EQ(groups[2].pause_after, Pause::kSentenceEnd);
  EXPECT_EQ(groups[3].pause_after, Pause::kSentenceEnd);
  EXPECT_TRUE(groups[3].phrases.back().question);
}

// The notation document's examples: those of the examples table are
// accepted, and each error example gives the code of its row.
TEST(NotationDocument, ExamplesDoWhatTheDocumentSays) {
  std::ifstream in(std::string(SPEECH_DOCS) + "/notation.md");
  ASSERT_TRUE(in.good());
  std::string line;
  std::string section;
  int accepted = 0;
  int refused = 0;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) section = line.substr(3, 2);
    if (line.rfind("| `", 0) == 0 && section == "6.") {
      const std::string example = line.substr(3, line.find('`', 3) - 3);
      EXPECT_EQ(parse_notation(sjis(example)).error, std::nullopt) << example;
      ++accepted;
    }
    if (line.rfind("| 1", 0) == 0 && section == "7.") {
      const int code = std::stoi(line.substr(2));
      const std::string examples = line.substr(line.rfind('|', line.size() - 2));
      for (std::size_t at = examples.find('`'); at != std::string::npos;
           at = examples.find('`', examples.find('`', at + 1) + 1)) {
        const std::string example = examples.substr(at + 1, examples.find('`', at + 1) - at - 1);
        const ParseResult result = parse_notation(sjis(example));
        ASSERT_TRUE(result.error.has_value()) << example;
        EXPECT_EQ(static_cast<int>(result.error->code), code) << example;
        ++refused;
      }
    }
  }
  EXPECT_GE(accepted, 5);
  EXPECT_GE(refused, 10);
}

TEST(NotationErrors, EveryCodeHasADescription) {
  for (int code = 100; code <= 109; ++code) {
    EXPECT_STRNE(describe(static_cast<NotationError>(code)), "音声記号列の誤りです") << code;
  }
}

}  // namespace
}  // namespace mirupon::speech
