// A headless X server with monitors that SDL sees as a desktop's: Xorg on
// the dummy video driver, whose outputs (DUMMY0, DUMMY1, ...) are monitors
// of one screen that xrandr switches on and places. Xvfb cannot do this: its
// one output spans the whole screen. On a free display number, with DISPLAY
// pointed at it while it lives; needs root, as CI runs.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

namespace mirupon::testing {

class XorgMonitors {
 public:
  // Monitors are `width` x `height`; the screen may grow to `max_monitors` of
  // them side by side. Only DUMMY0 is on at first.
  XorgMonitors(int width, int height, int max_monitors) : width_(width), height_(height) {
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    std::ofstream(folder_ / "xorg.conf")
        << "Section \"ServerFlags\"\n"
           "  Option \"AutoAddDevices\" \"false\"\n"
           "  Option \"AutoEnableDevices\" \"false\"\n"
           "  Option \"DontVTSwitch\" \"true\"\n"
           "EndSection\n"
           "Section \"Device\"\n  Identifier \"card\"\n  Driver \"dummy\"\n  VideoRam "
        << (width * max_monitors * height * 4 / 1024 + 4096)
        << "\nEndSection\n"
           "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n"
           "  Modeline \""
        << mode << "\" " << (width + 160) * (height + 30) * 60 / 1000 / 1000.0 << " " << width << " " << width + 48
        << " " << width + 80 << " " << width + 160 << " " << height << " " << height + 3 << " " << height + 8 << " "
        << height + 30
        << "\nEndSection\n"
           "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"card\"\n  Monitor \"monitor\"\n"
           "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Modes \""
        << mode << "\"\n    Virtual " << width * max_monitors << " " << height << "\n  EndSubSection\nEndSection\n";
    const std::string config = folder_ / "xorg.conf";
    const std::string log = folder_ / "xorg.log";
    server_ = std::make_unique<XServer>("Xorg",
                                        std::vector<std::string>{"-config", config, "-logfile", log, "-nolisten", "tcp",
                                                                 "-noreset", "-sharevts", "-novtswitch"},
                                        log);
  }

  XorgMonitors(const XorgMonitors&) = delete;
  XorgMonitors& operator=(const XorgMonitors&) = delete;

  // Switches monitor `index` (1 and up) on, right of monitor index - 1.
  // Returns whether xrandr did it.
  bool add_monitor(int index) {
    const std::string output = "DUMMY" + std::to_string(index);
    const std::string mode = std::to_string(width_) + "x" + std::to_string(height_);
    xrandr("--addmode " + output + " " + mode);  // fails harmlessly when it is there
    // The output counts as connected from its first mode on, but programs
    // hear of it only when the server next looks at its outputs.
    return xrandr("--output " + output + " --mode " + mode + " --right-of DUMMY" + std::to_string(index - 1)) &&
           xrandr("--query");
  }

  // Switches monitor `index` off and shrinks the screen to the monitors left.
  bool remove_monitor(int index) {
    return xrandr("--output DUMMY" + std::to_string(index) + " --off --fb " + std::to_string(width_ * index) + "x" +
                  std::to_string(height_));
  }

  const std::string& display() const { return server_->display(); }

 private:
  static bool xrandr(const std::string& arguments) {
    const std::string command = "xrandr " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  TempFolder folder_;
  int width_, height_;
  std::unique_ptr<XServer> server_;
};

}  // namespace mirupon::testing
