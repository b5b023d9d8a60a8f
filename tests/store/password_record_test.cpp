/*
 * Checks the password record, laid out as 102 little-endian 32-bit slots (408 bytes): a hundred
 * character codes, then CodeCount, then Shift. scramble builds a record, to_bytes lays it out, and
 * parse_record reads bytes of any length into a StoredRecord. write_password_record and
 * read_password_record put it on disk, where it gets mode 0600.
 */
#include "store/password_record.h"

#include <sys/stat.h>

#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace mirupon::store {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// Rebuilds slot i from four bytes, lowest first. Bytes go through unsigned char so 0xFF is not
// sign-extended, and assembly happens in uint32_t so a set high bit only becomes the sign at the
// final cast. For example, bytes 01 00 00 00 give 1. The caller must supply at least 4*i+4 bytes.
std::int32_t slot(const std::string& bytes, std::size_t i) {
  std::uint32_t value = 0;
  for (std::size_t b = 0; b < 4; ++b)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
  return static_cast<std::int32_t>(value);
}

TEST(PasswordRecord, LaysOutCodesCountAndShift) {
  TempFolder temp;
  const std::string path = temp / "record1.dat";
  ASSERT_TRUE(write_password_record(path, "A", 7));
  const std::string bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 408u);
  // With shift 7, the one code is 'A' + 7 + ScrambleOffset, and each unused slot holds 0 + 7 +
  // ScrambleOffset, so empty slots are never zero.
  EXPECT_EQ(slot(bytes, 0), 'A' + 7 + ScrambleOffset);
  for (std::size_t i = 1; i < 100; ++i) ASSERT_EQ(slot(bytes, i), 7 + ScrambleOffset) << i;
  EXPECT_EQ(slot(bytes, 100), 1);                 // CodeCount
  EXPECT_EQ(slot(bytes, 101), 7);                 // Shift
  EXPECT_EQ(bytes.find('A'), std::string::npos);  // never shown as text

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PasswordRecord, AHundredCharactersFillEverySlot) {
  TempFolder temp;
  std::string password;
  // '!' + (i % 9) cycles through nine printable characters with no star or space, so all 100 slots
  // are filled.
  for (int i = 0; i < 100; ++i) password += static_cast<char>('!' + (i % 9));
  ASSERT_TRUE(write_password_record(temp / "r", password));
  auto stored = read_password_record(temp / "r");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->stored_length(), 100);
  EXPECT_EQ((*stored)->password(), password);
}

TEST(PasswordRecord, EachWriteDrawsItsOwnShift) {
  TempFolder temp;
  ASSERT_TRUE(write_password_record(temp / "a", "Secret~1", 3));
  ASSERT_TRUE(write_password_record(temp / "b", "Secret~1", 58));
  const std::string a = read_bytes(temp / "a");
  const std::string b = read_bytes(temp / "b");
  // Shifts 3 and 58 differ, so all 100 slots differ between the two files, yet both decode to the
  // same password.
  for (std::size_t i = 0; i < 100; ++i) EXPECT_NE(slot(a, i), slot(b, i)) << i;
  EXPECT_EQ(parse_record(a).password(), "Secret~1");
  EXPECT_EQ(parse_record(b).password(), "Secret~1");

  // Random shifts stay within 0 to 99 and do not all repeat.
  std::set<std::int32_t> shifts;
  // Forty writes without a given shift each read slot 101 back; a shift that never changed would
  // leave only one value in the set.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(write_password_record(temp / "c", "pw"));
    const std::int32_t shift = slot(read_bytes(temp / "c"), 101);
    ASSERT_GE(shift, 0);
    ASSERT_LE(shift, 99);
    shifts.insert(shift);
  }
  EXPECT_GT(shifts.size(), 1u);
}

