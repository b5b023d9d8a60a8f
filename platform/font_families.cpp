/*
 * Asks fontconfig for family names, either the list of every family of every font or a test of one
 * name. Both build a pattern and an object set naming only the family, read FcFontList's set, and
 * destroy all three before returning; a failed FcInit gives an empty list or false.
 */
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
      // A font can carry several family names, localized ones among them; n walks them until
      // fontconfig stops matching.
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
        families.emplace_back(reinterpret_cast<const char*>(family));
      }
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  // Many fonts share a family, so sorting and then std::unique leaves each name once; the order is
  // by bytes, not by locale.
  std::sort(families.begin(), families.end());
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

bool is_installed(const std::string& family) {
  if (!FcInit()) return false;
  // Only the fonts fontconfig lists under this family (it compares without
  // case and blanks) are looked at, not every family on the system.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  bool found = false;
  if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
    // found also ends both loops at the first exact name.
    for (int i = 0; i < set->nfont && !found; ++i) {
      FcChar8* name = nullptr;
      for (int n = 0; !found && FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
        // Exact byte comparison, so a name that fontconfig matched loosely, in another case, is
        // rejected here.
        found = family == reinterpret_cast<const char*>(name);
      }
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace mirupon::fonts
