// Every key of Settei.ini, with where it is stored, its type and the default
// its readers apply when the key is absent. Readers and writers go through
// this table; no section or key name is spelled anywhere else.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mirupon::store {

enum class Key {
  kSpeakUse,
  kSpeakDengonNo,
  kSpeakRandomNo,
  kSpeakSpeed,
  kSpeakInterval,
  kNaishoUse,
  kFontName,
  kFontCharSet,
  kFontSize,
  kMojiColorR,
  kMojiColorG,
  kMojiColorB,
  kHyojiHoho0,
  kHyojiHoho1,
  kHyojiHoho2,
  kHyojiHoho3,
  kHyojiHoho4,
  kHyojiHoho5,
  kHyojiHoho6,
  kSpeedValue,
  kHaikeiValue,
  kHaikeiColorR,
  kHaikeiColorG,
  kHaikeiColorB,
  kPassWordUse,
  kSetteiFormWidth,
  kSetteiFormHeight,
  kSpeakSetteiFormWidth,
  kSpeakSetteiFormHeight,
  kCount
};

enum class ValueType { kBoolean, kInteger, kString };

struct KeyRow {
  Key key;
  std::string_view section;
  std::string_view name;
  ValueType type;
  int number_default;             // integers and booleans (1 true, 0 false)
  std::string_view text_default;  // strings (UTF-8)
};

const KeyRow& row(Key key);
// The saver and the dialogs apply the same default to every key they both
// read; the dialogs' window sizes, which the saver never reads, default to
// the sizes the dialogs pass themselves.
int default_number(Key key);

// Display method n (0 to 6) may be used.
Key display_method_key(int n);

// A numbered list: a count key and the keys "0" to count - 1 in one section.
struct ListSection {
  std::string_view section;
  std::string_view count_key;
};
inline constexpr ListSection kMessageList{"Text", "StringCount"};
inline constexpr ListSection kPictureList{"HaikeiPicture", "PictureCount"};

inline constexpr int kDisplayMethodCount = 7;
// The last display method shows no message at all: only the background.
inline constexpr int kNoMessageMethod = 6;

// Fixed texts of the built-in settings.
inline constexpr std::string_view kDefaultFontName = "ＭＳ ゴシック";
// The default speech text as the speech dialog shows it, on two lines; read
// as one text its lines join with nothing between them.
inline constexpr std::array<std::string_view, 2> kDefaultSpeechLines = {
    "これわ、みるぽ'んで'す。", "かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。"};
inline constexpr std::string_view kDefaultSpeechText =
    "これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。";
static_assert(kDefaultSpeechText.substr(0, kDefaultSpeechLines[0].size()) == kDefaultSpeechLines[0] &&
                  kDefaultSpeechText.substr(kDefaultSpeechLines[0].size()) == kDefaultSpeechLines[1],
              "the default speech text is its two lines joined");
inline constexpr std::array<std::string_view, 2> kDefaultMessageLines = {
    "これはミルポンです。", "簡単な音声記号を書くだけで、言葉をしゃべります。"};

// File names in the data folder.
inline constexpr std::string_view kSettingsFileName = "Settei.ini";
inline constexpr std::string_view kFontStyleFileName = "Data.dat";
inline constexpr std::string_view kSecretSpeechFileName = "N_Speak.txt";
inline constexpr std::string_view kOldSpeechFileName = "Speak.txt";
inline constexpr std::string_view kExitPasswordFileName = "record1.dat";
inline constexpr std::string_view kSecretPasswordFileName = "record2.dat";
inline constexpr int kSpeechTextCount = 10;

// The program's companion folder beside it (the installed sample pictures,
// the manual and the notation document), and the sample pictures in it that
// stand in for a picture list the settings do not name.
inline constexpr std::string_view kCompanionFolderName = "MiruponData";
inline constexpr int kSamplePictureCount = 3;

// "Haikei<n>.jpg", the file name of sample picture n.
inline std::string sample_picture_name(int n) { return "Haikei" + std::to_string(n) + ".jpg"; }

// Sample picture n of a program folder that ends with a delimiter.
inline std::string sample_picture_path(const std::string& program_folder, int n) {
  return program_folder + std::string(kCompanionFolderName) + "/" + sample_picture_name(n);
}

}  // namespace mirupon::store
