/*
 * Checks load_saver_settings, which builds a SaverSettings from a data folder and a program
 * folder. The data folder holds Settei.ini, Data.dat, the speech texts, the secret text and two
 * password records; the program folder holds the sample pictures. A fixture gives each test its
 * own temporary folders, writes Settei.ini from UTF-8 through code page 932, and passes a
 * font-installed predicate backed by a set of family names. The tests cover the built-in settings
 * and how they agree with the key table, how one file or flag gates others, and fallback on bad,
 * missing or non-file entries. They also cover the scaling of the move speed by screen width and
 * the errors that stop a load.
 */
#include "store/saver_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "platform/cp932.h"
#include "store/password_record.h"
#include "store/settings_keys.h"
#include "tests/support/temp_folder.h"

namespace mirupon::store {
namespace {

using testing::TempFolder;

// Converts UTF-8 to code page 932 and dereferences the result without a check, so it only suits
// test text known to convert.
std::string sjis(const std::string& utf8) { return *cp932::from_utf8(utf8); }

// A data folder and a program folder of their own, and the files in them.
class SaverSettingsLoad : public ::testing::Test {
 protected:
  // Both folder strings end in '/', so file() can append a name by plain concatenation.
  std::string data() const { return temp_ / "data/"; }
  std::string program() const { return temp_ / "program/"; }

  void file(const std::string& name, const std::string& bytes) { testing::write_bytes(data() + name, bytes); }
  // Settei.ini from UTF-8 text, plus a Data.dat so that the file is used.
  void settings(const std::string& utf8, char style = '\x00') {
    // Data.dat holds a single style byte. The load ignores Settei.ini unless Data.dat is present.
    file("Settei.ini", sjis(utf8));
    file("Data.dat", std::string(1, style));
  }

  // width is the screen width that the move speed is scaled by. A failed load is reported, then
  // replaced by a default SaverSettings so the test can still run its own checks.
  SaverSettings load(int width = 1024) {
    LoadRequest request{data(), program(), width,
                        [this](const std::string& family) { return installed_.count(family) > 0; }};
    auto loaded = load_saver_settings(request);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
    return loaded ? std::move(loaded).value() : SaverSettings{};
  }

