#include "platform/compose_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mirupon::platform {
namespace {

bool absolute(const char* path) { return path && path[0] == '/'; }

// `path` as a folder of our own: made if missing, refused if it is anything
// but a folder owned by this user that no one else may write into.
bool own_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & 022) == 0;
}

}  // namespace

std::optional<std::string> compose_cache_folder(const ComposeCacheContext& context) {
  if (context.superuser || context.home_has_cache) return std::nullopt;
  if (context.compose_cache && *context.compose_cache) return std::nullopt;
  if (absolute(context.cache_home)) return std::string(context.cache_home) + "/mirupon/compose";
  if (absolute(context.home)) return std::string(context.home) + "/.cache/mirupon/compose";
  return std::nullopt;
}

void use_compose_cache() {
  ComposeCacheContext context;
  context.compose_cache = std::getenv("XCOMPOSECACHE");
  context.cache_home = std::getenv("XDG_CACHE_HOME");
  context.home = std::getenv("HOME");
  context.superuser = geteuid() == 0;
  struct stat info {};
  context.home_has_cache =
      absolute(context.home) && stat((std::string(context.home) + "/.compose-cache").c_str(), &info) == 0;
  const std::optional<std::string> folder = compose_cache_folder(context);
  if (!folder) return;
  // Each level is made in turn; a cache home that cannot be written leaves
  // Xlib parsing the file as it always did.
  const std::string parent = folder->substr(0, folder->rfind('/'));
  const std::string base = parent.substr(0, parent.rfind('/'));
  if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return;
  if (!own_folder(parent) || !own_folder(*folder)) return;
  setenv("XCOMPOSECACHE", folder->c_str(), 0);
}

}  // namespace mirupon::platform
