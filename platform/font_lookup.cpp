#include "platform/font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <locale.h>

#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "platform/font_families.h"

namespace mirupon::render {

extern const char kFontAliases[];

namespace {

std::once_flag aliases_once;
Status aliases_loaded;
std::set<std::string> alias_names;

std::string& aliases_text() {
  static std::string text = kFontAliases;
  return text;
}

// The first family of every <alias> in the program's configuration.
std::set<std::string> aliased_families(std::string_view conf) {
  std::set<std::string> names;
  for (std::size_t at = conf.find("<alias"); at != std::string_view::npos; at = conf.find("<alias", at + 1)) {
    const std::size_t open = conf.find("<family>", at);
    const std::size_t close = conf.find("</family>", open);
    if (open == std::string_view::npos || close == std::string_view::npos) break;
    names.emplace(conf.substr(open + 8, close - open - 8));
  }
  return names;
}

}  // namespace

void replace_font_aliases(std::string configuration) { aliases_text() = std::move(configuration); }

Status load_font_aliases() {
  std::call_once(aliases_once, [] {
    // The configuration is read beside SDL's video start, which switches
    // the process's locale while it opens the input method: numbers in the
    // files are read by the C locale of this thread alone, whatever the
    // process's locale is meanwhile.
    const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const locale_t previous = c_locale ? uselocale(c_locale) : locale_t{};
    struct Restore {
      locale_t c, previous;
      ~Restore() {
        if (!c) return;
        uselocale(previous);
        freelocale(c);
      }
    } restore{c_locale, previous};
    if (!FcInit()) {
      aliases_loaded = Error{"書体の設定 (fontconfig) を読み込めません"};
      return;
    }
    const std::string& text = aliases_text();
    if (!FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(text.c_str()), FcTrue)) {
      aliases_loaded = Error{"プログラムの書体の別名 (ＭＳ ゴシックなど) を fontconfig に登録できません"};
      return;
    }
    alias_names = aliased_families(text);
  });
  return aliases_loaded;
}

bool font_family_installed(const std::string& name) {
  (void)load_font_aliases();  // reported where the program starts
  return alias_names.count(name) > 0 || fonts::is_installed(name);
}

FontFile find_font_file(const std::string& family) {
  (void)load_font_aliases();  // reported where the program starts
  // A writer opens its font more than once (upright for measuring, each
  // change of size or style), and fontconfig matches afresh each time: the
  // answer for a family stays what it was while the configuration does (a
  // rescan after fonts change makes a new one).
  static std::mutex matched_mutex;
  static std::map<std::string, FontFile> matched;
  static FcConfig* matched_under = nullptr;
  {
    const std::lock_guard lock(matched_mutex);
    if (FcConfig* current = FcConfigGetCurrent(); current != matched_under) {
      matched.clear();
      matched_under = current;
    }
    if (auto known = matched.find(family); known != matched.end()) return known->second;
  }
  FontFile found;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      found.path = reinterpret_cast<const char*>(file);
    }
    FcPatternGetInteger(match, FC_INDEX, 0, &found.index);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  const std::lock_guard lock(matched_mutex);
  matched.emplace(family, found);
  return found;
}

}  // namespace mirupon::render
