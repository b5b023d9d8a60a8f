/*
 * Checks parse_integer and SettingsFile, which reads typed values from Settei.ini through a key
 * table with per-key defaults and writes them back. A value that is absent, does not parse or is
 * not valid code page 932 reads as the key's default. A missing file reads as empty, while one
 * that cannot be opened fails open. Each write starts from the bytes on disk, stores text as code
 * page 932 and creates missing parent folders. A failed write, an oversized result or text the
 * code page cannot hold leaves the file as it was and gives an error that names the path.
 */
#include "store/settings_file.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include "platform/cp932.h"
#include "tests/support/temp_folder.h"

namespace mirupon::store {
namespace {

using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;

// Accepts an optional sign with decimal digits, or an unsigned 0x/0X hex number, with no
// surrounding spaces. Hex is taken as 32 bits and reinterpreted, so 0xFFFFFFFF gives -1, while a
// decimal value outside the int range is rejected.
TEST(ParseInteger, AcceptsDecimalAndHexadecimalOnly) {
  const struct {
    const char* text;
    std::optional<int> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+5", 5},
      {"0x1F", 31},
      {"0X1f", 31},
      {"0xFFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},  // out of 32 bits
      {"0x100000000", std::nullopt},
      {"", std::nullopt},
      {"12abc", std::nullopt},
      {"abc", std::nullopt},
      {"0x", std::nullopt},
      {"1.5", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"-0x10", std::nullopt},
      {"$10", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_integer(c.text), c.value) << "'" << c.text << "'";
}

TEST(SettingsFileRead, UsesTheKeysDefaultWhereAValueCannotBeRead) {
  TempFolder temp;
  write_bytes(temp / "Settei.ini",
              "[Speak]\r\nUse=0\r\nSpeed=fast\r\nInterval=0x2\r\n[Font]\r\nName=\x82\r\n[MojiColor]\r\nR=300\r\n");
  auto ini = SettingsFile::open(temp / "Settei.ini");
  ASSERT_TRUE(ini);
  EXPECT_FALSE(ini->read_bool(Key::kSpeakUse));
  EXPECT_EQ(ini->read_int(Key::kSpeakSpeed), 100);  // not an integer
  EXPECT_EQ(ini->read_int(Key::kSpeakInterval), 2);
  EXPECT_EQ(ini->read_string(Key::kFontName), "ＭＳ ゴシック");  // not valid code page 932
  EXPECT_EQ(ini->read_int(Key::kMojiColorR), 300);               // no range check
  EXPECT_EQ(ini->read_int(Key::kMojiColorG), 231);               // absent
  // Neither method key is in the file, so each reads its default: 5 on and 6 off.
  EXPECT_TRUE(ini->read_bool(display_method_key(5)));
  EXPECT_FALSE(ini->read_bool(display_method_key(6)));
}

TEST(SettingsFileRead, AMissingFileReadsAsEmptyAndAnUnreadableOneIsAnError) {
  TempFolder temp;
  auto missing = SettingsFile::open(temp / "Settei.ini");
  ASSERT_TRUE(missing);
  // The missing file opens, and every read returns the key's default, here Speak/Use on.
  EXPECT_TRUE(missing->read_bool(Key::kSpeakUse));
  // A link to itself is there but cannot be opened.
  std::filesystem::create_symlink("Loop.ini", temp / "Loop.ini");
  EXPECT_FALSE(SettingsFile::open(temp / "Loop.ini"));
}

TEST(SettingsFileWrite, EveryWriteReachesTheDiskAndKeepsTheRest) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  write_bytes(path, "; mine\r\n[Speak]\r\nUse=1\r\n");
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  ASSERT_TRUE(ini->write_bool(Key::kSpeakUse, false));
  EXPECT_EQ(read_bytes(path), "; mine\r\n[Speak]\r\nUse=0\r\n");
  // A key in a section the file lacks gets a new section, added after a blank line. The text is
  // stored as code page 932 and read back as UTF-8.
  ASSERT_TRUE(ini->write_string(Key::kFontName, "ＭＳ Ｐゴシック"));
  EXPECT_EQ(read_bytes(path),
            "; mine\r\n[Speak]\r\nUse=0\r\n\r\n[Font]\r\nName=" + *cp932::from_utf8("ＭＳ Ｐゴシック") + "\r\n");
  EXPECT_EQ(ini->read_string(Key::kFontName), "ＭＳ Ｐゴシック");
}

TEST(SettingsFileWrite, StartsFromWhatIsOnDiskNow) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  // Both objects are opened on the same path while it does not exist yet. The second write starts
  // from the file the first one created, so both values survive.
  auto display = SettingsFile::open(path);
  auto speech = SettingsFile::open(path);
  ASSERT_TRUE(display && speech);
  ASSERT_TRUE(speech->write_int(Key::kSpeakSpeed, 200));
  ASSERT_TRUE(display->write_bool(Key::kSpeakUse, true));
  auto reread = SettingsFile::open(path);
  EXPECT_EQ(reread->read_int(Key::kSpeakSpeed), 200);
  EXPECT_TRUE(reread->read_bool(Key::kSpeakUse));
}

TEST(SettingsFileWrite, CreatesTheDataFolderWithItsParents) {
  TempFolder temp;
  const std::string path = temp / "Zelvanta/MiruponData/Settei.ini";
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  // None of the folders under temp exist yet; the write creates the whole chain.
  ASSERT_TRUE(ini->write_int(Key::kSpeedValue, 5));
  EXPECT_EQ(read_bytes(path), "[Speed]\r\nValue=5\r\n");
}

TEST(SettingsFileWrite, AFolderThatCannotBeMadeNamesTheFile) {
  TempFolder temp;
  // A regular file stands where a folder must go, so the folder chain cannot be made. The error
  // message must begin with the path followed by the write-failure text.
  write_bytes(temp / "Zelvanta", "a file where the folder should be");
  const std::string path = temp / "Zelvanta/MiruponData/Settei.ini";
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  Status status = ini->write_int(Key::kSpeedValue, 5);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message.rfind(path + " に書き込めません", 0), 0u) << status.error().message;
}

TEST(SettingsFileWrite, AFailedWriteLeavesTheFileAsItWas) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  const std::string before = "[Speak]\r\nUse=1\r\n" + std::string(64, ';') + "\r\n";
  write_bytes(path, before);
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  // Writing any file past 16 bytes now fails. SIGXFSZ is ignored so the failing write returns an
  // error instead of killing the process. The limit and handler are restored before any assertion
  // can stop the test.
  small.rlim_cur = 16;
  ::setrlimit(RLIMIT_FSIZE, &small);
  Status status = ini->write_bool(Key::kSpeakUse, false);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find(path + " に書き込めません"), std::string::npos);
  // The existing file is larger than the limit, yet it stays byte for byte, and the object still
  // reads Use as on.
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_TRUE(ini->read_bool(Key::kSpeakUse));
}

