/*
 * Checks the small data files kept in the data folder: a one-byte font style, speech text read
 * either as joined raw bytes or as CP932 lines ending in CR LF, the one-time move of an old speech
 * file, and preparing the folder itself. Readers return a nested result. The outer check fails
 * when reading goes wrong, such as on a lone lead byte, and the inner one is empty when the file
 * is missing. Each test works inside its own TempFolder, writing raw bytes with write_bytes and
 * comparing with read_bytes.
 */
#include "store/data_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/cp932.h"
#include "store/password_record.h"
#include "store/settings_file.h"
#include "tests/support/temp_folder.h"

namespace mirupon::store {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// The four style flags come from the low four bits of the first byte: 0x03 sets the first two,
// 0x0c the last two, and 0xf1 keeps only bit 0. An empty file gives a default style, not a missing
// one.
TEST(FontStyleFile, ReadsOnlyTheFirstByte) {
  TempFolder temp;
  const std::string path = temp / "Data.dat";
  const struct {
    std::string bytes;
    FontStyle style;
  } cases[] = {
      {"", {}},
      {"\x03", {true, true, false, false}},
      {"\x0c", {false, false, true, true}},
      {"\xf1", {true, false, false, false}},  // unknown bits ignored
      {std::string("\x02\x01garbage", 9), {false, true, false, false}},
  };
  for (const auto& c : cases) {
    write_bytes(path, c.bytes);
    auto style = read_font_style(path);
    ASSERT_TRUE(style && *style);
    EXPECT_EQ(**style, c.style) << static_cast<int>(c.bytes.empty() ? 0 : c.bytes[0]);
  }
  auto missing = read_font_style(temp / "none");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// Writing maps the flags back to bits, the inverse of reading: the first and third flags set give
// 0x05.
TEST(FontStyleFile, WritesOneByte) {
  TempFolder temp;
  ASSERT_TRUE(write_font_style(temp / "Data.dat", FontStyle{true, false, true, false}));
  EXPECT_EQ(read_bytes(temp / "Data.dat"), "\x05");
}

// Line breaks of either kind are removed, not replaced, so lines run together and a file of blank
// lines reads as empty text. Bytes are not decoded here, so invalid CP932 passes through
// unchanged.
TEST(SpeechTextFile, JoinsItsLinesAndDropsCarriageReturns) {
  TempFolder temp;
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"X\r\nY\r\n", "XY"},
      {"X\rY\nZ", "XYZ"},
      {"\r\n\r\n", ""},
      {"", ""},
      {"\x82\xa0\r\n\x82\xa2", "\x82\xa0\x82\xa2"},
      {"bad \xff bytes stay", "bad \xff bytes stay"},  // passed on untouched
  };
  for (const auto& c : cases) {
    write_bytes(temp / "Speak3.txt", c.bytes);
    auto text = read_speech_text(temp / "Speak3.txt");
    ASSERT_TRUE(text && *text);
    EXPECT_EQ(**text, c.text);
  }
  auto missing = read_speech_text(temp / "Speak4.txt");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// Lines given in UTF-8 are stored as CP932, and every line, the empty one included, ends in CR LF.
// Reading them back returns the same UTF-8 lines.
TEST(SpeechTextFile, WritesCodePage932LinesEndingInCrLf) {
  TempFolder temp;
  const std::string path = temp / "Speak1.txt";
  ASSERT_TRUE(write_text_lines(path, {"これわ、みるぽ'んで'す。", "", "か'く"}));
  EXPECT_EQ(read_bytes(path), *cp932::from_utf8("これわ、みるぽ'んで'す。\r\n\r\nか'く\r\n"));
  auto lines = read_text_lines(path);
  ASSERT_TRUE(lines && *lines);
  EXPECT_EQ(**lines, (std::vector<std::string>{"これわ、みるぽ'んで'す。", "", "か'く"}));
}

// A line with no CP932 form (an emoji) or an embedded newline fails the whole write, and the old
// file stays byte for byte. A lone lead byte 0x82 fails the read outright instead of reporting a
// missing file.
TEST(SpeechTextFile, RefusesWhatItCannotStoreAndKeepsTheOldFile) {
  TempFolder temp;
  const std::string path = temp / "N_Speak.txt";
  write_bytes(path, "old\r\n");
  EXPECT_FALSE(write_text_lines(path, {"ok", "😀"}));
  EXPECT_FALSE(write_text_lines(path, {"two\nlines"}));
  EXPECT_EQ(read_bytes(path), "old\r\n");
  write_bytes(path, "\x82");
  EXPECT_FALSE(read_text_lines(path));
}

TEST(OldSpeechText, MovesOnceAndNeverReplaces) {
  TempFolder temp;
  const std::string folder = temp.path().string() + "/";
  write_bytes(temp / "Speak.txt", "old");
  move_old_speech_text(folder);
  EXPECT_FALSE(std::filesystem::exists(temp / "Speak.txt"));
  EXPECT_EQ(read_bytes(temp / "Speak1.txt"), "old");

  write_bytes(temp / "Speak.txt", "older");
  move_old_speech_text(folder);
  EXPECT_EQ(read_bytes(temp / "Speak.txt"), "older");
  EXPECT_EQ(read_bytes(temp / "Speak1.txt"), "old");

  move_old_speech_text(temp / "no/such/folder/");  // nothing to move, nothing happens
}

// A plain file standing where a folder must go stops preparation, and the error message begins
// with the path of the target file.
TEST(DataFolder, IsPreparedBeforeAWrite) {
  TempFolder temp;
  const std::string folder = temp / "Zelvanta/MiruponData/";
  ASSERT_TRUE(prepare_data_folder(folder, folder + "record1.dat"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  write_bytes(temp / "blocked", "x");
  Status status = prepare_data_folder(temp / "blocked/MiruponData/", temp / "blocked/MiruponData/record1.dat");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message.rfind(temp / "blocked/MiruponData/record1.dat に書き込めません", 0), 0u);
}

// A first write must work before the data folder exists, from whichever
// writer comes first.
TEST(DataFolder, EveryWriterPreparesItBeforeItsFirstWrite) {
  // Each writer runs in a fresh TempFolder whose Zelvanta/MiruponData folder does not exist yet,
  // so each one has to create the folder on its own.
  const struct {
    const char* file;
    std::function<Status(const std::string&)> write;
  } writers[] = {
      {"record1.dat", [](const std::string& path) { return write_password_record(path, "pw"); }},
      {"Data.dat",
       [](const std::string& path) {
         return write_font_style(path, FontStyle{true, false, false, false});
       }},
      {"Speak1.txt", [](const std::string& path) { return write_text_lines(path, {"あ"}); }},
      {"Settei.ini",
       [](const std::string& path) -> Status {
         auto file = SettingsFile::open(path);
         if (!file) return file.error();
         return file->write_int(Key::kSpeakUse, 1);
       }},
  };
  for (const auto& writer : writers) {
    TempFolder temp;
    const std::string path = temp / "Zelvanta/MiruponData/" + writer.file;
    const Status written = writer.write(path);
    EXPECT_TRUE(written) << writer.file << ": " << (written ? "" : written.error().message);
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << writer.file;
  }
}

}  // namespace
}  // namespace mirupon::store
