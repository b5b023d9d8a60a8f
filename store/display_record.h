// What the display settings dialog's OK stores, as plain values: its keys of
// Settei.ini and the message font's style in Data.dat. The dialog and the
// settings trial both write it through write_display_record().
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/result.h"
#include "store/data_files.h"
#include "store/settings_keys.h"

namespace mirupon::store {

struct Rgb {
  int red = 0, green = 0, blue = 0;
};

struct DisplayRecord {
  bool speak = false;
  std::vector<std::string> message_lines;  // UTF-8
  std::string font_name;                   // UTF-8
  int char_set = 0;
  int font_points = 0;
  FontStyle style;  // Data.dat
  Rgb text_color;
  std::array<bool, kDisplayMethodCount> methods{};
  int speed = 0;
  int background_choice = 0;          // 0 picture, 1 plain colour
  std::vector<std::string> pictures;  // full paths, UTF-8
  Rgb background_color;
  bool password = false;
};

// Text that code page 932 cannot hold: the message line, picture or font
// name and the character, as the writer would refuse it.
Status check_storable(const DisplayRecord& record);

// Writes the record into a data folder in the order the saver's settings
// have always been written in: a write that fails half way leaves the
// earlier keys written. Text that code page 932 cannot hold is refused
// before anything is written, with the line and the character.
Status write_display_record(const std::string& data_folder, const DisplayRecord& record);

}  // namespace mirupon::store
