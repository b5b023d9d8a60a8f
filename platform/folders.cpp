/*
 * Derives the program's folders from the process and its environment: the executable's link under
 * /proc, and a data home taken from XDG_DATA_HOME, HOME, the password database or /tmp, in that
 * order. The Windows-style folders are built on that data home.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mirupon::folders {
namespace {

std::string data_home() {
  // XDG_DATA_HOME counts only when it is absolute; an empty or relative value falls through to
  // HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return without_trailing_delimiter(xdg);
  const char* home = std::getenv("HOME");
  std::string base;
  if (home && *home) {
    base = home;
  } else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    base = entry->pw_dir;
  } else {
    base = "/tmp";
  }
  return without_trailing_delimiter(base) + "/.local/share";
}

}  // namespace

std::string program_folder() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // Where /proc/self/exe cannot be read, parent_path below yields the working folder.
  if (error) exe = std::filesystem::current_path() / "program";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != kDelimiter) folder += kDelimiter;
  return folder;
}

std::string windows_directory() { return data_home() + "/Windows"; }

std::string system_folder() { return windows_directory() + "/System32"; }

std::string data_folder_for(std::string_view windows_directory, char delimiter) {
  // With a backslash, "C:WIN" splits after the colon, giving "C:Zelvanta\MiruponData\"; a name
  // with no delimiter keeps no prefix at all.
  const std::string_view delimiters = delimiter == '\\' ? std::string_view("\\:") : std::string_view("/");
  const std::size_t last = windows_directory.find_last_of(delimiters);
  std::string folder(last == std::string_view::npos ? std::string_view() : windows_directory.substr(0, last + 1));
  folder += "Zelvanta";
  folder += delimiter;
  folder += "MiruponData";
  folder += delimiter;
  return folder;
}

std::string data_folder() { return data_folder_for(windows_directory()); }

std::string without_trailing_delimiter(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == kDelimiter) folder.remove_suffix(1);
  return std::string(folder);
}

}  // namespace mirupon::folders
