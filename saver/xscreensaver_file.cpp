#include "saver/xscreensaver_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace mirupon::saver {
namespace {

constexpr const char* kPackagedLink = "/usr/libexec/xscreensaver/mirupon";
constexpr std::string_view kModuleName = "mirupon";
constexpr std::string_view kLabel = "\"Mirupon\"";

// One setting of the file: physical lines joined where they end with a
// backslash, as the daemon reads them.
struct LogicalLine {
  std::size_t begin = 0;          // first byte of the first physical line
  std::size_t last_line = 0;      // first byte of the last physical line
  std::size_t end = 0;            // one past its line feed (or the end)
  std::string joined;             // continuation backslash-newlines removed
  bool continues_to_end = false;  // the file ended inside a continuation
};

std::vector<LogicalLine> logical_lines(const std::string& file) {
  std::vector<LogicalLine> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    LogicalLine line;
    line.begin = at;
    for (;;) {
      line.last_line = at;
      const std::size_t feed = file.find('\n', at);
      const std::size_t stop = feed == std::string::npos ? file.size() : feed;
      const bool continued = feed != std::string::npos && stop > at && file[stop - 1] == '\\';
      line.joined.append(file, at, (continued ? stop - 1 : stop) - at);
      at = feed == std::string::npos ? file.size() : feed + 1;
      if (!continued) break;
      if (at >= file.size()) {
        line.continues_to_end = true;
        break;
      }
    }
    line.end = at;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The value of the programs setting when `line` is it.
std::optional<std::string_view> programs_value(const LogicalLine& line) {
  std::string_view text = trimmed(line.joined);
  constexpr std::string_view key = "programs";
  if (text.size() < key.size()) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != key[i]) return std::nullopt;
  }
  text.remove_prefix(key.size());
  text = trimmed(text);
  if (text.empty() || text.front() != ':') return std::nullopt;
  return text.substr(1);
}

// The escapes the daemon undoes after joining lines; only the line breaks
// between entries matter here.
std::vector<std::string> entries_of(std::string_view value) {
  std::vector<std::string> entries(1);
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      ++i;
      if (value[i] == 'n') {
        entries.emplace_back();
      } else {
        entries.back() += value[i] == 't' ? '\t' : value[i];
      }
    } else if (value[i] == '\n') {
      entries.emplace_back();
    } else {
      entries.back() += value[i];
    }
  }
  return entries;
}

// The program an entry runs: past the "-" of a disabled entry, a visual
// such as "GL:" and a quoted name, the command's first word.
std::string program_of(std::string_view entry) {
  entry = trimmed(entry);
  if (!entry.empty() && entry.front() == '-') entry = trimmed(entry.substr(1));
  const std::size_t space = entry.find_first_of(" \t");
  const std::string_view first = entry.substr(0, space);
  if (first.size() > 1 && first.back() == ':' && first.front() != '"' && first.front() != '\'') {
    entry = trimmed(entry.substr(first.size()));
  }
  if (!entry.empty() && entry.front() == '"') {
    const std::size_t close = entry.find('"', 1);
    entry = close == std::string_view::npos ? std::string_view() : trimmed(entry.substr(close + 1));
  }
  std::string word;
  if (!entry.empty() && entry.front() == '\'') {
    const std::size_t close = entry.find('\'', 1);
    word = std::string(entry.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    word = std::string(entry.substr(0, entry.find_first_of(" \t")));
  }
  const std::size_t slash = word.rfind('/');
  return slash == std::string::npos ? word : word.substr(slash + 1);
}

// The resource name of a line of an app-defaults file, past its "*" or
// "XScreenSaver." prefix.
std::string_view resource_name(std::string_view line) {
  line = trimmed(line);
  if (!line.empty() && line.front() == '*') return line.substr(1);
  constexpr std::string_view kClass = "XScreenSaver.";
  if (line.size() > kClass.size() && std::equal(kClass.begin(), kClass.end(), line.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      })) {
    return line.substr(kClass.size());
  }
  return {};
}

bool shell_safe(unsigned char c) {
  return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c >= 0x80;
}

}  // namespace

Result<std::string> module_command(const std::string& program_path, bool reached_by_packaged_link) {
  if (reached_by_packaged_link) return std::string(kModuleName) + " --root";
  if (program_path.find_first_of("'\"\\\n\r") != std::string::npos) {
    return Error{"the program's path " + program_path + " cannot be written into ~/.xscreensaver"};
  }
  const bool plain = std::all_of(program_path.begin(), program_path.end(),
                                 [](char c) { return shell_safe(static_cast<unsigned char>(c)); });
  return (plain ? program_path : "'" + program_path + "'") + " --root";
}

