/*
 * Checks PasswordEntry's rule for which text it accepts, how it fills its record code by code, and
 * that registering writes a record the saver's reader decodes back. Acceptance shows both in the
 * return of text_changed or text_changed_bytes and in valid(). A successful register_in masks the
 * shown text and clears valid().
 */
#include "dialogs/password_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "store/password_record.h"
#include "tests/support/temp_folder.h"

namespace mirupon::dialogs {
namespace {

TEST(PasswordEntry, AcceptsOnlyPrintableAsciiWithoutTheMaskCharacter) {
  struct Case {
    std::string text;
    bool valid;
  };
  // Accepted text is 1 to 100 characters, each from '!' through '~' except '*'. "!~09AZaz" tries
  // the ends of that range, while space, tab, '*', kana, 101 characters and empty text are each
  // refused.
  const Case cases[] = {
      {"abc", true},   {"!~09AZaz", true}, {std::string(100, 'x'), true},
      {"a b", false},  {"a*b", false},     {"a\tb", false},
      {"パス", false}, {"abcあ", false},   {std::string(101, 'x'), false},
      {"", false},
  };
  for (const Case& c : cases) {
    PasswordEntry entry;
    EXPECT_EQ(entry.text_changed(QString::fromStdString(c.text)), c.valid) << c.text;
    EXPECT_EQ(entry.valid(), c.valid) << c.text;
  }
}

TEST(PasswordEntry, FillsTheRecordUpToTheFirstBadByte) {
  PasswordEntry entry;
  // The space at index 2 stops the copy: Codes 0 and 1 hold 'a' and 'b' and the rest are -1, yet
  // CodeCount still counts all 4 bytes.
  EXPECT_FALSE(entry.text_changed_bytes("ab c"));
  EXPECT_EQ(entry.record().CodeCount, 4);
  EXPECT_EQ(entry.record().Codes[0], 'a');
  EXPECT_EQ(entry.record().Codes[1], 'b');
  EXPECT_EQ(entry.record().Codes[2], -1);
  EXPECT_EQ(entry.record().Codes[3], -1);
}

TEST(PasswordEntry, EmptyOrOverlongTextLeavesTheRecordAlone) {
  PasswordEntry entry;
  ASSERT_TRUE(entry.text_changed_bytes("key"));
  EXPECT_FALSE(entry.text_changed_bytes(""));
  EXPECT_FALSE(entry.text_changed_bytes(std::string(101, 'z')));
  // Both refused texts leave the record from "key" as it was: count 3, last code 'y'.
  EXPECT_EQ(entry.record().CodeCount, 3);
  EXPECT_EQ(entry.record().Codes[2], 'y');
}

TEST(PasswordEntry, RegistrationWritesARecordTheSaverDecodes) {
  testing::TempFolder temp;
  // The data folder does not exist yet: registration makes it.
  const std::string data_folder = temp / "Zelvanta/MiruponData/";
  PasswordEntry entry;
  ASSERT_TRUE(entry.text_changed(QStringLiteral("Ab9")));
  auto shown = entry.register_in(data_folder, "record1.dat", 42);
  ASSERT_TRUE(shown.ok()) << shown.error().message;
  EXPECT_EQ(*shown, QStringLiteral("***"));
  EXPECT_FALSE(entry.valid());

  auto stored = store::read_password_record(data_folder + "record1.dat");
  ASSERT_TRUE(stored.ok() && stored->has_value());
  EXPECT_EQ((*stored)->password(), "Ab9");
  EXPECT_EQ((*stored)->record.Shift, 42);
  auto length = stored_password_length(data_folder + "record1.dat");
  ASSERT_TRUE(length.ok() && length->has_value());
  EXPECT_EQ(**length, 3);
  // After a registration valid() is false, so registering again fails.
  EXPECT_FALSE(entry.register_in(data_folder, "record1.dat").ok()) << "nothing new to register";
}

}  // namespace
}  // namespace mirupon::dialogs
