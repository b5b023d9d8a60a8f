// A small distribution folder for installer tests: every file the installer
// copies, each with content of its own, the programs runnable.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/support/temp_folder.h"

namespace mirupon::testing {

// Installed path (relative to the system folder) -> distribution path.
inline const std::map<std::string, std::string>& installed_layout() {
  static const std::map<std::string, std::string> layout = {
      {"ミルポン.scr", "ミルポン.scr"},
      {"AquesTalkDa.dll", "AquesTalkDa.dll"},
      {"nitech_jp_atr503_m001.htsvoice", "nitech_jp_atr503_m001.htsvoice"},
      {"libmirupon-dialogs.so", "libmirupon-dialogs.so"},
      {"AqLicense.txt", "AqLicense.txt"},
      {"mirupon-idle", "mirupon-idle"},
      {"mirupon-idle-autostart.desktop", "mirupon-idle-autostart.desktop"},
      {"MiruponData/Haikei0.jpg", "MiruponData/Haikei0.jpg"},
      {"MiruponData/Haikei1.jpg", "MiruponData/Haikei1.jpg"},
      {"MiruponData/Haikei2.jpg", "MiruponData/Haikei2.jpg"},
      {"MiruponData/ReadMe.txt", "ReadMe.txt"},
      {"MiruponData/音声記号列仕様.pdf", "音声記号列仕様.pdf"},
  };
  return layout;
}

// Writes the distribution into `folder`, every file's content tagged.
inline void write_distribution(const std::string& folder, const std::string& tag) {
  for (const auto& [installed, source] : installed_layout()) {
    write_bytes(folder + "/" + source, source + " " + tag);
  }
  write_bytes(folder + "/MiruponSetUp", "installer " + tag);
  for (const char* program : {"ミルポン.scr", "mirupon-idle", "MiruponSetUp"}) {
    std::filesystem::permissions(folder + "/" + program, std::filesystem::perms(0755));
  }
}

// Every regular file below `root`, relative to it.
inline std::set<std::string> files_below(const std::string& root) {
  std::set<std::string> found;
  if (!std::filesystem::exists(root)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) found.insert(std::filesystem::relative(entry.path(), root).string());
  }
  return found;
}

inline std::set<std::string> installed_names() {
  std::set<std::string> names;
  for (const auto& [installed, source] : installed_layout()) names.insert(installed);
  return names;
}

}  // namespace mirupon::testing