  TempFolder temp_;
  // The families the predicate reports as installed. A font name outside this set falls back to
  // the design font.
  std::set<std::string> installed_{"IPAGothic", "ＭＳ ゴシック"};
};

TEST_F(SaverSettingsLoad, WithoutFilesTakesTheBuiltInSettings) {
  // 1920 holds three whole multiples of 640, so the table's Speed default comes back tripled as 9.
  const SaverSettings s = load(1920);
  EXPECT_EQ(s.ProgramFolder, program());
  EXPECT_EQ(s.DataFolder, data());
  EXPECT_TRUE(s.SpeechEnabled);
  EXPECT_EQ(s.SpeechTexts[1],
            sjis("これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。"));
  // Only text 1 has a built-in value. Texts 2 to 10 are empty, and slot 0 is not checked.
  for (int n = 2; n <= 10; ++n) EXPECT_EQ(s.SpeechTexts[static_cast<std::size_t>(n)], "");
  EXPECT_EQ(s.MessageNumber, 1);
  EXPECT_FALSE(s.RandomMessage);
  EXPECT_EQ(s.SpeechSpeed, 100);
  EXPECT_EQ(s.SpeechInterval, 1);
  EXPECT_EQ(s.MessageLines,
            (std::vector<std::string>{"これはミルポンです。", "簡単な音声記号を書くだけで、言葉をしゃべります。"}));
  EXPECT_EQ(s.MessageFont, design_font());
  EXPECT_EQ(s.MessageFont.height_pixels, 43);
  EXPECT_TRUE(s.MessageFont.bold && s.MessageFont.italic);
  EXPECT_EQ(s.HintFontName, "ＭＳ ゴシック");
  // 0x3A, 0xE7 and 0x48 are 58, 231 and 72, the table's default R, G and B, packed under a top
  // byte of 0xFF.
  EXPECT_EQ(s.TextColor, 0xFF3AE748u);
  // Method 6 is the only one off by default.
  EXPECT_EQ(s.ShowMethods, (std::array<bool, 7>{true, true, true, true, true, true, false}));
  EXPECT_EQ(s.CurrentMethod, 0);
  EXPECT_EQ(s.MoveSpeed, 9);
  EXPECT_TRUE(s.UsePicture);
  // The built-in list holds the sample paths whether or not the files exist; this test creates
  // none of them.
  EXPECT_EQ(s.PictureFiles,
            (std::vector<std::string>{program() + "MiruponData/Haikei0.jpg", program() + "MiruponData/Haikei1.jpg",
                                      program() + "MiruponData/Haikei2.jpg"}));
  EXPECT_EQ(s.BackgroundR + s.BackgroundG + s.BackgroundB, 0);
  EXPECT_FALSE(s.SecretEnabled);
  EXPECT_FALSE(s.ExitPasswordEnabled);
}

// Every key of the table that the saver reads, with the value the built-in
// settings give it; a key added to the table without a row here fails.
TEST_F(SaverSettingsLoad, BuiltInSettingsAreTheTablesSaverDefaults) {
  const SaverSettings s = load(640);  // one pixel per frame for each step of the speed
  auto method = [&s](int n) { return s.ShowMethods[static_cast<std::size_t>(n)] ? 1 : 0; };
  // Bools compare as 0 or 1. UsePicture is compared inverted because Haikei/Value 0 is the value
  // that selects pictures.
  const std::map<Key, int> built_in = {
      {Key::kSpeakUse, s.SpeechEnabled},
      {Key::kSpeakDengonNo, s.MessageNumber},
      {Key::kSpeakRandomNo, s.RandomMessage},
      {Key::kSpeakSpeed, s.SpeechSpeed},
      {Key::kSpeakInterval, s.SpeechInterval},
      {Key::kNaishoUse, s.SecretEnabled},
      {Key::kFontCharSet, s.MessageFont.char_set},
      {Key::kMojiColorR, s.TextR},
      {Key::kMojiColorG, s.TextG},
      {Key::kMojiColorB, s.TextB},
      {Key::kHyojiHoho0, method(0)},
      {Key::kHyojiHoho1, method(1)},
      {Key::kHyojiHoho2, method(2)},
      {Key::kHyojiHoho3, method(3)},
      {Key::kHyojiHoho4, method(4)},
      {Key::kHyojiHoho5, method(5)},
      {Key::kHyojiHoho6, method(6)},
      {Key::kSpeedValue, s.MoveSpeed},
      {Key::kHaikeiValue, s.UsePicture ? 0 : 1},
      {Key::kHaikeiColorR, s.BackgroundR},
      {Key::kHaikeiColorG, s.BackgroundG},
      {Key::kHaikeiColorB, s.BackgroundB},
      {Key::kPassWordUse, s.ExitPasswordEnabled},
  };
  // Not numbers the built-in settings hold: the font is the window's design
  // font, its size in pixels, and the window sizes belong to the dialogs.
  const std::set<Key> not_built_in = {Key::kFontName,
                                      Key::kFontSize,
                                      Key::kSetteiFormWidth,
                                      Key::kSetteiFormHeight,
                                      Key::kSpeakSetteiFormWidth,
                                      Key::kSpeakSetteiFormHeight};
  // Walks every Key below kCount. A key with a row in neither built_in nor not_built_in stops the
  // test at the ASSERT, which names the key.
  for (int k = 0; k < static_cast<int>(Key::kCount); ++k) {
    const auto key = static_cast<Key>(k);
    const KeyRow& r = row(key);
    if (not_built_in.count(key) > 0) continue;
    const auto found = built_in.find(key);
    ASSERT_NE(found, built_in.end()) << r.section << "/" << r.name << " has no built-in value to compare";
    EXPECT_EQ(found->second, default_number(key)) << r.section << "/" << r.name;
  }
  // Besides the numbers, the font name, packed colour, texts and sample paths must all come from
  // the table constants and helpers.
  EXPECT_EQ(s.MessageFont.name, row(Key::kFontName).text_default);
  EXPECT_EQ(s.TextColor, pack_color(s.TextR, s.TextG, s.TextB));
  EXPECT_EQ(s.SpeechTexts[1], sjis(std::string(kDefaultSpeechText)));
  EXPECT_EQ(s.MessageLines, (std::vector<std::string>(kDefaultMessageLines.begin(), kDefaultMessageLines.end())));
  ASSERT_EQ(s.PictureFiles.size(), static_cast<std::size_t>(kSamplePictureCount));
  for (int n = 0; n < kSamplePictureCount; ++n) {
    EXPECT_EQ(s.PictureFiles[static_cast<std::size_t>(n)], sample_picture_path(program(), n));
  }
}

TEST_F(SaverSettingsLoad, SettingsWithoutDataDatAreIgnoredAsAWhole) {
  // Settei.ini and Speak1.txt are present but Data.dat is not, so neither file is read and every
  // field keeps its built-in value.
  file("Settei.ini", "[Speak]\r\nUse=0\r\n[Text]\r\nStringCount=1\r\n0=mine\r\n");
  file("Speak1.txt", "ignored");
  const SaverSettings s = load();
  EXPECT_TRUE(s.SpeechEnabled);
  EXPECT_EQ(s.SpeechTexts[1],
            sjis("これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。"));
  EXPECT_EQ(s.MessageLines.size(), 2u);
}

TEST_F(SaverSettingsLoad, ReadsEverySettingFromTheFiles) {
  // Of the samples, only Haikei1 exists, and that is what the picture entry left out of the list
  // falls back to.
  testing::write_bytes(program() + "MiruponData/Haikei1.jpg", "jpeg");
  testing::write_bytes(temp_ / "pics/mine.jpg", "jpeg");
  // The [Text] section mixes CRLF and LF. Style byte 0x0C must give underline and strike-out with
  // bold and italic off. PictureCount=4 has entries 0 and 3 missing on disk and entry 1 absent.
  settings(
      "[Speak]\nUse=1\nDengonNo=4\nSpeed=150\nInterval=2\n[Naisho]\nUse=1\n"
      "[Text]\nStringCount=3\n0=あ\r\n1=\n2=う\n"
      "[Font]\nName=IPAGothic\nCharSet=1\nSize=20\n"
      "[MojiColor]\nR=300\nG=0x10\nB=-1\n"
      "[HyojiHoho]\n0=0\n1=1\n6=1\n"
      "[Speed]\nValue=5\n"
      "[Haikei]\nValue=0\n"
      "[HaikeiPicture]\nPictureCount=4\n0=/nowhere/a.jpg\n2=" +
          (temp_ / "pics/mine.jpg") +
          "\n3=/nowhere/b.jpg\n"
          "[HaikeiColor]\nR=1\nG=2\nB=3\n"
          "[PassWord]\nUse=1\n",
      '\x0c');
  file("Speak1.txt", "a\r\n");
  file("Speak3.txt", "X\r\nY\r\n");
  file("N_Speak.txt", sjis("ないしょ\r\n"));
  ASSERT_TRUE(write_password_record(data() + "record1.dat", "exit!"));
  ASSERT_TRUE(write_password_record(data() + "record2.dat", "himitsu"));

  const SaverSettings s = load(1600);
  // The trailing CRLF of Speak1.txt is stripped, and the two lines of Speak3.txt are joined with
  // no separator.
  EXPECT_EQ(s.SpeechTexts[1], "a");
  EXPECT_EQ(s.SpeechTexts[2], "");  // missing file, not the first
  EXPECT_EQ(s.SpeechTexts[3], "XY");
  EXPECT_EQ(s.MessageNumber, 4);
  EXPECT_EQ(s.SpeechSpeed, 150);
  EXPECT_EQ(s.SpeechInterval, 2);
  EXPECT_TRUE(s.SecretEnabled);
  EXPECT_EQ(s.SecretMessage, sjis("ないしょ"));
  // StringCount=3 with an empty entry 1 yields two lines, because empty message lines are dropped.
  EXPECT_EQ(s.MessageLines, (std::vector<std::string>{"あ", "う"}));
  EXPECT_EQ(s.MessageFont.name, "IPAGothic");
  EXPECT_EQ(s.MessageFont.char_set, 1);
  EXPECT_EQ(s.MessageFont.size_points, 20);
  // When the size comes from the file, height_pixels is 0, unlike the built-in font's 43.
  EXPECT_EQ(s.MessageFont.height_pixels, 0);
  EXPECT_FALSE(s.MessageFont.bold || s.MessageFont.italic);
  EXPECT_TRUE(s.MessageFont.underline && s.MessageFont.strike_out);
  EXPECT_EQ(s.HintFontName, "IPAGothic");
  EXPECT_EQ(s.TextColor, 0xFF2C10FFu);  // 300 and 255 = 44; -1 and 255 = 255
  EXPECT_EQ(s.TextR, 44);
  // HyojiHoho keys missing from the file keep their defaults, so 2 to 5 stay on. 0=0 turns method
  // 0 off and 6=1 turns method 6 on, which makes method 1 the first enabled.
  EXPECT_EQ(s.ShowMethods, (std::array<bool, 7>{false, true, true, true, true, true, true}));
  EXPECT_EQ(s.CurrentMethod, 1);
  // 1600 holds two whole multiples of 640, so Value=5 becomes 10.
  EXPECT_EQ(s.MoveSpeed, 10);
  EXPECT_TRUE(s.UsePicture);
  // Entry 1 is absent and takes its default path, which exists.
  EXPECT_EQ(s.PictureFiles, (std::vector<std::string>{program() + "MiruponData/Haikei1.jpg", temp_ / "pics/mine.jpg"}));
  EXPECT_EQ(s.BackgroundB, 3);
  EXPECT_TRUE(s.ExitPasswordEnabled);
  // record1.dat supplies the exit password and record2.dat the secret one.
  EXPECT_EQ(s.ExitPassword, "exit!");
  EXPECT_EQ(s.SecretPassword, "himitsu");
}

TEST_F(SaverSettingsLoad, SpeechOffLeavesEverySpeechSettingUnread) {
  // With Speak/Use=0, none of RandomNo, Naisho, the speech texts, N_Speak.txt or record2.dat is
  // read. Even the built-in first text comes out blank.
  settings("[Speak]\nUse=0\nRandomNo=1\n[Naisho]\nUse=1\n");
  file("Speak1.txt", "a");
  file("N_Speak.txt", "secret");
  ASSERT_TRUE(write_password_record(data() + "record2.dat", "himitsu"));
  const SaverSettings s = load();
  EXPECT_FALSE(s.SpeechEnabled);
  for (const std::string& text : s.SpeechTexts) EXPECT_EQ(text, "");
  EXPECT_FALSE(s.RandomMessage);
  EXPECT_FALSE(s.SecretEnabled);
  EXPECT_EQ(s.SecretMessage, "");
  EXPECT_EQ(s.SecretPassword, "");
}

TEST_F(SaverSettingsLoad, ARandomChoiceLeavesTheMessageNumberUnread) {
  // DengonNo is read only when RandomNo is 0. Otherwise MessageNumber keeps 1.
  settings("[Speak]\nRandomNo=1\nDengonNo=5\n");
  EXPECT_EQ(load().MessageNumber, 1);
  settings("[Speak]\nRandomNo=0\nDengonNo=42\n");
  EXPECT_EQ(load().MessageNumber, 42);  // the saver decides what 42 means
}

TEST_F(SaverSettingsLoad, TheSecretMessageNeedsItsFile) {
  // Naisho/Use=1 without N_Speak.txt turns the secret message off, and then record2.dat is not
  // used either.
  settings("[Naisho]\nUse=1\n");
  ASSERT_TRUE(write_password_record(data() + "record2.dat", "himitsu"));
  const SaverSettings s = load();
  EXPECT_FALSE(s.SecretEnabled);
  EXPECT_EQ(s.SecretPassword, "");
}

TEST_F(SaverSettingsLoad, MessageLinesFallBackToTheDefaults) {
  using namespace std::string_literals;
  // Entries that are empty after line-ending removal are skipped. If none remain, or the count is
  // zero or negative, the two default lines come back. In "a\r\rb" the lone CRs are removed,
  // giving "ab", and the absent entry 1 is skipped.
  const struct {
    std::string ini;
    std::vector<std::string> lines;
  } cases[] = {
      {"[Text]\nStringCount=2\n0=\n1=\r\n",
       {"これはミルポンです。", "簡単な音声記号を書くだけで、言葉をしゃべります。"}},
      {"[Text]\nStringCount=0\n0=hidden\n",
       {"これはミルポンです。", "簡単な音声記号を書くだけで、言葉をしゃべります。"}},
      {"[Text]\nStringCount=-3\n0=hidden\n",
       {"これはミルポンです。", "簡単な音声記号を書くだけで、言葉をしゃべります。"}},
      {"[Text]\nStringCount=3\n0=a\r\rb\n2=c\n", {"ab", "c"}},
      {"[Text]\nStringCount=2000000000\n0=only\n", {"only"}},  // bounded, never a hang
      // The text goes on as a C string: a NUL ends it, and a line it empties is skipped.
      {"[Text]\nStringCount=3\n0=\0abc\n1=d\0e\n2=f\n"s, {"d", "f"}},
  };
  for (const auto& c : cases) {
    settings(c.ini);
    EXPECT_EQ(load().MessageLines, c.lines) << c.ini;
  }
}

TEST_F(SaverSettingsLoad, ValuesThatAreNotCodePage932AreNeverTakenForOthers) {
  testing::write_bytes(program() + "MiruponData/Haikei0.jpg", "jpeg");
  // 0xFF is not valid code page 932. Message text is converted with the replacement character (EF
  // BF BD in UTF-8). The font name and picture path count as unreadable instead: the font falls
  // back, and the picture entry is dropped rather than replaced by the existing Haikei0.jpg
  // sample.
  file("Settei.ini",
       "[Text]\r\nStringCount=1\r\n0=ok\xff\r\n[Font]\r\nName=\xff\r\nSize=20\r\n"
       "[HaikeiPicture]\r\nPictureCount=1\r\n0=/pics/\xff.jpg\r\n");
  file("Data.dat", "\x04");
  const SaverSettings s = load();
  EXPECT_EQ(s.MessageLines, std::vector<std::string>{"ok\xEF\xBF\xBD"});  // shown, not dropped
  EXPECT_EQ(s.MessageFont, design_font());                                // no installed font has that name
  EXPECT_TRUE(s.PictureFiles.empty()) << "not the default picture in its place";
  EXPECT_FALSE(s.UsePicture);
}

TEST_F(SaverSettingsLoad, AFontThatIsNotInstalledGivesTheDesignFont) {
  // Missing Sans is not in installed_, so the whole font, size and style included, becomes the
  // design font. The hint font keeps its default.
  settings("[Font]\nName=Missing Sans\nCharSet=0\nSize=99\n", '\x04');
  const SaverSettings s = load();
  EXPECT_EQ(s.MessageFont, design_font());
  EXPECT_EQ(s.HintFontName, "ＭＳ ゴシック");

  settings("[Font]\nName=ｍｓ ゴシック\n");  // names compare with case
  EXPECT_EQ(load().MessageFont, design_font());

  settings("[Font]\nSize=0\n", '\x01');  // the default name, installed; a size of 0 gives 32
  const SaverSettings sized = load();
  EXPECT_EQ(sized.MessageFont.size_points, 32);
  // Style byte 0x01 gives bold with italic off.
  EXPECT_TRUE(sized.MessageFont.bold);
  EXPECT_FALSE(sized.MessageFont.italic);
}

// CurrentMethod is the lowest-numbered enabled method; when none is enabled it is 0.
TEST_F(SaverSettingsLoad, TheFirstEnabledMethodRunsFirst) {
  const struct {
    const char* ini;
    int current;
  } cases[] = {
      {"[HyojiHoho]\n0=0\n1=1\n", 1},
      {"[HyojiHoho]\n0=0\n1=0\n2=0\n3=0\n4=0\n5=0\n6=0\n", 0},
      {"[HyojiHoho]\n0=0\n1=0\n2=0\n3=0\n4=0\n5=0\n6=1\n", 6},
  };
  for (const auto& c : cases) {
    settings(c.ini);
    EXPECT_EQ(load().CurrentMethod, c.current) << c.ini;
  }
}

// MoveSpeed is the value times the number of whole 640-pixel widths: 1600 gives 2, 600 gives 0 and
// 1024 gives 1. For the last case, 2000000000 × 3 exceeds the int range.
TEST_F(SaverSettingsLoad, MoveSpeedScalesWithWholeMultiplesOf640) {
  settings("[Speed]\nValue=5\n");
  EXPECT_EQ(load(1600).MoveSpeed, 10);
  EXPECT_EQ(load(600).MoveSpeed, 0);
  EXPECT_EQ(load(1024).MoveSpeed, 5);
  settings("[Speed]\nValue=2000000000\n");
  EXPECT_EQ(load(1920).MoveSpeed, 2147483647);  // saturates instead of wrapping
}

TEST_F(SaverSettingsLoad, PicturesThatAreMissingAreDropped) {
  testing::write_bytes(temp_ / "p1.jpg", "jpeg");
  // Entries that do not exist are dropped, and those that remain keep their order.
  settings("[HaikeiPicture]\nPictureCount=3\n0=/none/0.jpg\n1=" + (temp_ / "p1.jpg") + "\n2=/none/2.jpg\n");
  SaverSettings s = load();
  EXPECT_EQ(s.PictureFiles, std::vector<std::string>{temp_ / "p1.jpg"});
  EXPECT_TRUE(s.UsePicture);

  settings("[HaikeiPicture]\nPictureCount=2\n0=/none/0.jpg\n1=/none/1.jpg\n");
  s = load();
  EXPECT_TRUE(s.PictureFiles.empty());
  EXPECT_FALSE(s.UsePicture);

  // Value=0 asks for pictures, but an empty list turns them off.
  settings("[Haikei]\nValue=0\n[HaikeiPicture]\nPictureCount=0\n");
  EXPECT_FALSE(load().UsePicture);

  // Value=7 is not 0, so pictures are off even though the list is filled.
  settings("[Haikei]\nValue=7\n[HaikeiPicture]\nPictureCount=1\n0=" + (temp_ / "p1.jpg") + "\n");
  s = load();
  EXPECT_FALSE(s.UsePicture);
  EXPECT_EQ(s.PictureFiles.size(), 1u);
}

TEST_F(SaverSettingsLoad, PasswordRecordsFollowTheirFlags) {
  const struct {
    const char* name;
    const char* ini;
    const char* record;  // nullptr: no file; "": a record with a count of 0
    bool enabled;
    std::string password;
  } cases[] = {
      {"flag on, record missing", "[PassWord]\nUse=1\n", nullptr, true, ""},
      {"flag off, record present", "[PassWord]\nUse=0\n", "pw", false, ""},
      {"flag on, record present", "[PassWord]\nUse=1\n", "pw", true, "pw"},
      {"flag on, empty record", "[PassWord]\nUse=1\n", "", false, ""},
      {"no settings file, record present", nullptr, "pw", false, ""},
  };
  for (const auto& c : cases) {
    // Each case starts without record1.dat or Settei.ini. Data.dat written by an earlier case may
    // remain.
    std::filesystem::remove(data() + "record1.dat");
    std::filesystem::remove(data() + "Settei.ini");
    if (c.ini) settings(c.ini);
    if (c.record && *c.record) {
      ASSERT_TRUE(write_password_record(data() + "record1.dat", c.record));
    } else if (c.record) {
      // A zero-filled file stands for a record whose count is 0.
      file("record1.dat", std::string(408, '\0'));
    }
    const SaverSettings s = load();
    EXPECT_EQ(s.ExitPasswordEnabled, c.enabled) << c.name;
    EXPECT_EQ(s.ExitPassword, c.password) << c.name;
    // The window is made before the settings are read, on this answer.
    const Result<bool> in_force = exit_password_in_force(data());
    ASSERT_TRUE(in_force) << c.name;
    // The answer must follow whether a password was actually loaded, not the flag alone. In the
    // first case the flag is on but no record exists, and the answer is false.
    EXPECT_EQ(*in_force, !c.password.empty()) << c.name;
  }
}

TEST_F(SaverSettingsLoad, TheOldSpeechTextIsMovedThenRead) {
  // When Speak1.txt is missing, Speak.txt is moved to that name and read. Once Speak1.txt exists,
  // a later Speak.txt is left in place and not read.
  settings("[Speak]\nUse=1\n");
  file("Speak.txt", "old");
  EXPECT_EQ(load().SpeechTexts[1], "old");
  EXPECT_FALSE(std::filesystem::exists(data() + "Speak.txt"));

  file("Speak.txt", "older");
  EXPECT_EQ(load().SpeechTexts[1], "old");  // both stay; Speak1.txt is read
  EXPECT_TRUE(std::filesystem::exists(data() + "Speak.txt"));
}

TEST_F(SaverSettingsLoad, AFileThatCannotBeOpenedStopsTheLoadNamingIt) {
  settings("[Speak]\nUse=1\n");
  // A link to itself is there but can never be opened, even by root.
  std::filesystem::create_symlink("Speak2.txt", data() + "Speak2.txt");
  LoadRequest request{data(), program(), 1024, nullptr};
  auto loaded = load_saver_settings(request);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("Speak2.txt"), std::string::npos);

