#include "platform/font_families.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace mirupon::fonts {

std::vector<std::string> installed_families() {
  std::vector<std::string> families;
  if (!FcInit()) return families;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        families.emplace_back(reinterpret_cast<const char*>(family));
      }
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

bool is_installed(const std::string& family) {
  static const std::vector<std::string> families = installed_families();
  return std::binary_search(families.begin(), families.end(), family);
}

}  // namespace mirupon::fonts
