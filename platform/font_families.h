// The installed font families, for the exact-name test of the font choice.
#pragma once

#include <string>
#include <vector>

namespace mirupon::fonts {

// Every family name fontconfig knows, localized names included, sorted and
// without repeats.
std::vector<std::string> installed_families();

// True when a family has exactly this name (case counts).
bool is_installed(const std::string& family);

}  // namespace mirupon::fonts
