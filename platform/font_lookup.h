// The program's font names on fontconfig: its aliases ("ＭＳ ゴシック" and
// friends, from mirupon-fonts.conf), the exact-name test of a family, and
// the font file a family resolves to. Nothing here draws, so the settings
// dialogs use it without the rendering layer.
#pragma once

#include <string>

#include "platform/result.h"

namespace mirupon::render {

// Makes the program's fontconfig aliases known; done once, before any font
// is looked up, and every later call gives the first one's outcome. Each
// program reports a failure at its start; the lookups below then go on
// without the aliases.
Status load_font_aliases();

// The configuration text loaded in place of the program's own aliases (for
// tests: one that fontconfig refuses). Has an effect only before the first
// load.
void replace_font_aliases(std::string configuration);

// The families installed on this system, and the names the program's own
// aliases resolve, compared exactly.
bool font_family_installed(const std::string& name);

struct FontFile {
  std::string path;  // empty when fontconfig matched nothing
  int index = 0;     // the face within the file
};

// The file fontconfig matches a family name with, the aliases applied.
FontFile find_font_file(const std::string& family);

}  // namespace mirupon::render
