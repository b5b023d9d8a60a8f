// Desktop servers for the idle watcher's tests, run as an unprivileged user
// (sway and mutter refuse root) in a runtime folder owned by that user:
// headless sway with Xwayland, and headless mutter on a private session bus.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace mirupon::testing {

inline constexpr uid_t kUnprivilegedId = 65534;

// A folder owned by the unprivileged user, removed afterwards.
class UserRuntimeFolder {
 public:
  UserRuntimeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirupon-idle-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
    if (chown(pattern.c_str(), kUnprivilegedId, kUnprivilegedId) != 0 || chmod(pattern.c_str(), 0700) != 0) {
      throw std::runtime_error("cannot give the runtime folder away");
    }
  }
  ~UserRuntimeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  UserRuntimeFolder(const UserRuntimeFolder&) = delete;
  UserRuntimeFolder& operator=(const UserRuntimeFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Writes a file the user owns (a script when `executable`).
  void write(const std::string& name, const std::string& text, bool executable = false) const {
    const std::string file = *this / name;
    std::ofstream(file, std::ios::trunc) << text;
    if (chown(file.c_str(), kUnprivilegedId, kUnprivilegedId) != 0 ||
        chmod(file.c_str(), executable ? 0755 : 0644) != 0) {
      throw std::runtime_error("cannot give " + file + " away");
    }
  }

  std::string read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path path_;
};

// argv run as the unprivileged user.
inline std::vector<std::string> as_user(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

// Runs a short command as the user and gives its exit status.
inline int run_as_user(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& output = "/dev/null") {
  ChildProcess child(as_user(argv), env, output);
  auto status = child.wait_for_exit(std::chrono::seconds(10));
  return status ? *status : -1;
}

inline bool wait_for_file(const std::string& path, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Headless sway (pixman, no input devices) with Xwayland started at once.
// `config_extra` is added to its configuration.
class HeadlessSwayForIdle {
 public:
  HeadlessSwayForIdle(const UserRuntimeFolder& folder, const std::string& config_extra = "") : folder_(folder) {
    folder.write("sway.config",
                 "xwayland force\n"
                 "output HEADLESS-1 mode 1280x720\n" +
                     config_extra +
                     "exec sh -c 'printf \"%s\\n%s\\n%s\\n\" \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$XAUTHORITY\" > " +
                     (folder / "session.part") + " && mv " + (folder / "session.part") + " " + (folder / "session") +
                     "'\n");
    sway_ = std::make_unique<ChildProcess>(as_user({"sway", "-c", folder / "sway.config"}), base_env(),
                                           folder / "sway.log");
    if (!wait_for_file(folder / "session", std::chrono::seconds(20))) {
      throw std::runtime_error("sway did not start: " + folder.read("sway.log"));
    }
    std::istringstream session(folder.read("session"));
    std::getline(session, wayland_);
    std::getline(session, x_display_);
    std::getline(session, x_authority_);
  }

  std::vector<std::string> base_env() const {
    return {"XDG_RUNTIME_DIR=" + folder_.path().string(),
            "HOME=" + folder_.path().string(),
            "WLR_BACKENDS=headless",
            "WLR_RENDERER=pixman",
            "WLR_LIBINPUT_NO_DEVICES=1",
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "no-bus")};
  }
  // What a program of the session sees.
  std::vector<std::string> session_env() const {
    auto env = base_env();
    env.push_back("WAYLAND_DISPLAY=" + wayland_);
    env.push_back("DISPLAY=" + x_display_);
    env.push_back("XAUTHORITY=" + x_authority_);
    return env;
  }

  const std::string& x_display() const { return x_display_; }
  // Xwayland's cookie file, which the test's own connections need too.
  const std::string& x_authority() const { return x_authority_; }
  bool running() { return sway_->running(); }

  // A key typed on the virtual keyboard, as a person would.
  // Xwayland takes a moment to load the virtual keyboard's keymap; a key
  // sent at once with it is lost.
  int type_key(const std::string& key = "a") { return run_as_user({"wtype", "-s", "300", "-k", key}, session_env()); }

 private:
  const UserRuntimeFolder& folder_;
  std::unique_ptr<ChildProcess> sway_;
  std::string wayland_;
  std::string x_display_;
  std::string x_authority_;
};

// A private session bus with headless mutter on it; its idle time can be
// reset as input would (MUTTER_DEBUG_RESET_IDLETIME).
class HeadlessMutterForIdle {
 public:
  explicit HeadlessMutterForIdle(const UserRuntimeFolder& folder) : folder_(folder) {
    bus_ = std::make_unique<ChildProcess>(
        as_user({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + (folder / "bus")}), base_env(),
        folder / "bus.log");
    if (!wait_for_file(folder / "bus", std::chrono::seconds(10))) throw std::runtime_error("no session bus");
    mutter_ = std::make_unique<ChildProcess>(
        as_user({"mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x720"}), env(),
        folder / "mutter.log");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (idle_call("GetIdletime") != 0) {
      if (std::chrono::steady_clock::now() > end || !mutter_->running()) {
        throw std::runtime_error("mutter's idle monitor did not come: " + folder.read("mutter.log"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  std::vector<std::string> base_env() const {
    return {"XDG_RUNTIME_DIR=" + folder_.path().string(), "HOME=" + folder_.path().string(),
            "DISPLAY=", "WAYLAND_DISPLAY=", "MUTTER_DEBUG_RESET_IDLETIME=1"};
  }
  std::vector<std::string> env() const {
    auto env = base_env();
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder_ / "bus"));
    return env;
  }

  // The session's end: its bus goes.
  void end_session() {
    kill(bus_->pid(), SIGTERM);
    bus_->wait_for_exit(std::chrono::seconds(5));
  }

  // Input, as mutter's idle monitor counts it.
  int reset_idle_time() { return idle_call("ResetIdletime"); }

 private:
  int idle_call(const std::string& method) {
    return run_as_user({"gdbus", "call", "--session", "--dest", "org.gnome.Mutter.IdleMonitor", "--object-path",
                        "/org/gnome/Mutter/IdleMonitor/Core", "--method", "org.gnome.Mutter.IdleMonitor." + method},
                       env());
  }

  const UserRuntimeFolder& folder_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> mutter_;
};

}  // namespace mirupon::testing
