// Every key of Settei.ini, with where it is stored, its type and the default
// each reader applies when the key is absent. Readers and writers go through
// this table; no section or key name is spelled anywhere else.
#pragma once

#include <array>
#include <cstddef>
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

// Who reads a key decides the default: the saver and the dialogs differ.
enum class Reader { kSaver, kDialog };

struct KeyRow {
  Key key;
  std::string_view section;
  std::string_view name;
  ValueType type;
  int saver_default;              // integers and booleans (1 true, 0 false)
  int dialog_default;             // the same for the dialog that shows the key
  std::string_view text_default;  // strings (UTF-8), for both readers
};

const KeyRow& row(Key key);
int default_number(Key key, Reader reader);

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

// Fixed texts of the built-in settings.
inline constexpr std::string_view kDefaultFontName = "ＭＳ ゴシック";
inline constexpr std::string_view kDefaultSpeechText =
    "これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。";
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

}  // namespace mirupon::store
