// Settings as the dialogs leave them in a data folder: Settei.ini in code
// page 932 with CR LF line ends, and Data.dat beside it so that it is used.
#pragma once

#include <sstream>
#include <string>

#include "platform/cp932.h"
#include "tests/support/temp_folder.h"

namespace mirupon::testing {

// `data_folder` ends with a delimiter; `utf8_ini` has one setting a line.
inline void write_settings(const std::string& data_folder, const std::string& utf8_ini, char style = '\0') {
  std::string ini;
  std::istringstream in(utf8_ini);
  for (std::string line; std::getline(in, line);) ini += line + "\r\n";
  write_bytes(data_folder + "Settei.ini", cp932::from_utf8(ini).value());
  write_bytes(data_folder + "Data.dat", std::string(1, style));
}

}  // namespace mirupon::testing
