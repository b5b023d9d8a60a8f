// mirupon-idle: starts "ミルポン.scr /s" when the desktop says the person
// has been idle for a while, on GNOME (Mutter's idle monitor), on Wayland
// compositors (the idle-notify protocol) and on plain X11 (the screen-saver
// extension); "--enable" and "--disable" switch its start with the session.
// Its messages are Japanese, as the rest of Mirupon's are.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idle/autostart.h"
#include "idle/display_keys.h"
#include "idle/watcher.h"
#include "platform/folders.h"
#include "platform/standard_streams.h"

namespace mirupon::idle {
namespace {

constexpr const char* kUsage =
    "使い方: mirupon-idle [--after 秒数]            操作がないまま 秒数 (既定 600) たつとミルポンを起動します\n"
    "        mirupon-idle --enable [--after 秒数]   デスクトップのセッションと一緒に起動するようにします\n"
    "        mirupon-idle --disable                 セッションと一緒には起動しないようにします\n"
    "        (--saver パス でミルポンの代わりに別のプログラムを \"/s\" で起動します)\n";

struct Options {
  enum class Action { kWatch, kEnable, kDisable, kHelp } action = Action::kWatch;
  int seconds = kDefaultIdleSeconds;
  std::string saver;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--after" || arg == "--saver") && i + 1 >= argc) {
      std::fprintf(stderr, "mirupon-idle: %s の後に%sを指定してください\n%s", argv[i],
                   arg == "--after" ? "秒数" : "プログラムのパス", kUsage);
      return false;
    }
    if (arg == "--after") {
      const auto seconds = parse_idle_seconds(argv[++i]);
      if (!seconds) {
        std::fprintf(stderr, "mirupon-idle: --after には 1 から %d までの秒数を指定してください ('%s' は使えません)\n",
                     kMaxIdleSeconds, argv[i]);
        return false;
      }
      options.seconds = *seconds;
    } else if (arg == "--saver") {
      options.saver = argv[++i];
    } else if (arg == "--enable") {
      options.action = Options::Action::kEnable;
    } else if (arg == "--disable") {
      options.action = Options::Action::kDisable;
    } else if (arg == "--help" || arg == "-h") {
      options.action = Options::Action::kHelp;
    } else {
      std::fprintf(stderr, "mirupon-idle: '%s' という引数はありません\n%s", argv[i], kUsage);
      return false;
    }
  }
  return true;
}

// One watcher per display: a second one (the autostart entry and a hand
// started one, say) would start a second saver. Every display this
// environment names is locked under its canonical key, in sorted order, so
// that of two watchers starting together at least one goes on. The
// descriptors come back open (the saver's record goes in them); an empty
// list without `busy` means no lock could be made (no runtime folder).
std::vector<int> hold_display_locks(bool& busy) {
  busy = false;
  std::vector<int> held;
  for (const std::string& key : display_keys()) {
    const std::string path = watcher_lock_file(key);
    if (path.empty()) return held;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      for (int other : held) close(other);
      held.clear();
      busy = true;
      return held;
    }
    held.push_back(fd);
  }
  return held;
}

int run_watcher(const Options& options, bool take_hangup) {
  WatchSetup setup;
  setup.saver = options.saver.empty() ? folders::program_folder() + "ミルポン.scr" : options.saver;
  setup.seconds = options.seconds;
  setup.take_hangup = take_hangup;
  if (access(setup.saver.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "mirupon-idle: セーバー %s を実行できません (%s)\n", setup.saver.c_str(),
                 std::strerror(errno));
    return 1;
  }
  block_watcher_signals(take_hangup);
  bool busy = false;
  setup.records = hold_display_locks(busy);
  if (busy) {
    std::fprintf(stderr, "mirupon-idle: この画面ではもう別の mirupon-idle が監視しています\n");
    return 1;
  }
  return watch(setup);
}

// A command for sh -c, as window managers run their start-up lines.
std::string shell_quoted(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
                           std::string::npos) {
    return word;
  }
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Desktops that never read the autostart folder, and the line that starts
// the watcher from their own configuration instead.
struct StartLine {
  const char* desktop;
  const char* config;
  std::string text;
};

std::optional<StartLine> own_start_line(const std::string& watcher, int seconds) {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  const std::string desktop = current ? current : "";
  const std::string command = shell_quoted(watcher) + " --after " + std::to_string(seconds);
  auto names = [&](const char* name) { return desktop.find(name) != std::string::npos; };
  if (std::getenv("SWAYSOCK") || names("sway")) return StartLine{"sway", "~/.config/sway/config", "exec " + command};
  if (std::getenv("HYPRLAND_INSTANCE_SIGNATURE") || names("Hyprland")) {
    return StartLine{"Hyprland", "~/.config/hypr/hyprland.conf", "exec-once = " + command};
  }
  if (std::getenv("I3SOCK") || names("i3"))
    return StartLine{"i3", "~/.config/i3/config", "exec --no-startup-id " + command};
  return std::nullopt;
}

int enable(int seconds) {
  const std::string folder = autostart_folder();
  const std::string program = folders::program_folder();
  auto entry_template = read_autostart_template(program);
  Status done = entry_template ? enable_autostart(folder, *entry_template, program + kWatcherFileName, seconds)
                               : Status(entry_template.error());
  if (!done) {
    std::fprintf(stderr, "mirupon-idle: %s\n", done.error().message.c_str());
    return 1;
  }
  std::printf("mirupon-idle: 操作がないまま %d 秒たつとミルポンが起動するよう、セッションと一緒に起動します (%s/%s)\n",
              seconds, folder.c_str(), kAutostartFileName);
  if (const auto line = own_start_line(program + kWatcherFileName, seconds)) {
    std::printf("mirupon-idle: %s は XDG の自動起動を使いません。代わりに %s に次の行を加えてください:\n  %s\n",
                line->desktop, line->config, line->text.c_str());
  }
  return 0;
}

int disable() {
  if (Status done = disable_autostart(autostart_folder()); !done) {
    std::fprintf(stderr, "mirupon-idle: %s\n", done.error().message.c_str());
    return 1;
  }
  std::printf("mirupon-idle: セッションと一緒には起動しなくなりました\n");
  return 0;
}

int run(int argc, char** argv) {
  streams::open_standard_streams();
  // Started with SIGCHLD ignored, the kernel would reap the saver itself and
  // its end could never be told; with SIGHUP ignored (nohup), the person
  // asked for the watcher to outlive the terminal. A reader of its messages
  // that goes away must not end it either.
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction hangup {};
  const bool take_hangup = sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN;

  Options options;
  if (!parse(argc, argv, options)) return 2;
  switch (options.action) {
    case Options::Action::kHelp: std::fputs(kUsage, stdout); return 0;
    case Options::Action::kEnable: return enable(options.seconds);
    case Options::Action::kDisable: return disable();
    case Options::Action::kWatch: break;
  }
  return run_watcher(options, take_hangup);
}

}  // namespace
}  // namespace mirupon::idle

int main(int argc, char** argv) { return mirupon::idle::run(argc, argv); }