TEST(SettingsFileWrite, RefusesTextThatCodePage932CannotHold) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  write_bytes(path, "[Text]\r\nStringCount=1\r\n0=old\r\n");
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  EXPECT_FALSE(ini->write_string(Key::kFontName, "Noto 😀"));
  // A list with one entry the code page cannot hold is refused as a whole. The error names that
  // text, and the convertible entry is not written either.
  Status list = ini->write_list(kMessageList, {"new", "한국어"});
  ASSERT_FALSE(list);
  EXPECT_NE(list.error().message.find("한"), std::string::npos);
  EXPECT_EQ(read_bytes(path), "[Text]\r\nStringCount=1\r\n0=old\r\n");
}

struct ListCase {
  const char* name;
  std::string before;
  std::vector<std::string> entries;
  std::string after;
};

TEST(SettingsFileWrite, NumberedListsDropTheEntriesOfALongerList) {
  // Entries past the new count are deleted and StringCount is rewritten. A missing [Text] section
  // is added at the end.
  const ListCase cases[] = {
      {"five to two deletes 2, 3 and 4",
       "[Text]\r\nStringCount=5\r\n0=a\r\n1=b\r\n2=c\r\n3=d\r\n4=e\r\n",
       {"x", "y"},
       "[Text]\r\nStringCount=2\r\n0=x\r\n1=y\r\n"},
      {"two to five deletes nothing",
       "[Text]\r\nStringCount=2\r\n0=a\r\n1=b\r\n",
       {"1", "2", "3", "4", "5"},
       "[Text]\r\nStringCount=5\r\n0=1\r\n1=2\r\n2=3\r\n3=4\r\n4=5\r\n"},
      {"to none, when no key 0 is left over", "[Text]\r\nStringCount=0\r\n", {}, "[Text]\r\nStringCount=0\r\n"},
      {"to none deletes every entry", "[Text]\r\nStringCount=2\r\n0=a\r\n1=b\r\n", {}, "[Text]\r\nStringCount=0\r\n"},
      {"a new section", "[Speak]\r\nUse=1\r\n", {"a"}, "[Speak]\r\nUse=1\r\n\r\n[Text]\r\nStringCount=1\r\n0=a\r\n"},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const std::string path = temp / "Settei.ini";
    write_bytes(path, c.before);
    auto ini = SettingsFile::open(path);
    ASSERT_TRUE(ini);
    ASSERT_TRUE(ini->write_list(kMessageList, c.entries)) << c.name;
    EXPECT_EQ(read_bytes(path), c.after) << c.name;
  }
}

