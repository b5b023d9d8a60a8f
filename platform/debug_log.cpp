/*
 * Records the log folder chosen at run time, picks a writable place for the error log, and appends
 * timestamped entries there and to standard error; halt_on_error adds an immediate exit. The mutex
 * guards only the folder, and the writing happens after the lock is released.
 */
#include "platform/debug_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/folders.h"

namespace mirupon::render {
namespace {

std::mutex log_mutex;
std::string log_folder;

}  // namespace

void set_debug_log_folder(const std::string& folder) {
  std::lock_guard lock(log_mutex);
  log_folder = folder;
}

std::string writable_log_folder(const std::string& folder) {
  // The log itself may be there already and writable in a folder that is not.
  const std::string log = folder + kDebugLogName;
  if (access(folder.c_str(), W_OK) == 0 || access(log.c_str(), W_OK) == 0) return folder;
  std::string state;
  // XDG_STATE_HOME counts only when it is an absolute path; otherwise HOME, then /tmp. For
  // example, HOME=/home/u/ gives /home/u/.local/state/mirupon/.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
    state = folders::without_trailing_delimiter(xdg);
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    state = folders::without_trailing_delimiter(home) + "/.local/state";
  } else {
    state = "/tmp";
  }
  return state + "/mirupon/";
}

std::string debug_log_path() {
  std::lock_guard lock(log_mutex);
  // An empty folder means none was set, so the program folder is used.
  return writable_log_folder(log_folder.empty() ? folders::program_folder() : log_folder) + kDebugLogName;
}

void write_debug_log(const std::string& message, const std::string& error_name) {
  const std::string path = debug_log_path();
  std::error_code ignored;
  // Failures are ignored here: if fopen then fails, the file entry is skipped but standard error
  // still gets the message.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // If localtime_r fails, the stamp stays empty.
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  if (std::FILE* log = std::fopen(path.c_str(), "ab")) {
    std::fprintf(log, "%s %s (%s)\r\n", stamp, message.c_str(), error_name.c_str());
    std::fclose(log);
  }
  std::fprintf(stderr, "mirupon: %s (%s); see %s\n", message.c_str(), error_name.c_str(), path.c_str());
}

void halt_on_error(const std::string& message, const std::string& error_name) {
  write_debug_log(message, error_name);
  // _Exit skips destructors and atexit handlers; the log entry was already written and closed.
  std::_Exit(EXIT_FAILURE);
}

}  // namespace mirupon::render
