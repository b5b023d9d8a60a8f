// The installation itself, free of any window: copies the distribution
// folder's files into the system folder in a fixed order.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace mirupon::setup {

struct CopyStep {
  std::string source;
  std::string destination;
  // Part of the program itself (the saver, and the settings dialogs it
  // loads): without it the installation has failed.
  bool decisive = false;
};

// Every copy of an installation, in order. `installer_folder` ends with a
// delimiter, `system_folder` does not. The saver comes last, so that a
// saver present means its companions are too.
std::vector<CopyStep> copy_plan(const std::string& installer_folder, const std::string& system_folder);

// Copies one file over `to` so that `to` is at every moment either the old
// file or the whole new one: the bytes go to a temporary name beside `to`
// and are renamed over it. The copy keeps the source's permission bits, so
// programs stay runnable.
Status copy_replacing(const std::string& from, const std::string& to);

struct Installation {
  Status saver;                     // the program's copies: the outcome
  std::vector<std::string> missed;  // the other copies that failed, for diagnostics
};

// Creates `system_folder`/MiruponData with its parents and makes every copy
// of copy_plan(); a failure of a copy that is not decisive is passed over.
Installation install(const std::string& installer_folder, const std::string& system_folder);

}  // namespace mirupon::setup