TEST(SettingsFileWrite, AListIsWrittenInOneReplacement) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  write_bytes(path, "[Text]\r\nStringCount=3\r\n0=a\r\n1=b\r\n2=c\r\n");
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  // inotify reports IN_MOVED_TO for each name renamed into the folder. Exactly one event for
  // Settei.ini means the 200 entries arrived in one replacement. The nonblocking read takes
  // whatever events are queued once write_list has returned.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, temp.path().c_str(), IN_MOVED_TO), 0);
  std::vector<std::string> entries;
  for (int n = 0; n < 200; ++n) entries.push_back("entry " + std::to_string(n));
  ASSERT_TRUE(ini->write_list(kMessageList, entries));
  alignas(inotify_event) char buffer[64 * 1024];
  const ssize_t got = ::read(watch, buffer, sizeof buffer);
  ::close(watch);
  int renames = 0;
  for (ssize_t at = 0; at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if (std::string(event->name) == "Settei.ini") ++renames;
    // Each event is a fixed header followed by len bytes of name, so the next event starts after
    // both.
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  EXPECT_EQ(renames, 1);
  // read_int and read_text also take a section and key directly; read_int takes a default as well.
  EXPECT_EQ(ini->read_int("Text", "StringCount", 0), 200);
  EXPECT_EQ(ini->read_text("Text", "199"), "entry 199");
}

TEST(SettingsFile, ATooLargeFileIsRefusedAndNeverWrittenShort) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  std::string huge = "[Speak]\r\nUse=1\r\n;" + std::string(kMaxSettingsFileBytes, 'x') + "\r\n";
  write_bytes(path, huge);
  // A file larger than kMaxSettingsFileBytes is refused at open.
  EXPECT_FALSE(SettingsFile::open(path));
  write_bytes(path, "[Speak]\r\nUse=1\r\n");
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  write_bytes(path, huge);  // grown behind the open file's back
  // The file grew after open, so the write fails with the too-large message and leaves the file at
  // its full size instead of cutting it.
  Status written = ini->write_int(Key::kSpeakUse, 0);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("大きすぎて"), std::string::npos);
  EXPECT_EQ(read_bytes(path).size(), huge.size());
}

TEST(SettingsFile, AWriteThatWouldMakeTheFileTooLargeIsRefused) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  write_bytes(path, "[Speak]\r\nUse=1\r\n");
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  // A message pasted in whole: each line fits, together they are too much.
  const std::vector<std::string> lines(1100, std::string(1000, 'a'));
  Status written = ini->write_list(kMessageList, lines);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message.find("に書き込めません"), std::string::npos) << written.error().message;
  EXPECT_EQ(read_bytes(path), "[Speak]\r\nUse=1\r\n");
  EXPECT_TRUE(SettingsFile::open(path)) << "the file stays readable";
  EXPECT_TRUE(ini->write_int(Key::kSpeakUse, 0)) << "and writable";
}

TEST(SettingsFileWrite, PictureListsUseTheirOwnCountKey) {
  TempFolder temp;
  const std::string path = temp / "Settei.ini";
  auto ini = SettingsFile::open(path);
  ASSERT_TRUE(ini);
  // The picture list keeps its count under PictureCount in HaikeiPicture, not under StringCount.
  ASSERT_TRUE(ini->write_list(kPictureList, {"/pics/一.jpg"}));
  EXPECT_EQ(read_bytes(path), "[HaikeiPicture]\r\nPictureCount=1\r\n0=/pics/" + *cp932::from_utf8("一") + ".jpg\r\n");
}

}  // namespace
}  // namespace mirupon::store