bool lists_module(const std::string& file, const std::string& program_name) {
  for (const LogicalLine& line : logical_lines(file)) {
    const auto value = programs_value(line);
    if (!value) continue;
    for (const std::string& entry : entries_of(*value)) {
      const std::string program = program_of(entry);
      if (program == kModuleName || (!program_name.empty() && program == program_name)) return true;
    }
  }
  return false;
}

std::string with_module_entry(const std::string& file, const std::string& command) {
  // The daemon writes every entry as its own line ending in "\n\", and the
  // list ends with a line of its own; the new entry goes just before that.
  const std::string entry = "\t\t\t\t" + std::string(kLabel) + " " + command + "\t\t    \\n\\\n";
  std::string result = file;
  const std::vector<LogicalLine> lines = logical_lines(file);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!programs_value(*line)) continue;
    if (line->continues_to_end) {
      result.insert(line->end, entry);
    } else if (line->last_line != line->begin) {
      result.insert(line->last_line, entry);
    } else {
      // The whole list on the key's own line: the entry goes first, after
      // the colon, and the old value follows on the next line.
      const std::size_t colon = file.find(':', line->begin);
      result.insert(colon + 1, " " + entry.substr(4));
    }
    return result;
  }
  // No list yet: the daemon adds its own modules after this one.
  if (!result.empty() && result.back() != '\n') result += '\n';
  result += "programs:\t\t\t\t\t\t\t\t      \\\n" + entry + "\n";
  return result;
}

std::string file_from_defaults(const std::string& defaults) {
  std::string file =
      "# XScreenSaver Preferences File\n"
      "# Begun by Mirupon with the programs list of XScreenSaver's defaults.\n\n";
  for (const LogicalLine& line : logical_lines(defaults)) {
    LogicalLine own = line;
    own.joined = std::string(resource_name(line.joined));
    if (own.joined.empty() || !programs_value(own)) continue;
    // The key as the settings program writes it, with the lines that follow
    // it as they are; the list then ends the way that program ends it, with
    // an empty line, so that new entries go after the last one.
    std::string list = defaults.substr(line.begin, line.end - line.begin);
    list.replace(0, list.find(':'), "programs");
    while (std::isspace(static_cast<unsigned char>(list.back()))) list.pop_back();
    if (list.back() == '\\') list.pop_back();
    while (std::isspace(static_cast<unsigned char>(list.back()))) list.pop_back();
    const bool ends_entry = list.size() >= 2 && list.compare(list.size() - 2, 2, "\\n") == 0;
    if (!trimmed(*programs_value(own)).empty() && !ends_entry) list += " \\n";
    return file + list + "\\\n\n";
  }
  return file;
}

int install_xscreensaver(const std::string& home, const std::string& program_path, std::string& message,
                         const std::vector<std::string>& defaults) {
  namespace fs = std::filesystem;
  const std::string name = home + "/.xscreensaver";
  std::error_code error;
  // The file may be a link (kept in a dotfiles folder, say): write its target.
  const bool linked = fs::is_symlink(fs::symlink_status(name, error));
  error.clear();
  const fs::path target = linked ? fs::canonical(name, error) : fs::path(name);
  if (error) {
    message = name + ": " + error.message();
    return 1;
  }
  auto read = files::read_file(target.string());
  if (!read) {
    message = read.error().message;
    return 1;
  }
  std::string file;
  std::string begun_from;
  if (*read) {
    file = **read;
  } else {
    for (const std::string& candidate : defaults) {
      auto daemon_defaults = files::read_file(candidate);
      if (daemon_defaults && *daemon_defaults) {
        file = file_from_defaults(**daemon_defaults);
        begun_from = candidate;
        break;
      }
    }
    if (begun_from.empty()) {
      message = name +
                " does not exist yet, and XScreenSaver's defaults were not found: install XScreenSaver "
                "(sudo apt-get install xscreensaver), then run this command again.";
      return 1;
    }
  }
  const std::string program_name = fs::path(program_path).filename().string();
  if (lists_module(file, program_name)) {
    message = "Mirupon is already in the programs list of " + name + "; choose it in xscreensaver-settings.";
    return 0;
  }
  const fs::path link(kPackagedLink);
  const bool packaged = fs::exists(link, error) && fs::equivalent(link, program_path, error);
  auto command = module_command(program_path, packaged);
  if (!command) {
    message = command.error().message;
    return 1;
  }
  if (Status written = files::replace_file(target.string(), with_module_entry(file, *command)); !written) {
    message = written.error().message;
    return 1;
  }
  message = begun_from.empty()
                ? "Mirupon was added to the programs list of " + name + "; choose it in xscreensaver-settings."
                : name + " was made from XScreenSaver's defaults (" + begun_from +
                      ") with Mirupon added to its programs list; choose it in xscreensaver-settings.";
  return 0;
}

}  // namespace mirupon::saver
