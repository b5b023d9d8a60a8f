/*
 * Checks ProfileFile, an in-memory reader and editor of section/key text, against one hand-written
 * sample and several built inputs. The read tests fix the lookup rules: names ignore case and
 * surrounding spaces, the first section and first key win, one pair of quotes is stripped, CRLF
 * and LF endings mix, values are capped in bytes at a character boundary, and binary or very large
 * input still parses. The write tests check that set and remove edit the stored bytes in place,
 * put new keys after the last line of their section and new sections at the end, and that reads
 * after edits match a fresh parse of bytes().
 */
#include "store/profile_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirupon::store {
namespace {

// One string serves every read case. It mixes CRLF and LF, ends without a line ending, repeats the
// key Speed, and repeats a section that differs only in case ([speak]). It also holds a line with
// no '=' and a key that carries a quote.
const char* const kSample =
    "; written by hand\r\n"
    "[Speak]\r\n"
    "Use=1\r\n"
    "  Speed =  150  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Lonely\"=\"quote\r\n"
    "NoEquals\r\n"
    "Speed=999\r\n"
    "\r\n"
    "[speak]\r\n"
    "Interval=7\r\n"
    "\r\n"
    "[Text]\r\n"
    "StringCount=2\r\n"
    "0=\x82\xa0\r\n"
    "1=b\n"
    "[Tail]\r\n"
    "Last=end";

// One lookup. A value of std::nullopt means the key must read as absent, which is not the same as
// an empty string.
struct ReadCase {
  const char* section;
  const char* key;
  std::optional<std::string> value;
};

TEST(ProfileFileRead, FollowsTheProfileRules) {
  const ProfileFile profile(kSample);
  const ReadCase cases[] = {
      {"Speak", "Use", "1"},
      {"SPEAK", "use", "1"},              // names ignore letter case
      {" Speak ", " Use ", "1"},          // and surrounding spaces
      {"Speak", "Speed", "150"},          // trimmed; the first of two keys wins
      {"Speak", "Quoted", "  spaced  "},  // one pair of quotes removed
      {"Speak", "Single", "x"},
      {"Speak", "Lonely\"", "\"quote"},     // unmatched quotes stay
      {"Speak", "NoEquals", std::nullopt},  // a line without '=' has no value
      {"Speak", "Interval", std::nullopt},  // the repeated section is never read
      {"Text", "0", "\x82\xa0"},
      {"Text", "1", "b"},       // LF-only line ending
      {"Tail", "Last", "end"},  // last line without a line ending
      {"Missing", "Use", std::nullopt},
      {"Speak", "Missing", std::nullopt},
  };
  // Every row shares this one EXPECT, so the streamed section/key names the row that failed.
  for (const auto& c : cases) {
    EXPECT_EQ(profile.value(c.section, c.key), c.value) << c.section << "/" << c.key;
  }
}

TEST(ProfileFileRead, ListsTheKeysOfTheFirstMatchingSection) {
  const ProfileFile profile(kSample);
  // Keys come in file order with duplicates kept, so Speed appears twice. NoEquals is listed
  // although value() gives nothing for it, and the key Interval from the later [speak] section is
  // absent.
  EXPECT_EQ(profile.key_names("speak"),
            (std::vector<std::string>{"Use", "Speed", "Quoted", "Single", "Lonely\"", "NoEquals", "Speed"}));
  EXPECT_TRUE(profile.key_names("Missing").empty());
  // A bare key with no '=' still counts as present for has_key, even though value() returns
  // std::nullopt for it.
  EXPECT_TRUE(profile.has_key("Speak", "noequals"));
}

TEST(ProfileFileRead, CutsLongValuesAtACharacterBoundary) {
  // 2046 bytes of 'a' followed by a two-byte character: taking 2047 bytes
  // would split it, so the value ends before it.
  const std::string long_value = std::string(2046, 'a') + "\x82\xa0" + "tail";
  const ProfileFile profile("[S]\r\nK=" + long_value + "\r\n");
  EXPECT_EQ(profile.value("S", "K"), std::string(2046, 'a'));

  // With no multi-byte character at the cut, a 5000-byte value is cut to exactly kMaxValueBytes.
  const ProfileFile plain("[S]\r\nK=" + std::string(5000, 'z') + "\r\n");
  EXPECT_EQ(plain.value("S", "K")->size(), ProfileFile::kMaxValueBytes);
}

TEST(ProfileFileRead, CaseFoldingLeavesTrailBytesAlone) {
  // 0x82 0x41 and 0x82 0x61 are two different characters whose trail bytes
  // happen to be 'A' and 'a'.
  const ProfileFile profile("[\x82\x41]\r\nk=upper\r\n[\x82\x61]\r\nk=lower\r\n");
  EXPECT_EQ(profile.value("\x82\x41", "k"), "upper");
  EXPECT_EQ(profile.value("\x82\x61", "k"), "lower");
}

TEST(ProfileFileRead, SurvivesDamagedContent) {
  std::string binary;
  // 37 is odd, so (i * 37) & 0xFF runs through all 256 byte values. The noise therefore includes
  // '[', '=', CR, LF and NUL.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 37) & 0xFF);
  // A megabyte-long unclosed header sits after the real section and before more noise. The parser
  // must neither hang on it nor lose the earlier key, and bytes() must return the input byte for
  // byte.
  const std::string damaged = binary + "\n[Speak]\nUse=0\n" + std::string(1 << 20, '[') + "\n" + binary;
  const ProfileFile profile(damaged);
  EXPECT_EQ(profile.value("Speak", "Use"), "0");
  EXPECT_EQ(profile.bytes(), damaged);
}

TEST(ProfileFileRead, HandlesABigFile) {
  std::string big = "[Text]\r\n";
  // Each entry takes roughly 40 bytes, so 600000 of them pass the 20 MiB that the next assertion
  // checks.
  for (int i = 0; i < 600000; ++i) big += std::to_string(i) + "=a line of the message " + std::to_string(i) + "\r\n";
  ASSERT_GT(big.size(), 20u << 20);
  const ProfileFile profile(big);
  EXPECT_EQ(profile.value("Text", "599999"), "a line of the message 599999");
  // Key 600000 is one past the last entry written.
  EXPECT_EQ(profile.value("Text", "600000"), std::nullopt);
}

TEST(ProfileFileWrite, ReplacesAValueInPlaceKeepingEverythingElse) {
  ProfileFile profile(kSample);
  ASSERT_TRUE(profile.set("speak", "SPEED", "80"));
  std::string expected = kSample;
  // The whole 16-byte line, with its leading spaces and the padding around '=', becomes Speed=80.
  // The later duplicate Speed=999 and every other byte stay as they were.
  expected.replace(expected.find("  Speed =  150  "), 16, "Speed=80");
  EXPECT_EQ(profile.bytes(), expected);
  EXPECT_EQ(profile.value("Speak", "Speed"), "80");
}

TEST(ProfileFileWrite, AddsAKeyAfterTheLastLineOfItsSection) {
  ProfileFile profile("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(profile.set("A", "z", "3"));
  // z goes right after x=1, ahead of the blank line, so a blank line trailing a section does not
  // count as its last line.
  EXPECT_EQ(profile.bytes(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
  ASSERT_TRUE(profile.set("B", "w", "4"));
  EXPECT_EQ(profile.bytes(), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\nw=4\r\n");
}

TEST(ProfileFileWrite, AddsASectionAtTheEnd) {
  ProfileFile empty;
  ASSERT_TRUE(empty.set("Speak", "Use", "1"));
  EXPECT_EQ(empty.bytes(), "[Speak]\r\nUse=1\r\n");

  ProfileFile unterminated("[A]\nx=1");
  ASSERT_TRUE(unterminated.set("B", "y", "2"));
  // The LF-only source keeps its own endings. Its unterminated last line is closed with CRLF, then
  // a blank line, the header and the key follow, all with CRLF.
  EXPECT_EQ(unterminated.bytes(), "[A]\nx=1\r\n\r\n[B]\r\ny=2\r\n");
}

TEST(ProfileFileWrite, GivesABareKeyItsValue) {
  ProfileFile profile("[S]\r\nName\r\n");
  ASSERT_TRUE(profile.set("S", "name", "v"));
  // The bare key keeps its own spelling; only '=' and the value are added to that line.
  EXPECT_EQ(profile.bytes(), "[S]\r\nName=v\r\n");
}

TEST(ProfileFileWrite, RemovesOnlyTheFirstMatchingKey) {
  ProfileFile profile("[S]\r\na=1\r\nb=2\r\na=3\r\n");
  EXPECT_TRUE(profile.remove("s", "A"));
  EXPECT_EQ(profile.bytes(), "[S]\r\nb=2\r\na=3\r\n");
  // Once the first a is removed, the later a=3 becomes the first match.
  EXPECT_EQ(profile.value("S", "a"), "3");
  EXPECT_FALSE(profile.remove("S", "missing"));
  EXPECT_FALSE(profile.remove("Missing", "a"));
}

TEST(ProfileFileWrite, EditsReadTheSameAsTheFileReadAnew) {
  // Keys added and removed in the middle of the file, between reads that
  // keep the index in use: every read must match a fresh parse.
  ProfileFile profile(kSample);
  // Compares the edited object with a new ProfileFile built from its bytes, over sections and keys
  // that include some never written. Stale lookup state left over after an edit would show up as a
  // mismatch.
  const auto same_as_fresh = [&](const char* step) {
    const ProfileFile fresh(profile.bytes());
    for (const char* section : {"Speak", "speak", "Text", "Tail", "New"}) {
      EXPECT_EQ(profile.key_names(section), fresh.key_names(section)) << step << " " << section;
      for (const char* key : {"Use", "Speed", "Interval", "StringCount", "0", "1", "2", "3", "Last", "k", "NoEquals"}) {
        EXPECT_EQ(profile.value(section, key), fresh.value(section, key)) << step << " " << section << "/" << key;
      }
    }
  };
  ASSERT_TRUE(profile.set("Text", "2", "c"));
  same_as_fresh("add in the middle");
  ASSERT_TRUE(profile.set("Speak", "Interval", "3"));
  same_as_fresh("add to the first section");
  EXPECT_TRUE(profile.remove("Text", "0"));
  same_as_fresh("remove in the middle");
  ASSERT_TRUE(profile.set("Text", "0", "again"));
  ASSERT_TRUE(profile.set("Text", "StringCount", "4"));
  same_as_fresh("add back and change");
  EXPECT_TRUE(profile.remove("Speak", "Speed"));  // a repeated name: the later line takes over
  same_as_fresh("remove a repeated name");
  ASSERT_TRUE(profile.set("New", "k", "v"));
  ASSERT_TRUE(profile.set("Tail", "k", "w"));
  same_as_fresh("new section and the unterminated last line");
}

TEST(ProfileFileWrite, RefusesNamesAndValuesThatWouldChangeTheFilesShape) {
  ProfileFile profile;
  // Each refused input holds a line break, '=', '[' or ']', or is empty. Written out, any of these
  // would read back as a different line, key or section. No refused set may change bytes().
  EXPECT_FALSE(profile.set("S", "k", "two\nlines"));
  EXPECT_FALSE(profile.set("S", "a=b", "v"));
  EXPECT_FALSE(profile.set("S", "[k", "v"));
  EXPECT_FALSE(profile.set("S]", "k", "v"));
  EXPECT_FALSE(profile.set("", "k", "v"));
  EXPECT_EQ(profile.bytes(), "");
}

}  // namespace
}  // namespace mirupon::store
