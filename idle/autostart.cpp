#include "idle/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
  // holds none, and where "%%" in an argument is read as the spec says.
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

}  // namespace mirupon::idle
