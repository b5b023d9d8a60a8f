/*
 * Stores a display record into the settings file and the font style file. check_storable first
 * converts every text field to code page 932 and names the first that fails; write_display_record
 * then prepares the folder, opens the settings file and writes each key in a fixed order,
 * returning at the first failed write.
 */
#include "store/display_record.h"

#include "platform/cp932.h"
#include "store/settings_file.h"

namespace mirupon::store {

Status check_storable(const DisplayRecord& record) {
  // Message lines are reported counting from 1, so the third line appears as "3 行目".
  for (std::size_t n = 0; n < record.message_lines.size(); ++n) {
    if (auto converted = cp932::from_utf8(record.message_lines[n]); !converted) {
      return Error{"表示する文章の " + std::to_string(n + 1) + " 行目: " + converted.error().message};
    }
  }
  for (const std::string& picture : record.pictures) {
    if (auto converted = cp932::from_utf8(picture); !converted) {
      return Error{"背景画像 " + picture + ": " + converted.error().message};
    }
  }
  // The font name is checked last, after all message lines and pictures, so the first failing
  // field in that order is the one reported.
  if (auto converted = cp932::from_utf8(record.font_name); !converted) {
    return Error{"書体 " + record.font_name + ": " + converted.error().message};
  }
  return {};
}

Status write_display_record(const std::string& data_folder, const DisplayRecord& record) {
  if (Status storable = check_storable(record); !storable) return storable;
  const std::string ini_path = in_folder(data_folder, kSettingsFileName);
  // The folder is made only after the check, so text that cannot be stored creates nothing.
  if (Status prepared = prepare_data_folder(data_folder, ini_path); !prepared) return prepared;
  auto opened = SettingsFile::open(ini_path);
  if (!opened) return opened.error();
  SettingsFile& ini = *opened;

  if (Status s = ini.write_bool(Key::kSpeakUse, record.speak); !s) return s;
  if (Status s = ini.write_list(kMessageList, record.message_lines); !s) return s;
  if (Status s = ini.write_int(Key::kFontCharSet, record.char_set); !s) return s;
  if (Status s = ini.write_string(Key::kFontName, record.font_name); !s) return s;
  if (Status s = ini.write_int(Key::kFontSize, record.font_points); !s) return s;
  // The font style goes to its own file between the font keys and the colours, keeping the fixed
  // order of writes.
  if (Status s = write_font_style(in_folder(data_folder, kFontStyleFileName), record.style); !s) return s;
  if (Status s = ini.write_int(Key::kMojiColorR, record.text_color.red); !s) return s;
  if (Status s = ini.write_int(Key::kMojiColorG, record.text_color.green); !s) return s;
  if (Status s = ini.write_int(Key::kMojiColorB, record.text_color.blue); !s) return s;
  // One boolean key per display method, its key from display_method_key(n) for n from 0 to
  // kDisplayMethodCount - 1.
  for (int n = 0; n < kDisplayMethodCount; ++n) {
    if (Status s = ini.write_bool(display_method_key(n), record.methods[static_cast<std::size_t>(n)]); !s) return s;
  }
  if (Status s = ini.write_int(Key::kSpeedValue, record.speed); !s) return s;
  if (Status s = ini.write_int(Key::kHaikeiValue, record.background_choice); !s) return s;
  if (Status s = ini.write_list(kPictureList, record.pictures); !s) return s;
  if (Status s = ini.write_int(Key::kHaikeiColorR, record.background_color.red); !s) return s;
  if (Status s = ini.write_int(Key::kHaikeiColorG, record.background_color.green); !s) return s;
  if (Status s = ini.write_int(Key::kHaikeiColorB, record.background_color.blue); !s) return s;
  // The last key; its status is the whole function's result.
  return ini.write_bool(Key::kPassWordUse, record.password);
}

}  // namespace mirupon::store
