// The switch that makes the idle watcher start with every desktop session:
// an XDG autostart entry, "mirupon-idle.desktop", in the person's autostart
// folder ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace mirupon::idle {

inline constexpr int kDefaultIdleSeconds = 600;
inline constexpr int kMaxIdleSeconds = 86400;
inline constexpr const char* kAutostartFileName = "mirupon-idle.desktop";
inline constexpr const char* kWatcherFileName = "mirupon-idle";
// The entry's template beside the watcher; "@EXEC@" stands for the command.
inline constexpr const char* kAutostartTemplateFileName = "mirupon-idle-autostart.desktop";

// The autostart folder of the current environment; empty when neither
// XDG_CONFIG_HOME nor HOME names a folder (enable and disable then refuse).
std::string autostart_folder();

// One argument of a desktop entry's Exec line, quoted where it must be and
// escaped both for the quoting and for the entry's string value.
std::string exec_argument(std::string_view argument);

// The entry's text: the template with its "@EXEC@" replaced by the watcher
// and "--after SECONDS".
std::string autostart_entry(std::string_view entry_template, const std::string& watcher, int seconds);

struct AutostartState {
  bool enabled = false;
  int seconds = kDefaultIdleSeconds;  // from the entry's "--after", else the default
};

// What the entry in `folder` says; no entry is "off".
AutostartState read_autostart(const std::string& folder);

// Writes the entry (replacing it whole, only when its text changes) or
// removes it. Either leaves every other file alone and may be repeated.
Status enable_autostart(const std::string& folder, std::string_view entry_template, const std::string& watcher,
                        int seconds);
Status disable_autostart(const std::string& folder);

// The template beside the watcher, read whole.
Result<std::string> read_autostart_template(const std::string& program_folder);

// "SECONDS" of --after: 1 to kMaxIdleSeconds, digits only.
std::optional<int> parse_idle_seconds(std::string_view text);

// What the entry in an autostart folder does at the next login, read as the
// desktop reads it, for a switch that shows only what is true.
enum class AutostartEffect {
  kNone,             // no entry
  kRunsThisWatcher,  // starts the given watcher, and the desktop has not turned it off
  kRunsAnother,      // starts some other program (a watcher of another copy, say)
  kTurnedOff,        // the desktop turned it off: Hidden=true or X-GNOME-Autostart-enabled=false
  kProgramGone,      // its program (or TryExec) is not there or cannot be run
  kUnreadable,       // not a file that can be read
};

struct AutostartEntryState {
  AutostartEffect effect = AutostartEffect::kNone;
  int seconds = kDefaultIdleSeconds;  // "--after" of an entry that runs a watcher, else the default
  std::string program;                // the program its Exec line names, unquoted
};

AutostartEntryState inspect_autostart(const std::string& folder, const std::string& watcher);

// The Exec line's arguments as the desktop entry rules read them: the
// string escapes undone, then the quoting. Empty when the line is malformed.
std::vector<std::string> exec_arguments(std::string_view exec_value);

// A lock the watcher of this session's displays holds, in
// $XDG_RUNTIME_DIR; empty without a runtime folder (the watcher then runs
// without one).
std::string watcher_lock_path();

// A watcher that holds the session's lock now: its process and arguments.
struct RunningWatcher {
  int pid = 0;
  std::string program;             // the watcher's path as it was started
  std::vector<std::string> after;  // the arguments after it
};
std::optional<RunningWatcher> running_watcher(const std::string& lock_path);

}  // namespace mirupon::idle
