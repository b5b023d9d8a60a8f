#include "idle/autostart.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "idle/display_keys.h"
#include "platform/files.h"

namespace mirupon::idle {
namespace {

constexpr std::string_view kPlaceholder = "@EXEC@";

std::string entry_path(const std::string& folder) { return folder + "/" + kAutostartFileName; }

// The Exec key's value as written, up to the end of its line.
std::optional<std::string> exec_value(const std::string& entry) {
  std::size_t at = 0;
  while (at < entry.size()) {
    std::size_t end = entry.find('\n', at);
    if (end == std::string::npos) end = entry.size();
    const std::string_view line(entry.data() + at, end - at);
    if (line.rfind("Exec=", 0) == 0) return std::string(line.substr(5));
    at = end + 1;
  }
  return std::nullopt;
}

Error no_folder() {
  return Error{"ホームフォルダがわからないので自動起動の設定を置けません (HOME も XDG_CONFIG_HOME もありません)"};
}

}  // namespace

std::string autostart_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/autostart";
  // Without a home there is no folder: "/.config" is nobody's.
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return std::string(home) + "/.config/autostart";
}

std::string exec_argument(std::string_view argument) {
  // Characters the Exec syntax reserves; an argument holding one is quoted,
  // and inside quotes ", `, $ and \ take a backslash. The value as a whole
  // is a string, whose own escape doubles every backslash again; % is the
  // field-code sign and is written %%.
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (const char c : argument) {
    if (c == '%') {
      out += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$')) {
      out += "\\\\";
      out += c;
    } else if (c == '\\') {
      out += quote ? "\\\\\\\\" : "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  if (quote) out += '"';
  return out;
}

std::string autostart_entry(std::string_view entry_template, const std::string& watcher, int seconds) {
  // GLib and systemd's autostart generator look the program up before they
  // turn "%%" back into "%", and refuse the entry when it is not found: a
  // program whose path holds a "%" is started through env, whose own path
  // holds none, and in whose arguments every launcher turns "%%" back into "%".
  const std::string program = watcher.find('%') == std::string::npos ? "" : "env ";
  const std::string command = program + exec_argument(watcher) + " --after " + std::to_string(seconds);
  std::string entry(entry_template);
  for (std::size_t at = entry.find(kPlaceholder); at != std::string::npos;
       at = entry.find(kPlaceholder, at + command.size())) {
    entry.replace(at, kPlaceholder.size(), command);
  }
  return entry;
}

AutostartState read_autostart(const std::string& folder) {
  AutostartState state;
  if (folder.empty()) return state;
  auto entry = files::read_whole_file(entry_path(folder), 64 * 1024);
  if (!entry || !*entry) return state;
  state.enabled = true;
  if (auto exec = exec_value(**entry)) {
    const std::size_t at = exec->rfind(" --after ");
    if (at != std::string::npos) {
      if (auto seconds = parse_idle_seconds(std::string_view(*exec).substr(at + 9))) state.seconds = *seconds;
    }
  }
  return state;
}

Status enable_autostart(const std::string& folder, std::string_view entry_template, const std::string& watcher,
                        int seconds) {
  if (folder.empty()) return no_folder();
  const std::string entry = autostart_entry(entry_template, watcher, seconds);
  const std::string path = entry_path(folder);
  if (auto old = files::read_whole_file(path, 64 * 1024); old && *old && **old == entry) return {};
  if (Status made = files::create_folders(folder); !made) return made;
  return files::replace_file(path, entry, 0644);
}

Status disable_autostart(const std::string& folder) {
  if (folder.empty()) return no_folder();
  const std::string path = entry_path(folder);
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Error{path + " を削除できません (" + std::strerror(errno) + ")"};
}

Result<std::string> read_autostart_template(const std::string& program_folder) {
  const std::string path = program_folder + kAutostartTemplateFileName;
  auto text = files::read_whole_file(path, 64 * 1024);
  if (!text) return text.error();
  if (!*text || (*text)->find(kPlaceholder) == std::string::npos) {
    return Error{path + " がないか、自動起動の雛形ではありません"};
  }
  return std::move(**text);
}

std::optional<int> parse_idle_seconds(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxIdleSeconds) return std::nullopt;
  return value;
}

namespace {

// The keys of the entry's [Desktop Entry] group; the first of each name
// counts, as the desktops read it.
std::map<std::string, std::string, std::less<>> desktop_entry_keys(const std::string& text) {
  std::map<std::string, std::string, std::less<>> keys;
  bool in_group = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_group || equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    keys.emplace(std::string(key), std::string(value));
  }
  return keys;
}

std::string key_value(const std::map<std::string, std::string, std::less<>>& keys, std::string_view key) {
  const auto found = keys.find(key);
  return found == keys.end() ? std::string() : found->second;
}

// A string value's escapes: \s, \n, \t, \r and \\.
std::string unescape_string(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\'; out += value[i];
    }
  }
  return out;
}

// A program the desktop would find: a path that can be run, or a name on
// PATH.
bool runnable(const std::string& program) {
  if (program.empty()) return false;
  auto runs = [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) return runs(program);
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty() && runs(std::string(folder) + "/" + program)) return true;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return false;
}

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::optional<int> seconds_after(const std::vector<std::string>& arguments) {
  for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "--after") return parse_idle_seconds(arguments[i + 1]);
  }
  return std::nullopt;
}

