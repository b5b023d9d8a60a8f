// Two private buses of the test's own, one standing for the system bus and
// one for the session bus, with the stand-in logind and ScreenSaver service
// of login_stand_in on them when asked.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/session_user.h"
#include "tests/support/temp_folder.h"

namespace mirupon::testing {

class LoginBuses {
 public:
  explicit LoginBuses(const std::string& folder) : folder_(folder) {
    for (const char* name : {"system-bus", "session-bus"}) {
      buses_.push_back(
          std::make_unique<ChildProcess>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                                  "--address=unix:path=" + path(name)},
                                         std::vector<std::string>{}, path(std::string(name) + ".log")));
      if (!wait_for_file(path(name), std::chrono::seconds(10))) throw std::runtime_error("no private bus");
    }
  }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  std::string system_address() const { return "unix:path=" + path("system-bus"); }
  std::string session_address() const { return "unix:path=" + path("session-bus"); }
  std::vector<std::string> env() const {
    return {"DBUS_SYSTEM_BUS_ADDRESS=" + system_address(), "DBUS_SESSION_BUS_ADDRESS=" + session_address()};
  }

  // logind for session `id`, reporting to "lock-requests"; its State comes
  // from "session-state" ("active" while that file is missing).
  void start_logind(const std::string& id) { start({"logind", id, path("lock-requests"), path("session-state")}); }
  void start_screen_saver() { start({"screen-saver", path("lock-requests")}); }
  void start_silent_logind() { start({"silent-logind"}); }
  // A power manager that inhibits idling while "power-inhibit" exists.
  void start_power_manager() { start({"power-inhibit", path("power-inhibit")}); }

  std::string lock_requests() const { return read_bytes(path("lock-requests")); }

  bool wait_for_lock_request(std::chrono::milliseconds limit) const {
    return eventually([&] { return !lock_requests().empty(); }, limit);
  }

 private:
  void start(std::vector<std::string> arguments) {
    const std::string output = path("stand-in-" + std::to_string(services_.size()) + ".log");
    arguments.insert(arguments.begin(), LOGIN_STAND_IN_PATH);
    services_.push_back(std::make_unique<ChildProcess>(arguments, env(), output));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_bytes(output).find("ready") == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !services_.back()->running()) {
        throw std::runtime_error("login_stand_in did not start: " + read_bytes(output));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string folder_;
  std::vector<std::unique_ptr<ChildProcess>> buses_;
  std::vector<std::unique_ptr<ChildProcess>> services_;
};

}  // namespace mirupon::testing
