/*
 * Builds the saver's SaverSettings once at start-up. load_saver_settings moves a leftover old
 * speech file, then either reads Settei.ini and Data.dat through read_settings and read_speech or,
 * when either file is missing, fills in the built-in values through apply_built_in. Both paths end
 * in read_password for the exit and secret records. It can switch a flag off, but only keeps a
 * password whose flag is already set. Any read that fails on an existing file stops the load with
 * that error, and absent keys take the key table's defaults. exit_password_in_force repeats only
 * the steps that decide the exit password.
 */
#include "store/saver_settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/cp932.h"
#include "platform/files.h"
#include "store/data_files.h"
#include "store/password_record.h"
#include "store/settings_file.h"
#include "store/settings_keys.h"

namespace mirupon::store {
namespace {

// Scales the stored speed by whole multiples of 640 pixels of screen width. Value 3 on a 1920-wide
// screen gives 3 * 3 = 9, and any width below 640 gives 0. The product is formed in 64 bits and
// clamped, so a huge stored value cannot overflow int.
int move_speed(int value, int screen_width) {
  const std::int64_t speed = static_cast<std::int64_t>(value) * (screen_width / 640);
  return static_cast<int>(
      std::clamp<std::int64_t>(speed, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The default speech text as the synthesizer takes it (code page 932).
std::string default_speech_text() { return *cp932::from_utf8(kDefaultSpeechText); }

std::vector<std::string> default_message_lines() {
  return {std::string(kDefaultMessageLines[0]), std::string(kDefaultMessageLines[1])};
}

// A key's number default read as a boolean: any nonzero number is true.
bool default_flag(Key key) { return default_number(key) != 0; }

// The first display method that may be used, or 0 when none may.
int first_method(const std::array<bool, kDisplayMethodCount>& methods) {
  // Finds the index of the first true entry, so {false, false, true, ...} gives 2. The result is 0
  // both when method 0 is the first allowed and when none is.
  const auto first = std::find(methods.begin(), methods.end(), true);
  return first == methods.end() ? 0 : static_cast<int>(first - methods.begin());
}

// The built-in settings are the table's saver defaults, except for the font:
// it stays the window's design font, sized in pixels.
void apply_built_in(SaverSettings& s, const std::string& program_folder) {
  s.SpeechEnabled = default_flag(Key::kSpeakUse);
  s.SpeechTexts[1] = default_speech_text();
  s.MessageNumber = default_number(Key::kSpeakDengonNo);
  s.RandomMessage = default_flag(Key::kSpeakRandomNo);
  s.SpeechSpeed = default_number(Key::kSpeakSpeed);
  s.SpeechInterval = default_number(Key::kSpeakInterval);
  s.MessageLines = default_message_lines();
  s.MessageFont = design_font();
  s.HintFontName = s.MessageFont.name;
  s.TextR = default_number(Key::kMojiColorR);
  s.TextG = default_number(Key::kMojiColorG);
  s.TextB = default_number(Key::kMojiColorB);
  s.TextColor = pack_color(s.TextR, s.TextG, s.TextB);
  for (int n = 0; n < kDisplayMethodCount; ++n) {
    s.ShowMethods[static_cast<std::size_t>(n)] = default_flag(display_method_key(n));
  }
  s.CurrentMethod = first_method(s.ShowMethods);
  // ScreenWidth must already be set, which load_saver_settings does before calling here.
  s.MoveSpeed = move_speed(default_number(Key::kSpeedValue), s.ScreenWidth);
  // Background value 0 means pictures, and the table's default is 0, so the built-in settings show
  // the sample pictures added below.
  s.UsePicture = default_number(Key::kHaikeiValue) == 0;
  // Not checked for existence: the installer puts them there.
  for (int n = 0; n < kSamplePictureCount; ++n) s.PictureFiles.push_back(sample_picture_path(program_folder, n));
  s.BackgroundR = default_number(Key::kHaikeiColorR);
  s.BackgroundG = default_number(Key::kHaikeiColorG);
  s.BackgroundB = default_number(Key::kHaikeiColorB);
  s.SecretEnabled = default_flag(Key::kNaishoUse);
  s.ExitPasswordEnabled = default_flag(Key::kPassWordUse);
}

// Called only when speech is on. Each of the ten texts fills its slot when its file exists. A
// missing file leaves the slot empty, except text 1, which takes the default speech text. A file
// that exists but cannot be read ends the whole load.
Status read_speech(SaverSettings& s, const SettingsFile& ini, const std::string& data_folder) {
  for (int n = 1; n <= kSpeechTextCount; ++n) {
    auto text = read_speech_text(in_folder(data_folder, speech_file_name(n)));
    if (!text) return text.error();
    if (*text) {
      s.SpeechTexts[static_cast<std::size_t>(n)] = std::move(**text);
    } else if (n == 1) {
      s.SpeechTexts[1] = default_speech_text();
    }
  }
  s.RandomMessage = ini.read_bool(Key::kSpeakRandomNo);
  // With random order on, the message number is not read and keeps the value s already holds (1
  // unless set before).
  if (!s.RandomMessage) s.MessageNumber = ini.read_int(Key::kSpeakDengonNo);
  s.SecretEnabled = ini.read_bool(Key::kNaishoUse);
  // The secret flag holds only when N_Speak.txt exists. Without it the flag goes off, and
  // read_password then keeps no secret password.
  if (s.SecretEnabled) {
    auto secret = read_speech_text(in_folder(data_folder, kSecretSpeechFileName));
    if (!secret) return secret.error();
    if (*secret) {
      s.SecretMessage = std::move(**secret);
    } else {
      s.SecretEnabled = false;
    }
  }
  s.SpeechSpeed = ini.read_int(Key::kSpeakSpeed);
  s.SpeechInterval = ini.read_int(Key::kSpeakInterval);
  return {};
}

// Fills s from an opened Settei.ini, with table defaults for absent or unparsable values. The
// secret switch is read only inside read_speech, so with speech off it stays false.
Status read_settings(SaverSettings& s, const LoadRequest& request, const std::string& ini_path,
                     const std::string& style_path) {
  auto opened = SettingsFile::open(ini_path);
  if (!opened) return opened.error();
  const SettingsFile& ini = *opened;

  s.SpeechEnabled = ini.read_bool(Key::kSpeakUse);
  if (s.SpeechEnabled) {
    if (Status speech = read_speech(s, ini, request.data_folder); !speech) return speech;
  }

  // A missing count reads as 0, a negative one runs no iteration, and a hand-edited count above
  // kMaxListEntries is cut down to it.
  const int line_count = std::min(ini.read_int(kMessageList.section, kMessageList.count_key, 0), kMaxListEntries);
  for (int n = 0; n < line_count; ++n) {
    // A line that is not code page 932 (a file edited by hand in another
    // encoding) still shows, its odd bytes as replacement characters.
    std::string line = ini.read_text_lossy(kMessageList.section, std::to_string(n)).value_or(std::string());
    std::erase(line, '\r');
    // The text is handed on as a C string: a NUL byte ends it.
    line.resize(std::min(line.find('\0'), line.size()));
    // Empty lines are skipped, including those left empty by the two steps above. If none remain,
    // the two default lines are used.
    if (!line.empty()) s.MessageLines.push_back(std::move(line));
  }
  if (s.MessageLines.empty()) s.MessageLines = default_message_lines();

  // A name that is not code page 932 names no installed font.
  const KeyRow& name_key = row(Key::kFontName);
  // An absent key counts as readable because read_string then yields the table's default name. A
  // present key must convert from code page 932.
  const bool name_readable =
      !ini.has_value(name_key.section, name_key.name) || ini.read_text(name_key.section, name_key.name).has_value();
  const std::string font_name = ini.read_string(Key::kFontName);
  s.MessageFont = design_font();
  // font_installed may be empty. In that case, as with an unreadable or uninstalled name, the
  // design font is kept whole, with its 43-pixel height and bold italic style.
  if (name_readable && request.font_installed && request.font_installed(font_name)) {
    s.MessageFont.char_set = ini.read_int(Key::kFontCharSet);
    s.MessageFont.name = font_name;
    const int size = ini.read_int(Key::kFontSize);
    // A stored size of 0 or less takes the table default of 32 points. height_pixels is zeroed so
    // that the point size is the one in effect.
    s.MessageFont.size_points = size > 0 ? size : default_number(Key::kFontSize);
    s.MessageFont.height_pixels = 0;
    // A read error here ends the load, while a missing Data.dat gives a style with every bit off.
    auto style = read_font_style(style_path);
    if (!style) return style.error();
    const FontStyle bits = style->value_or(FontStyle{});
    s.MessageFont.bold = bits.bold;
    s.MessageFont.italic = bits.italic;
    s.MessageFont.underline = bits.underline;
    s.MessageFont.strike_out = bits.strike_out;
  }
  s.HintFontName = s.MessageFont.name;

  // Each component is cut to its low byte, so 300 gives 44 and -1 gives 255.
  s.TextR = ini.read_int(Key::kMojiColorR) & 0xFF;
  s.TextG = ini.read_int(Key::kMojiColorG) & 0xFF;
  s.TextB = ini.read_int(Key::kMojiColorB) & 0xFF;
  s.TextColor = pack_color(s.TextR, s.TextG, s.TextB);

  for (int n = 0; n < kDisplayMethodCount; ++n) {
    s.ShowMethods[static_cast<std::size_t>(n)] = ini.read_bool(display_method_key(n));
  }
  s.CurrentMethod = first_method(s.ShowMethods);

  s.MoveSpeed = move_speed(ini.read_int(Key::kSpeedValue), s.ScreenWidth);
  // Background value 0 selects pictures, but the list check below can still turn this off.
  s.UsePicture = ini.read_int(Key::kHaikeiValue) == 0;

  // A list entry whose key is absent stands in as the sample picture of the same number. For
  // example, a count of 4 with only key 1 present yields Haikei0, the stored entry 1, Haikei2 and
  // Haikei3. Only existing paths are kept, and with none left pictures are off.
  const int picture_count = std::min(ini.read_int(kPictureList.section, kPictureList.count_key, 0), kMaxListEntries);
  if (picture_count < 1) {
    s.UsePicture = false;
  } else {
    for (int n = 0; n < picture_count; ++n) {
      const std::string key = std::to_string(n);
      std::optional<std::string> path = ini.has_value(kPictureList.section, key)
                                            ? ini.read_text(kPictureList.section, key)
                                            : sample_picture_path(request.program_folder, n);
      // An entry that is not code page 932 names no file that can be found.
      if (path && files::file_exists(*path)) s.PictureFiles.push_back(std::move(*path));
    }
    if (s.PictureFiles.empty()) s.UsePicture = false;
  }

  s.BackgroundR = ini.read_int(Key::kHaikeiColorR) & 0xFF;
  s.BackgroundG = ini.read_int(Key::kHaikeiColorG) & 0xFF;
  s.BackgroundB = ini.read_int(Key::kHaikeiColorB) & 0xFF;
  s.ExitPasswordEnabled = ini.read_bool(Key::kPassWordUse);
  return {};
}

// A record only switches a password on when its flag is set; a record that
// holds no password switches the flag off.
Status read_password(const std::string& path, bool& enabled, std::string& password) {
  auto stored = read_password_record(path);
  if (!stored) return stored.error();
  if (!*stored) return {};
  // A stored_length of 0 counts as no password, so the flag is switched off.
  if (enabled && (*stored)->stored_length() > 0) {
    password = (*stored)->password();
  } else {
    enabled = false;
    password.clear();
  }
  return {};
}

}  // namespace

// The size is given in pixels (43), with size_points left at 0. char_set 128 matches the table's
// CharSet default.
FontSpec design_font() {
  FontSpec font;
  font.name = std::string(kDefaultFontName);
  font.char_set = 128;
  font.height_pixels = 43;
  font.bold = true;
  font.italic = true;
  return font;
}

// Example: (58, 231, 72) gives 0xFF3AE748. Each component is masked to its low byte before
// shifting.
std::uint32_t pack_color(int red, int green, int blue) {
  return (0xFFu << 24) | ((static_cast<std::uint32_t>(red) & 0xFF) << 16) |
         ((static_cast<std::uint32_t>(green) & 0xFF) << 8) | (static_cast<std::uint32_t>(blue) & 0xFF);
}

Result<SaverSettings> load_saver_settings(const LoadRequest& request) {
  SaverSettings s;
  s.ProgramFolder = request.program_folder;
  s.DataFolder = request.data_folder;
  // Set before either branch, because move_speed reads ScreenWidth.
  s.ScreenWidth = request.screen_width;

  move_old_speech_text(request.data_folder);

  const std::string ini_path = in_folder(request.data_folder, kSettingsFileName);
  const std::string style_path = in_folder(request.data_folder, kFontStyleFileName);
  // Data.dat is only looked for when Settei.ini is there.
  if (files::file_exists(ini_path) && files::file_exists(style_path)) {
    if (Status read = read_settings(s, request, ini_path, style_path); !read) return read.error();
  } else {
    apply_built_in(s, request.program_folder);
  }

  // The password records come after the settings, because read_password only keeps a password
  // whose flag the settings or built-in values have already set.
  if (Status exit =
          read_password(in_folder(request.data_folder, kExitPasswordFileName), s.ExitPasswordEnabled, s.ExitPassword);
      !exit) {
    return exit.error();
  }
  // The secret flag is false here unless speech was on and N_Speak.txt was found, so only then can
  // a secret password come into force.
  if (Status secret =
          read_password(in_folder(request.data_folder, kSecretPasswordFileName), s.SecretEnabled, s.SecretPassword);
      !secret) {
    return secret.error();
  }
  return s;
}

// Uses the same both-files test as load_saver_settings to choose between the table default and the
// stored flag, then the same record rules. No speech, font or picture file is read.
Result<bool> exit_password_in_force(const std::string& data_folder) {
  bool enabled = default_flag(Key::kPassWordUse);
  const std::string ini_path = in_folder(data_folder, kSettingsFileName);
  if (files::file_exists(ini_path) && files::file_exists(in_folder(data_folder, kFontStyleFileName))) {
    auto opened = SettingsFile::open(ini_path);
    if (!opened) return opened.error();
    enabled = opened->read_bool(Key::kPassWordUse);
  }
  std::string password;
  if (Status read = read_password(in_folder(data_folder, kExitPasswordFileName), enabled, password); !read) {
    return read.error();
  }
  // True only when the flag survived and the record held a password. A missing record file leaves
  // the password empty, which gives false.
  return !password.empty();
}

}  // namespace mirupon::store
