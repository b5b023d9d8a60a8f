#include "platform/cp932.h"

#include <gtest/gtest.h>

namespace mirupon {
namespace {

TEST(Cp932, RoundTripsJapaneseText) {
  const std::string text = "これわ、みるぽ'んで'す。簡単な音声記号 ABC ｱｲｳ ①";
  auto encoded = cp932::from_utf8(text);
  ASSERT_TRUE(encoded) << encoded.error().message;
  EXPECT_EQ(encoded->substr(0, 2), "\x82\xb1");  // こ
  auto decoded = cp932::to_utf8(*encoded);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(*decoded, text);
}

TEST(Cp932, RefusesTextItCannotHold) {
  auto encoded = cp932::from_utf8("ok 😀 here");
  ASSERT_FALSE(encoded);
  EXPECT_NE(encoded.error().message.find("😀"), std::string::npos);
  EXPECT_FALSE(cp932::from_utf8("한국어"));
  // Mapped onto other characters by the converter: refused, not changed.
  EXPECT_FALSE(cp932::from_utf8("¥100"));
  EXPECT_FALSE(cp932::from_utf8("‾"));
}

TEST(Cp932, KeepsTheCharactersJapaneseTextWritesTwoWays) {
  // The wave dash and the minus sign as Linux input methods type them.
  auto encoded = cp932::from_utf8("〜−");
  ASSERT_TRUE(encoded) << encoded.error().message;
  EXPECT_EQ(*encoded, "\x81\x60\x81\x7c");
}

TEST(Cp932, RefusesInvalidBytesWithTheirPosition) {
  auto decoded = cp932::to_utf8("ab\x82");  // a lead byte with nothing after it
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().message.find("3 バイト目"), std::string::npos);
  EXPECT_FALSE(cp932::to_utf8("\xa0"));
  EXPECT_FALSE(cp932::to_utf8("\xff"));
}

TEST(Cp932, LossyDecodingReplacesOnlyTheBadBytes) {
  EXPECT_EQ(cp932::to_utf8_lossy("a\xff\x82\xa0z"), "a\xEF\xBF\xBD\xE3\x81\x82z");
  EXPECT_EQ(cp932::to_utf8_lossy(""), "");
}

TEST(Cp932, CharacterLengthFollowsLeadBytes) {
  const std::string text = "a\x82\xa0\x82";
  EXPECT_EQ(cp932::char_length(text, 0), 1u);
  EXPECT_EQ(cp932::char_length(text, 1), 2u);
  EXPECT_EQ(cp932::char_length(text, 3), 1u);  // a lone lead byte at the end
}

}  // namespace
}  // namespace mirupon
