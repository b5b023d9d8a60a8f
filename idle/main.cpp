// mirupon-idle: starts "ミルポン.scr /s" when the desktop says the person
// has been idle for a while, on GNOME (Mutter's idle monitor), on Wayland
// compositors (the idle-notify protocol) and on plain X11 (the screen-saver
// extension); "--enable" and "--disable" switch its start with the session.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "idle/autostart.h"
#include "idle/idle_source.h"
#include "idle/watcher.h"
#include "platform/folders.h"
#include "platform/standard_streams.h"

namespace mirupon::idle {
namespace {

constexpr const char* kUsage =
    "usage: mirupon-idle [--after SECONDS]       start Mirupon after SECONDS idle (default 600)\n"
    "       mirupon-idle --enable [--after SECONDS]  start the watcher with every session\n"
    "       mirupon-idle --disable                   stop starting it with the session\n"
    "       (--saver PATH starts another program with \"/s\" in place of Mirupon)\n";

struct Options {
  enum class Action { kWatch, kEnable, kDisable, kHelp } action = Action::kWatch;
  int seconds = kDefaultIdleSeconds;
  std::string saver;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--after" && i + 1 < argc) {
      const auto seconds = parse_idle_seconds(argv[++i]);
      if (!seconds) {
        std::fprintf(stderr, "mirupon-idle: --after takes whole seconds from 1 to %d, not '%s'\n", kMaxIdleSeconds,
                     argv[i]);
        return false;
      }
      options.seconds = *seconds;
    } else if (arg == "--saver" && i + 1 < argc) {
      options.saver = argv[++i];
    } else if (arg == "--enable") {
      options.action = Options::Action::kEnable;
    } else if (arg == "--disable") {
      options.action = Options::Action::kDisable;
    } else if (arg == "--help" || arg == "-h") {
      options.action = Options::Action::kHelp;
    } else {
      std::fprintf(stderr, "mirupon-idle: unknown argument '%s'\n%s", argv[i], kUsage);
      return false;
    }
  }
  return true;
}

// One watcher per session: a second one (the autostart entry and a hand
// started one, say) would start a second saver.
int hold_session_lock() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return -2;
  std::string session;
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland) {
    session = wayland;
  } else if (const char* x11 = std::getenv("DISPLAY"); x11 && *x11) {
    session = x11;
  }
  for (char& c : session) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  }
  const std::string path = std::string(runtime) + "/mirupon-idle-" + session + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -2;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int run_watcher(const Options& options) {
  std::string saver = options.saver;
  if (saver.empty()) saver = folders::program_folder() + "ミルポン.scr";
  if (access(saver.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "mirupon-idle: cannot run the saver %s (%s)\n", saver.c_str(), std::strerror(errno));
    return 1;
  }
  block_watcher_signals();
  if (hold_session_lock() == -1) {
    std::fprintf(stderr, "mirupon-idle: another watcher already runs in this session\n");
    return 1;
  }
  struct Tried {
    const char* what;
    std::unique_ptr<IdleSource> (*open)(int, std::string&);
  };
  const Tried tried[] = {
      {"GNOME's idle monitor", open_gnome_idle},
      {"Wayland idle-notify", open_wayland_idle},
      {"the X screen-saver extension", open_x11_idle},
  };
  std::string reasons;
  for (const Tried& t : tried) {
    std::string why;
    if (auto source = t.open(options.seconds, why)) return watch(*source, saver);
    if (why == kXScreenSaverRuns) {
      std::fprintf(stderr, "mirupon-idle: XScreenSaver runs on this display and starts Mirupon itself; not watching\n");
      return 0;
    }
    reasons += std::string("  ") + t.what + ": " + why + "\n";
  }
  std::fprintf(stderr, "mirupon-idle: no idle interface to watch; tried\n%s", reasons.c_str());
  return 2;
}

int run(int argc, char** argv) {
  streams::open_standard_streams();
  Options options;
  if (!parse(argc, argv, options)) return 2;
  switch (options.action) {
    case Options::Action::kHelp: std::fputs(kUsage, stdout); return 0;
    case Options::Action::kEnable: {
      const std::string program = folders::program_folder();
      auto entry_template = read_autostart_template(program);
      Status done = entry_template ? enable_autostart(autostart_folder(), *entry_template, program + kWatcherFileName,
                                                      options.seconds)
                                   : Status(entry_template.error());
      if (!done) {
        std::fprintf(stderr, "mirupon-idle: %s\n", done.error().message.c_str());
        return 1;
      }
      std::printf("mirupon-idle: starts with every session, after %d idle seconds (%s/%s)\n", options.seconds,
                  autostart_folder().c_str(), kAutostartFileName);
      return 0;
    }
    case Options::Action::kDisable: {
      if (Status done = disable_autostart(autostart_folder()); !done) {
        std::fprintf(stderr, "mirupon-idle: %s\n", done.error().message.c_str());
        return 1;
      }
      std::printf("mirupon-idle: no longer starts with the session\n");
      return 0;
    }
    case Options::Action::kWatch: break;
  }
  return run_watcher(options);
}

}  // namespace
}  // namespace mirupon::idle

int main(int argc, char** argv) { return mirupon::idle::run(argc, argv); }
