// Everyday notices made ready for Open JTalk: the text each rule writes, and
// the reading that comes out of the real open_jtalk for it.

#include "speech/text_normalisation.h"

#include <gtest/gtest.h>

#include <string>

#include "speech/text_conversion.h"

namespace {

using mirupon::speech::text_for_reading;

struct Case {
  const char* typed;
  const char* read;
};

// What open_jtalk is given.
const Case prepared[] = {
    // Text without numbers or symbols goes through as it is, full-width
    // letters and all: Open JTalk's own reading stays.
    {"今日はいい天気ですね。", "今日はいい天気ですね。"},
    {"「ミルポン」です！ａｂｃ", "「ミルポン」です！ａｂｃ"},
    {"よろしく～", "よろしく～"},
    // Spaces: nothing between Japanese words, numbers and counters; one word
    // break between Latin words and numbers.
    {"午後 3 時　から", "午後3時から"},
    {"Hello   World", "Hello World"},
    {"Windows 11 の 更新", "Windows 11の更新"},
    // Clock times.
    {"18:00", "18時"},
    {"９：０５", "9時5分"},
    {"10:30:15", "10時30分15秒"},
    {"0:00", "零時"},
    {"午前0時", "午前零時"},
    {"比は16:9", "比は16:9"},
    {"予定：14:00 山田様", "予定：14時山田様"},
    // Leading zeros before a counter of time or date.
    {"10時05分", "10時5分"},
    {"９時０１分", "９時1分"},
    {"18時00分", "18時"},
    {"05月01日", "5月1日"},
    // Dates.
    {"2024-05-01", "2024年5月1日"},
    {"2024/5/1", "2024年5月1日"},
    {"2024.12.24", "2024年12月24日"},
    {"6/12(水)", "6月12日(水)"},
    {"13/1と1/2/3", "13/1と1/2/3"},
    {"2024-13-01", "2024の13の01"},
    // Ranges.
    {"10時～12時", "10時から12時"},
    {"10〜12時", "10から12時"},
    {"5~10人", "5から10人"},
    {"9:00-17:30", "9時から17時30分"},
    {"14時～です", "14時からです"},
    {"受付：～17:00", "受付：17時まで"},
    {"～5日(金)に提出", "5日まで(金)に提出"},
    {"2-3部", "2から3部"},
    {"1-2-3", "1の2の3"},
    {"3-2号室", "3の2号室"},
    // Phone numbers and postal codes keep their hyphens: Open JTalk reads
    // hyphenated digits one by one.
    {"03-1234-5678", "03-1234-5678"},
    {"０９０－１２３４－５６７８", "090-1234-5678"},
    {"(03)1234-5678", "03-1234-5678"},
    {"03(1234)5678", "03-1234-5678"},
    {"0120-123-456", "0120-123-456"},
    {"〒100-0001", "〒100-0001"},
    {"内線1234-5678へ", "内線1234-5678へ"},
    {"IDは 123 456 7890 です", "IDは123-456-7890です"},
    {"1000-2000円", "1000から2000円"},
    // Signs, temperatures, percentages, money, floors.
    {"気温は-3度", "気温はマイナス3度"},
    {"−3℃", "マイナス3度"},
    {"25°C、30°", "25度、30度"},
    {"°と′", "と"},
    {"+5度と±0.5", "プラス5度とプラスマイナス0.5"},
    {"％", "パーセント"},
    {"50％", "50％"},
    {"¥1,000と￥500と\\300", "1,000円と500円と300円"},
    {"$5、€10、＄", "5ドル、10ユーロ、ドル"},
    {"3Fの305号室", "3階の305号室"},
    {"B1F、B2階", "地下1階、地下2階"},
    // Hyphens in words.
    {"Wi-Fi", "Wi-Fi"},
    {"UTF-8とA-3", "UTF8とA3"},
    {"東京-大阪", "東京、大阪"},
    {"- 項目", "項目"},
    {"会議—延期", "会議―延期"},
    // Decoration and invisible characters.
    {"★本日休業★", "本日休業"},
    {"ゴミの日→月曜日", "ゴミの日、月曜日"},
    {"※注意♪。", "注意。"},
    {"よろしく🙇‍♂️", "よろしく"},
    {"1️⃣番", "1番"},
    {"\u200Bあ\uFEFFい\u200D", "あい"},
    {"あ\x01い\x7F\u00A0う", "あいう"},
    {"葛\U000E0100飾区", "葛飾区"},
    {"♀と♂", "♀と♂"},
};

TEST(TextForReading, EachRuleWritesWhatOpenJTalkReadsRight) {
  for (const Case& c : prepared) EXPECT_EQ(text_for_reading(c.typed).text, c.read) << c.typed;
}

TEST(TextForReading, EveryCharacterKnowsWhereItWasTyped) {
  const auto reading = text_for_reading("★気温は-3℃");
  ASSERT_EQ(reading.text, "気温はマイナス3度");
  const std::vector<std::size_t> origin = {1, 2, 3, 4, 4, 4, 4, 5, 6};
  EXPECT_EQ(reading.origin, origin);
}

// The kana of a notation: marks of accent, phrase and devoicing left out.
std::string kana(std::string notation) {
  std::string out;
  for (const char c : notation) {
    if (c != '\'' && c != '/' && c != '_') out += c;
  }
  return out;
}

// What comes out of open_jtalk, as a speaker reads it aloud.
const Case readings[] = {
    {"18:00", "じゅーはちじ。"},
    {"9:05に出発します", "くじごふんにしゅっぱつします。"},
    {"午後 3 時に戻ります", "ごごさんじにもどります。"},
    {"会議は 10 分後に始まります", "かいぎわじゅっぷんごにはじまります。"},
    {"10時05分", "じゅーじごふん。"},
    {"９時０１分", "くじいっぷん。"},
    {"18時00分に集合", "じゅーはちじにしゅーごー。"},
    {"0:00まで", "れーじまで。"},
    {"受付は9:00〜17:30です", "うけつけわくじからじゅーしちじさんじゅっぷんです。"},
    {"10:00-12:00は停電します", "じゅーじからじゅーにじわてーでんします。"},
    {"5～10人", "ごからじゅーにん。"},
    {"受付は～17:30", "うけつけわじゅーしちじさんじゅっぷんまで。"},
    {"2024-05-01", "にせんにじゅーよねんごがつついたち。"},
    {"6/12(水)", "ろくがつじゅーににちすいよーび。"},
    {"03-1234-5678", "ぜろさん,いちにーさんよん,ごーろくななはち。"},
    {"090-1234-5678", "ぜろきゅーぜろ,いちにーさんよん,ごーろくななはち。"},
    {"0120-123-456", "ぜろいちにーぜろ,いちにーさん,よんごーろく。"},
    {"(03)1234-5678", "ぜろさん,いちにーさんよん,ごーろくななはち。"},
    {"〒100-0001", "ゆーびんばんごーいちぜろぜろ,ぜろぜろぜろいち。"},
    {"IDは 123 456 7890 です", "あいでぃーわいちにーさん,よんごーろく,ななはちきゅーぜろです。"},
    {"気温は-3度です", "きおんわまいなすさんどです。"},
    {"-3℃", "まいなすさんど。"},
    {"25°C", "にじゅーごど。"},
    {"湿度は60%です", "しつどわろくじゅっぱーせんとです。"},
    {"¥1,000", "せんえん。"},
    {"$5", "ごどる。"},
    {"3Fの305号室", "さんがいのさんびゃくごごーしつ。"},
    {"B1F", "ちかいっかい。"},
    {"2-3部", "にからさんぶ。"},
    {"1-2-3", "いちのにのさん。"},
    {"Wi-Fi", "わいふぁい。"},
    {"UTF-8", "ゆーてぃーえふはち。"},
    {"e-mail", "いーめーる。"},
    {"ゴミの日→月曜日", "ごみのひ、げつよーび。"},
    {"お疲れさまでした😀", "おつかれさまでした。"},
    {"\uFEFFよろしくお願いします🙇‍♂️", "よろしくおねがいします。"},
};

TEST(NoticeReadings, EverydayNoticesReadAsASpeakerReadsThem) {
  if (mirupon::speech::missing_analysis()) GTEST_SKIP() << *mirupon::speech::missing_analysis();
  for (const Case& c : readings) {
    auto notation = mirupon::speech::convert_to_notation(c.typed);
    ASSERT_TRUE(notation.ok()) << c.typed << ": " << notation.error().message;
    EXPECT_EQ(kana(*notation), c.read) << c.typed << " → " << *notation;
  }
}

TEST(NoticeReadings, WordBreaksAndDigitGroupsShowInTheNotation) {
  if (mirupon::speech::missing_analysis()) GTEST_SKIP() << *mirupon::speech::missing_analysis();
  const Case notations[] = {
      // A space or hyphen between Latin words parts the phrases, with no
      // breath between them; the groups of a phone number get the short
      // pause.
      {"Hello World", "は'ろー/わ'ーるど。"},
      {"e-mail", "い'ー/め'ーる。"},
      {"03-1234-5678", "ぜろさ'ん,いちに'ー/さんよ'ん,ごーろ'く/ななは'ち。"},
  };
  for (const Case& c : notations) {
    auto notation = mirupon::speech::convert_to_notation(c.typed);
    ASSERT_TRUE(notation.ok()) << c.typed << ": " << notation.error().message;
    EXPECT_EQ(*notation, c.read) << c.typed;
  }
}

}  // namespace