  std::filesystem::remove(data() + "Speak2.txt");
  std::filesystem::create_symlink("record2.dat", data() + "record2.dat");
  loaded = load_saver_settings(request);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("record2.dat"), std::string::npos);
}

TEST_F(SaverSettingsLoad, AFolderOrPipeInAFilesPlaceCountsAsMissing) {
  // Every file the saver reads, replaced by something that is no file.
  settings("[Speak]\nUse=1\n[Naisho]\nUse=1\n[PassWord]\nUse=1\n");
  ASSERT_TRUE(write_password_record(data() + "record2.dat", "s3"));
  for (const char* name : {"Speak1.txt", "Speak2.txt", "N_Speak.txt", "record1.dat"}) {
    std::filesystem::create_directories(data() + name);
  }
  ASSERT_EQ(::mkfifo((data() + "Speak3.txt").c_str(), 0600), 0);
  SaverSettings s = load();
  EXPECT_TRUE(s.SpeechEnabled);
  EXPECT_EQ(s.SpeechTexts[1], sjis(std::string(kDefaultSpeechText))) << "text 1 falls back to the default";
  EXPECT_EQ(s.SpeechTexts[2], "");
  EXPECT_EQ(s.SpeechTexts[3], "");
  EXPECT_FALSE(s.SecretEnabled) << "no secret message without its text";
  EXPECT_EQ(s.ExitPassword, "");

  // A folder in place of Settei.ini or of Data.dat makes the whole settings file ignored, so
  // Speak/Use=0 does not take effect.
  for (const char* name : {"Settei.ini", "Data.dat"}) {
    std::filesystem::remove_all(data());
    settings("[Speak]\nUse=0\n");
    std::filesystem::remove(data() + name);
    std::filesystem::create_directories(data() + name);
    EXPECT_TRUE(load().SpeechEnabled) << name << ": the built-in settings apply";
  }
}

TEST_F(SaverSettingsLoad, ADamagedSettingsFileFallsBackKeyByKey) {
  // Binary bytes, an unclosed header and a bare '=' come before the real [Speak]. Use=yes and
  // Speed=\x82 are not integers, so both keep their defaults. R has no '=', G's value "=5" does
  // not parse, and B=9 sits in a repeated section, so the colour stays at the defaults.
  std::string damaged = "\x00\x01\xff\xfe[Speak\n=\n[Speak]\nUse=yes\nSpeed=\x82\n";
  damaged += std::string(300000, 'x') + "\n[MojiColor]\nR\nG==5\n[MojiColor]\nB=9\n";
  file("Settei.ini", damaged);
  file("Data.dat", "");
  const SaverSettings s = load();
  EXPECT_TRUE(s.SpeechEnabled);
  EXPECT_EQ(s.SpeechSpeed, 100);
  EXPECT_EQ(s.TextColor, pack_color(58, 231, 72));  // "=5" is no integer; the repeated section is not read
}

}  // namespace
}  // namespace mirupon::store
