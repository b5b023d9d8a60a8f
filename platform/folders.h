// The folders the program lives by. The Windows directory and system folder
// live under the user's data home, so nothing here needs root.
#pragma once

#include <string>
#include <string_view>

namespace mirupon::folders {

inline constexpr char kDelimiter = '/';

// The folder of the running executable, with a trailing delimiter.
std::string program_folder();

// $XDG_DATA_HOME (default ~/.local/share) + "/Windows", no trailing delimiter.
std::string windows_directory();

// The Windows directory + "/System32": where the installer puts the saver.
std::string system_folder();

// The data folder for a Windows directory: everything up to and including the
// directory's last path delimiter (a drive colon counts too when the
// delimiter is a backslash), then "Zelvanta\MiruponData\" in the same style.
// C:\WINDOWS gives C:\Zelvanta\MiruponData\; /home/u/.local/share/Windows
// gives /home/u/.local/share/Zelvanta/MiruponData/.
std::string data_folder_for(std::string_view windows_directory, char delimiter = kDelimiter);

// data_folder_for(windows_directory()).
std::string data_folder();

// The folder without its trailing delimiter (the root keeps its own).
std::string without_trailing_delimiter(std::string_view folder);

}  // namespace mirupon::folders