// A refused password creates no file at all. Empty, a star, a space, 101 characters, a tab or a
// non-ASCII byte are refused, while printable ASCII such as !~aZ09 is accepted.
TEST(PasswordRecord, RefusesPasswordsTheDialogsNeverStore) {
  TempFolder temp;
  for (const std::string& bad : {std::string(), std::string("with*star"), std::string("space here"),
                                 std::string(101, 'a'), std::string("tab\t"), std::string("\x82\xa0")}) {
    EXPECT_FALSE(write_password_record(temp / "r", bad)) << bad;
  }
  EXPECT_FALSE(std::filesystem::exists(temp / "r"));
  EXPECT_TRUE(is_valid_password("!~aZ09"));
}

// A file of 404 bytes ends just after CodeCount (slots 0 to 100), so the length is known but the
// shift is not. One byte fewer gives length 0, and bytes beyond the 408 of a record change
// nothing.
TEST(PasswordRecord, ReadsFilesOfAnyLengthSafely) {
  const std::string good = to_bytes(scramble("pass", 12));
  const struct {
    const char* name;
    std::string bytes;
    int length;
    std::string password;
  } cases[] = {
      {"empty file", "", 0, ""},
      {"too short to hold the count", good.substr(0, 403), 0, ""},
      {"count but no shift", good.substr(0, 404), 4, std::string(4, '\0')},
      {"whole record", good, 4, "pass"},
      {"longer file", good + std::string(5000, '\x7f'), 4, "pass"},
  };
  for (const auto& c : cases) {
    const StoredRecord stored = parse_record(c.bytes);
    EXPECT_EQ(stored.stored_length(), c.length) << c.name;
    if (c.name != std::string("count but no shift")) {
      EXPECT_EQ(stored.password(), c.password) << c.name;
    }
  }
  // Without its shift the codes decode off by 12, but the length holds.
  EXPECT_EQ(parse_record(good.substr(0, 404)).password().size(), 4u);
}

// Counts of 0, negative, 101 or very large mean no password rather than being clamped into range.
TEST(PasswordRecord, CountsOutsideOneToAHundredHoldNoPassword) {
  for (std::int32_t count : {0, -1, 101, 1 << 30}) {
    PasswordRecord record = scramble("abc", 5);
    record.CodeCount = count;
    const StoredRecord stored = parse_record(to_bytes(record));
    EXPECT_EQ(stored.stored_length(), 0) << count;
    EXPECT_EQ(stored.password(), "") << count;
  }
}

// The expected bytes are the low byte of code minus ScrambleOffset minus shift, taken in unsigned
// arithmetic. INT32_MIN is 0x80000000, giving (0x80000000 - ScrambleOffset) & 0xFF, and
// ScrambleOffset + 0x1E9 with shift 0 leaves 0x1E9, whose low byte is 0xE9.
TEST(PasswordRecord, HandEditedSlotsDecodeToTheirLowByte) {
  PasswordRecord record = scramble("ab", 0);
  record.Codes[0] = std::numeric_limits<std::int32_t>::min();  // would overflow signed arithmetic
  record.Codes[1] = ScrambleOffset + 0x1E9;                    // low byte 0xE9
  const std::string password = parse_record(to_bytes(record)).password();
  ASSERT_EQ(password.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(password[0]), (0x80000000u - static_cast<std::uint32_t>(ScrambleOffset)) & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(password[1]), 0xE9);
}

// There are three outcomes. A missing file means no record, a path that cannot be opened is an
// error, and a directory in the record's place also counts as no record.
TEST(PasswordRecord, MissingAndUnreadableFilesDiffer) {
  TempFolder temp;
  auto missing = read_password_record(temp / "record2.dat");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // A link to itself is there but cannot be opened; a folder holds no record.
  std::filesystem::create_symlink("record2.dat", temp / "record2.dat");
  EXPECT_FALSE(read_password_record(temp / "record2.dat"));
  std::filesystem::create_directory(temp / "record1.dat");
  auto folder = read_password_record(temp / "record1.dat");
  ASSERT_TRUE(folder);
  EXPECT_FALSE(*folder);
}

}  // namespace
}  // namespace mirupon::store
