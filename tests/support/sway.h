// A headless sway of the test's own: a Wayland compositor with one virtual
// output, Xwayland on request, keys typed with wtype and pictures taken with
// grim. sway refuses to run as root, so when the test is root the
// compositor and every program meant to live in its session run as nobody
// (as_user), in a runtime folder that belongs to that user.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/session_user.h"

namespace mirupon::testing {

struct SwayOptions {
  bool xwayland = true;
  // Xwayland started with sway rather than by the first X client.
  bool xwayland_at_once = false;
  std::string resolution = "1280x720";
  // Lines added to sway's configuration.
  std::string config_extra{};
};

class Sway {
 public:
  using Options = SwayOptions;

  // Whether sway and the tools the helpers use are installed.
  static bool available() {
    return program_installed("sway") && program_installed("swaymsg") && program_installed("wtype") &&
           program_installed("grim") && program_installed("setpriv");
  }

  explicit Sway(const Options& options = Options{}) : runtime_("mirupon-sway"), folder_(runtime_.path().string()) {
    const std::string config = folder_ + "/config";
    const std::string environment = folder_ + "/environment";
    {
      std::ofstream out(config);
      out << "xwayland "
          << (!options.xwayland          ? "disable"
              : options.xwayland_at_once ? "force"
                                         : "enable")
          << "\n"
          << options.config_extra << "output HEADLESS-1 resolution " << options.resolution
          << "\n"
          // What sway hands the programs it starts: the session's variables.
          << "exec env > " << environment << ".part && mv " << environment << ".part " << environment << "\n";
    }
    give_to_user(config);
    process_ = std::make_unique<ChildProcess>(
        as_user({"sway", "--config", config}),
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + folder_, "HOME=" + folder_, "WLR_BACKENDS=headless",
                                 "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY", "DISPLAY",
                                 "SWAYSOCK", "WAYLAND_SOCKET"},
        folder_ + "/sway.log");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(environment)) {
      if (!process_->running() || std::chrono::steady_clock::now() > end) {
        throw std::runtime_error("sway did not start; see " + folder_ + "/sway.log");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(environment);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("WAYLAND_DISPLAY=", 0) == 0) wayland_display_ = line.substr(16);
      if (line.rfind("DISPLAY=", 0) == 0) x_display_ = line.substr(8);
      if (line.rfind("SWAYSOCK=", 0) == 0) sway_socket_ = line.substr(9);
      if (line.rfind("XAUTHORITY=", 0) == 0) x_authority_ = line.substr(11);
    }
    if (wayland_display_.empty()) throw std::runtime_error("sway named no Wayland display");
  }

  ~Sway() {
    if (process_ && process_->running()) {
      kill(process_->pid(), SIGTERM);
      process_->wait_for_exit(std::chrono::seconds(5));
    }
  }

  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  const std::string& runtime_folder() const { return folder_; }
  const std::string& wayland_display() const { return wayland_display_; }
  // The X display sway keeps for Xwayland (":1"), empty without one.
  const std::string& x_display() const { return x_display_; }
  bool running() { return process_ && process_->running(); }
  // The compositor's process, whose processor time a benchmark counts.
  pid_t pid() const { return process_ ? process_->pid() : -1; }

  // The variables of a program in the Wayland session, without DISPLAY
  // unless asked for (as ChildProcess takes them: a bare name removes it);
  // everything else comes from the test's environment.
  std::vector<std::string> session_environment(bool with_x_display) const {
    return {"XDG_RUNTIME_DIR=" + folder_,
            "WAYLAND_DISPLAY=" + wayland_display_,
            "SWAYSOCK=" + sway_socket_,
            with_x_display ? "DISPLAY=" + x_display_ : std::string("DISPLAY"),
            with_x_display && !x_authority_.empty() ? "XAUTHORITY=" + x_authority_ : std::string("XAUTHORITY"),
            "WAYLAND_SOCKET"};
  }

  // Runs a program of the session to its end; its status, or nothing when
  // it took longer than `timeout` (it is killed then).
  std::optional<int> run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::string& output = "/dev/null") const {
    ChildProcess child(as_user(argv), session_environment(false), output);
    return child.wait_for_exit(timeout);
  }

  // Types text on a keyboard of the session: a virtual one made by wtype
  // for the purpose. A new keyboard is announced to every program first, so
  // wtype waits a moment before the first key, as a keyboard plugged in long
  // before would have been there all along.
  bool type(const std::string& text) const { return run({"wtype", "-s", "400", text}, std::chrono::seconds(5)) == 0; }
  // A key pressed and let go on such a keyboard ("a", "Return").
  bool press(const std::string& key) const {
    return run({"wtype", "-s", "400", "-k", key}, std::chrono::seconds(5)) == 0;
  }

  // The whole output, taken by grim: PNG, or binary PPM for a path ending
  // in ".ppm".
  bool screenshot(const std::string& path) const {
    const bool ppm = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0;
    const std::string part = folder_ + (ppm ? "/screenshot.ppm" : "/screenshot.png");
    if (run({"grim", "-t", ppm ? "ppm" : "png", part}, std::chrono::seconds(10)) != 0) return false;
    std::error_code error;
    std::filesystem::copy_file(part, path, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
  }

  // sway's own description of its windows (swaymsg -t get_tree), as JSON.
  std::string tree() const {
    const std::string output = folder_ + "/tree.json";
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    run({"swaymsg", "-t", "get_tree"}, std::chrono::seconds(5), output);
    std::ifstream in(output);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  UserRuntimeFolder runtime_;
  std::string folder_;
  std::unique_ptr<ChildProcess> process_;
  std::string wayland_display_;
  std::string x_display_;
  std::string sway_socket_;
  std::string x_authority_;
};

}  // namespace mirupon::testing
