// A headless mutter of the test's own on a private session bus, run as the
// unprivileged user (mutter refuses root): GNOME's idle monitor, for the idle
// watcher's tests.
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/session_user.h"

namespace mirupon::testing {

// A private session bus with headless mutter on it; its idle time can be
// reset as input would (MUTTER_DEBUG_RESET_IDLETIME). Given a command,
// mutter also starts its Xwayland, as GNOME runs, and then runs the command
// as the session's user with DISPLAY and XAUTHORITY set for it.
class HeadlessMutter {
 public:
  explicit HeadlessMutter(const UserRuntimeFolder& folder, const std::vector<std::string>& command = {})
      : folder_(folder) {
    bus_ = std::make_unique<ChildProcess>(
        as_user({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + (folder / "bus")}), base_env(),
        folder / "bus.log");
    if (!wait_for_file(folder / "bus", std::chrono::seconds(10))) throw std::runtime_error("no session bus");
    std::vector<std::string> argv{"mutter", "--headless", "--wayland", "--virtual-monitor", "1280x720"};
    if (command.empty()) {
      argv.push_back("--no-x11");
    } else {
      argv.push_back("--");
      argv.insert(argv.end(), command.begin(), command.end());
    }
    mutter_ = std::make_unique<ChildProcess>(as_user(argv), env(), folder / "mutter.log");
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