std::vector<std::string> process_arguments(int pid) {
  std::vector<std::string> arguments;
  auto text = files::read_file("/proc/" + std::to_string(pid) + "/cmdline", 64 * 1024);
  if (!text || !*text) return arguments;
  std::string_view rest = **text;
  while (!rest.empty()) {
    const std::size_t nul = rest.find('\0');
    arguments.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return arguments;
}

}  // namespace

std::vector<std::string> exec_arguments(std::string_view exec_value) {
  const std::string line = unescape_string(exec_value);
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    std::string argument;
    bool field_code_only = false;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') {
      const char c = line[at++];
      if (c == '"') {
        for (;;) {
          if (at >= line.size()) return {};  // an open quote
          const char q = line[at++];
          if (q == '"') break;
          if (q == '\\' && at < line.size() && std::strchr("\"`$\\", line[at]) != nullptr) {
            argument += line[at++];
          } else if (q == '%' && at < line.size() && line[at] == '%') {
            argument += line[at++];
          } else {
            argument += q;
          }
        }
      } else if (c == '%' && at < line.size()) {
        // "%%" is a percent sign; the other field codes stand for files
        // and addresses the desktop would fill in, none here.
        const char code = line[at++];
        if (code == '%') {
          argument += '%';
        } else {
          field_code_only = argument.empty();
        }
      } else {
        argument += c;
      }
    }
    if (!(field_code_only && argument.empty())) arguments.push_back(std::move(argument));
  }
  return arguments;
}

AutostartEntryState inspect_autostart(const std::string& folder, const std::string& watcher) {
  AutostartEntryState state;
  const std::string path = entry_path(folder);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) state.effect = AutostartEffect::kUnreadable;
    return state;
  }
  // A folder or a device in its place reads as nothing: unreadable too.
  auto entry = files::read_whole_file(path, 64 * 1024);
  if (!entry || !*entry) {
    state.effect = AutostartEffect::kUnreadable;
    return state;
  }
  const auto keys = desktop_entry_keys(**entry);
  std::vector<std::string> arguments = exec_arguments(key_value(keys, "Exec"));
  // A watcher whose path holds a "%" is written to start through env.
  if (arguments.size() > 1 && (arguments.front() == "env" || arguments.front() == "/usr/bin/env")) {
    arguments.erase(arguments.begin());
  }
  if (!arguments.empty()) state.program = arguments.front();
  if (auto seconds = seconds_after(arguments)) state.seconds = *seconds;
  const std::string try_exec = unescape_string(key_value(keys, "TryExec"));
  if (key_value(keys, "Hidden") == "true" || key_value(keys, "X-GNOME-Autostart-enabled") == "false") {
    state.effect = AutostartEffect::kTurnedOff;
  } else if (!runnable(state.program) || (!try_exec.empty() && !runnable(try_exec))) {
    state.effect = AutostartEffect::kProgramGone;
  } else {
    state.effect =
        same_file(state.program, watcher) ? AutostartEffect::kRunsThisWatcher : AutostartEffect::kRunsAnother;
  }
  return state;
}

std::string watcher_lock_path() {
  // A watcher locks every display of its session; the first is enough to
  // find it by.
  const std::vector<std::string> keys = display_keys();
  return keys.empty() ? std::string() : watcher_lock_file(keys.front());
}

std::optional<RunningWatcher> running_watcher(const std::string& lock_path) {
  struct stat lock {};
  if (lock_path.empty() || stat(lock_path.c_str(), &lock) != 0) return std::nullopt;
  auto table = files::read_file("/proc/locks", 4 * 1024 * 1024);
  if (!table || !*table) return std::nullopt;
  // "1: FLOCK  ADVISORY  WRITE 4711 08:02:131076 0 EOF"; a "->" line is a
  // process waiting for the lock, not holding it.
  std::istringstream lines(**table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, device;
    long pid = 0;
    if (!(fields >> number >> kind) || kind != "FLOCK") continue;
    if (!(fields >> advisory >> mode >> pid >> device) || pid <= 0) continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) continue;
    if (inode != static_cast<unsigned long long>(lock.st_ino) || major_number != major(lock.st_dev) ||
        minor_number != minor(lock.st_dev)) {
      continue;
    }
    RunningWatcher running;
    running.pid = static_cast<int>(pid);
    const std::vector<std::string> arguments = process_arguments(running.pid);
    // The watcher's own path among its arguments (a script run by an
    // interpreter has the interpreter first).
    std::size_t own = 0;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const std::size_t slash = arguments[i].rfind('/');
      if (arguments[i].substr(slash == std::string::npos ? 0 : slash + 1) == kWatcherFileName) {
        own = i;
        break;
      }
    }
    if (own < arguments.size()) {
      running.program = arguments[own];
      running.after.assign(arguments.begin() + static_cast<std::ptrdiff_t>(own) + 1, arguments.end());
    }
    return running;
  }
  return std::nullopt;
}

}  // namespace mirupon::idle
