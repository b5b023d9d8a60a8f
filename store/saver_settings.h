// What the saver reads once when it starts: every setting, speech text and
// password, with the built-in settings wherever the files say nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "store/settings_keys.h"

namespace mirupon::store {

struct FontSpec {
  std::string name;       // UTF-8 family name
  int char_set = 128;     // Windows character-set number
  int size_points = 0;    // > 0: size in points
  int height_pixels = 0;  // > 0 instead: character height in pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;

  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// The saver window's design font: "ＭＳ ゴシック", 43 pixels, bold italic.
FontSpec design_font();

struct SaverSettings {
  std::string ProgramFolder;  // ends with a delimiter
  std::string DataFolder;     // ends with a delimiter
  int ScreenWidth = 0;

  std::vector<std::string> MessageLines;  // UTF-8; at least one, none empty
  FontSpec MessageFont;                   // the message font
  std::string HintFontName;               // the name kept for the Ctrl hint line
  std::uint32_t TextColor = 0;            // ARGB, alpha always 255
  int TextR = 0, TextG = 0, TextB = 0;
  std::array<bool, kDisplayMethodCount> ShowMethods{};
  int CurrentMethod = 0;
  int MoveSpeed = 0;
  bool UsePicture = false;
  std::vector<std::string> PictureFiles;
  int BackgroundR = 0, BackgroundG = 0, BackgroundB = 0;

  bool SpeechEnabled = false;
  std::array<std::string, kSpeechTextCount + 1> SpeechTexts;  // [1] to [10], code page 932 as stored
  int MessageNumber = 1;
  bool RandomMessage = false;
  int SpeechSpeed = 100;
  int SpeechInterval = 1;
  bool SecretEnabled = false;
  std::string SecretMessage;  // code page 932 as stored

  bool ExitPasswordEnabled = false;
  std::string ExitPassword;    // bytes; empty: none in force
  std::string SecretPassword;  // bytes; empty: none in force
};

struct LoadRequest {
  std::string data_folder;     // ends with a delimiter
  std::string program_folder;  // ends with a delimiter
  int screen_width = 0;
  // Whether a font family of exactly this name (case counts) is installed.
  std::function<bool(const std::string&)> font_installed;
};

// Lists longer than this in a hand-edited file are read up to here.
inline constexpr int kMaxListEntries = 10000;

// Moves a leftover Speak.txt, then reads Settei.ini and Data.dat (only when
// both exist, else the built-in settings), the speech texts and both password
// records. A file that exists but cannot be read is an error naming it.
Result<SaverSettings> load_saver_settings(const LoadRequest& request);

// Whether load_saver_settings would find an exit password in force in
// `data_folder` (ends with a delimiter), reading only what decides it: the
// window that holds the session is made before the settings are read. A
// file that exists but cannot be read is an error, as there.
Result<bool> exit_password_in_force(const std::string& data_folder);

// The packed letter colour: alpha 255, each component cut to its low 8 bits.
std::uint32_t pack_color(int red, int green, int blue);

}  // namespace mirupon::store
