#include "speech/notation_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp932.h"

namespace mirupon::speech {
namespace {

using Lines = std::vector<std::string>;

std::string fault_message(const Lines& lines) {
  const NotationCheck check = check_notation(lines);
  return check.fault ? check.fault->message() : "(no fault)";
}

TEST(NotationFaults, NameTheLineAndCharacterWherePlayWouldRefuse) {
  struct Case {
    Lines lines;
    const char* message;
  };
  const Case cases[] = {
      {{"こんにちわ。", "きょ'うわ/いい/天気です。"},
       "2 行目 10 文字目「天」: 漢字は使えません (かなで書いてください)"},
      // An empty line between does not shift the count; spaces are characters.
      {{"あ、", "", "  'か"}, "3 行目 3 文字目「'」: アクセント記号 ' の前に音 (かな) がありません"},
      // A fault that the parser finds only at the end of the text.
      {{"かき", "く_"}, "2 行目 2 文字目「_」: 無声化記号 _ の後にかながありません"},
      {{"ーあ"}, "1 行目 1 文字目「ー」: 長音記号 ー の前に伸ばす音がありません"},
      {{"あいｕ"}, "1 行目 3 文字目「ｕ」: 英字・数字は使えません (かなで書いてください)"},
      // Code page 932 cannot hold it, so Play could not even be given the text.
      {{"あ", "い♫う"}, "2 行目 2 文字目「♫」: シフトJISにない文字は使えません"},
      {{"ゔぁいおりん"}, "1 行目 1 文字目「ゔ」: シフトJISにない文字です (カタカナの「ヴ」で書いてください)"},
      {{"", "  "}, "読み上げる文字がありません"},
      {{}, "読み上げる文字がありません"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_message(c.lines), c.message) << c.lines.back();
}

TEST(NotationFaults, AgreeWithWhatPlayIsGiven) {
  // The text Play gets is the lines joined with nothing between and no
  // carriage returns; a mark split over two lines is still one text.
  const Lines lines = {"か'\r", "き", "。"};
  auto joined = joined_notation(lines);
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(*joined, *cp932::from_utf8("か'き。"));
  EXPECT_FALSE(check_notation(lines).fault.has_value());
  EXPECT_FALSE(joined_notation({"♫"}).ok());

  // A NUL would end Play's C string early and hide the rest: both refuse
  // the text, at the same place.
  const Lines with_nul = {"あい", std::string("う\0え", 7)};
  const NotationCheck check = check_notation(with_nul);
  ASSERT_TRUE(check.fault.has_value());
  ASSERT_TRUE(check.fault->place.has_value());
  EXPECT_EQ(check.fault->place->line, 1);
  EXPECT_EQ(check.fault->place->column, 1);
  auto refused = joined_notation(with_nul);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(check.fault->message(), "2 行目 2 文字目「U+0000」: 音声記号列に使えない文字です");
  EXPECT_EQ(refused.error().message, "2 行目 2 文字目「U+0000」: NUL 文字は使えません");
}

TEST(NotationFaults, CountSoundMarksAsCharactersOfTheirOwn) {
  // A half-width sound mark and a combining one each take a column, as the
  // editor's positions do.
  const NotationCheck half_width = check_notation({"あかﾞき"});
  ASSERT_TRUE(half_width.fault.has_value());
  EXPECT_EQ(half_width.fault->place->column, 2) << half_width.fault->message();
  const NotationCheck combining = check_notation({"か\u3099き"});
  ASSERT_TRUE(combining.fault.has_value());
  EXPECT_EQ(combining.fault->place->column, 1) << combining.fault->message();
}

TEST(NotationFaults, RefuseAnOverlongTextWithoutAPlace) {
  std::string text;
  for (std::size_t i = 0; i <= kMaxTextBytes / 2; ++i) text += "あ";
  const NotationCheck check = check_notation({text});
  ASSERT_TRUE(check.fault.has_value());
  EXPECT_EQ(check.fault->code, NotationError::kTooLong);
  EXPECT_EQ(check.fault->message(), "文が長すぎます");
}

struct PitchCase {
  const char* notation;
  const char* letters;
};

class PitchSteps : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchSteps, FollowTheAccentOfEachPhrase) {
  const NotationCheck check = check_notation({GetParam().notation});
  ASSERT_FALSE(check.fault.has_value()) << check.fault->message();
  EXPECT_EQ(pitch_letters(check.groups), GetParam().letters) << GetParam().notation;
}

INSTANTIATE_TEST_SUITE_P(
    Notation, PitchSteps,
    ::testing::Values(
        // Head-high, middle-high, tail-high and flat phrases.
        PitchCase{"あ'め", "H'L。"}, PitchCase{"おか'し", "LH'L。"}, PitchCase{"さくら", "LHH。"},
        PitchCase{"ひ", "L。"},
        // A nucleus on the last mora has nothing to fall to: the voice keeps
        // the phrase level to its end, and the next phrase starts afresh.
        PitchCase{"おとこ'", "LHH。"}, PitchCase{"ひ'", "H。"}, PitchCase{"はし'", "LH。"},
        PitchCase{"あめ'/が/ふる", "LH/L/LH。"}, PitchCase{"はし'、わたる", "LH、LHH。"},
        // Every phrase starts again; the second ' starts a head-high phrase.
        PitchCase{"いい/て'んき", "LH/H'LL。"}, PitchCase{"みるぽ'んで'す", "LHH'L/H'L。"},
        // Devoiced moras keep their place in lower case; ー and ん are moras.
        PitchCase{"しま'_す", "LH'l。"}, PitchCase{"_き'ー", "h'l。"}, PitchCase{"とーきょー", "LHHH。"},
        // Pauses and a question.
        PitchCase{"はい,そう'です？", "LH,LH'LL？"}, PitchCase{"え'、いく。", "H、LH。"},
        // The default speech text.
        PitchCase{"これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。",
                  "LHH、LHH'L/H'L。LHHHH/LHHHH'LLL/H'LLLL、LH'LL/LH'LLL。"}));

TEST(PitchSteps, KeepTheSpellingAndPlaceOfEachMora) {
  const NotationCheck check = check_notation({"あ", "キョ'ー/_す"});
  ASSERT_FALSE(check.fault.has_value());
  ASSERT_EQ(check.groups.size(), 1u);
  const std::vector<PitchPhrase>& phrases = check.groups[0].phrases;
  ASSERT_EQ(phrases.size(), 2u);
  ASSERT_EQ(phrases[0].moras.size(), 3u);
  EXPECT_EQ(phrases[0].moras[1].spelling, "キョ");
  EXPECT_EQ(phrases[0].moras[1].place.line, 1);
  EXPECT_EQ(phrases[0].moras[1].place.column, 0);
  EXPECT_EQ(phrases[0].moras[2].spelling, "ー");
  EXPECT_EQ(phrases[0].moras[2].place.column, 3);
  EXPECT_EQ(phrases[1].moras[0].spelling, "す");
  EXPECT_EQ(phrases[1].moras[0].place.column, 6);
  EXPECT_TRUE(phrases[1].moras[0].devoiced);
}

}  // namespace
}  // namespace mirupon::speech
