// The real saver on a Wayland desktop: a headless sway, as nobody (sway
// refuses root), with keys typed by wtype and the screen taken by grim.
// Through Xwayland when DISPLAY names it, natively with WAYLAND_DISPLAY
// alone, through the compositor's Xwayland when the Wayland window can have
// no renderer (OpenGL asked for, and none there), and a clear end when
// neither can show it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/sway.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using mirupon::testing::ChildProcess;
using mirupon::testing::Sway;
using mirupon::testing::TempFolder;

// Mesa finds no EGL driver with this: a machine whose graphics stack cannot
// draw a Wayland window at all.
const char* const kNoEgl = "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json";
// An OpenGL renderer asked for, where without a graphics card the window is
// otherwise drawn in shared memory.
const char* const kOpenGl = "SDL_RENDER_DRIVER=opengles2";

// The OpenGL driver's libraries the process has loaded (EGL, Mesa's DRI
// drivers, LLVM), one line each.
std::string opengl_libraries(pid_t pid) {
  std::string found;
  const std::string maps = mirupon::testing::read_bytes("/proc/" + std::to_string(pid) + "/maps");
  std::size_t start = 0;
  while (start < maps.size()) {
    const std::size_t end = std::min(maps.find('\n', start), maps.size());
    const std::string line = maps.substr(start, end - start);
    if (line.find("libEGL") != std::string::npos || line.find("_dri.so") != std::string::npos ||
        line.find("libLLVM") != std::string::npos || line.find("libGL") != std::string::npos) {
      found += line + "\n";
    }
    start = end + 1;
  }
  return found;
}

struct Look {
  int colours = 0;        // distinct colours, in steps of 16 levels
  int letter_pixels = 0;  // pixels near the default letter colour
};

// A binary PPM as grim writes it.
Look look_at(const std::string& ppm) {
  const std::string bytes = mirupon::testing::read_bytes(ppm);
  Look look;
  std::size_t at = 0;
  auto next_number = [&] {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    int value = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
      value = value * 10 + (bytes[at++] - '0');
    return value;
  };
  if (bytes.rfind("P6", 0) != 0) return look;
  at = 2;
  const int width = next_number(), height = next_number(), maximum = next_number();
  ++at;
  if (maximum != 255 || bytes.size() < at + static_cast<std::size_t>(width) * height * 3) return look;
  std::set<int> colours;
  for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(width) * height; ++pixel) {
    const auto* rgb = reinterpret_cast<const unsigned char*>(bytes.data() + at + pixel * 3);
    colours.insert((rgb[0] >> 4) << 8 | (rgb[1] >> 4) << 4 | (rgb[2] >> 4));
    if (std::abs(rgb[0] - 58) < 30 && std::abs(rgb[1] - 231) < 30 && std::abs(rgb[2] - 72) < 30) ++look.letter_pixels;
  }
  look.colours = static_cast<int>(colours.size());
  return look;
}

// The saver's window as sway describes it.
struct View {
  std::string shell;  // "xdg_shell" natively, "xwayland" through Xwayland
  bool focused = false;
  bool full_screen = false;
  bool inhibits_idle = false;  // an idle inhibitor of its own holds the desktop's idle timer back
};

std::optional<View> saver_view(const std::string& tree) {
  const std::size_t name = tree.find("\"name\": \"ミルポン\"");
  if (name == std::string::npos) return std::nullopt;
  View view;
  const std::size_t focused = tree.rfind("\"focused\": ", name);
  view.focused = focused != std::string::npos && tree.compare(focused + 11, 4, "true") == 0;
  const std::size_t mode = tree.find("\"fullscreen_mode\": ", name);
  view.full_screen = mode != std::string::npos && tree.compare(mode + 19, 1, "1") == 0;
  const std::size_t inhibit = tree.find("\"inhibit_idle\": ", name);
  view.inhibits_idle = inhibit != std::string::npos && tree.compare(inhibit + 16, 4, "true") == 0;
  const std::size_t shell = tree.find("\"shell\": \"", name);
  if (shell != std::string::npos) view.shell = tree.substr(shell + 10, tree.find('"', shell + 10) - shell - 10);
  return view;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return mirupon::testing::eventually(condition, timeout, 50ms);
}

class WaylandSaver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Sway::available()) GTEST_SKIP() << "sway, swaymsg, wtype, grim or setpriv is not installed";
    ChildProcess can_run(mirupon::testing::as_user({"test", "-x", MIRUPON_SAVER_PATH}), {});
    ASSERT_EQ(can_run.wait_for_exit(5s), 0) << "the session's user (nobody) cannot run " << MIRUPON_SAVER_PATH
                                            << ": every folder above it must be open to others";
    // The saver runs as the session's user: everything it reads or writes
    // must be open to that user.
    std::filesystem::permissions(home_.path(), std::filesystem::perms::all);
    for (const char* folder : {"data", "state"}) {
      std::filesystem::create_directories(home_ / folder);
      std::filesystem::permissions(home_ / folder, std::filesystem::perms::all);
    }
    mirupon::testing::write_bytes(audio(), "");
    chmod(audio().c_str(), 0666);
  }

  std::string audio() const { return home_ / "audio.raw"; }
  std::string output() const { return home_ / "saver.txt"; }
  std::string log() const { return home_ / "state/mirupon/DGCarad_DebugLog.txt"; }

  // `before` runs first and ends in the saver's command line.
  std::unique_ptr<ChildProcess> start(const Sway& sway, bool with_x_display, std::vector<std::string> extra = {},
                                      std::vector<std::string> before = {}) {
    std::vector<std::string> env = sway.session_environment(with_x_display);
    env.insert(env.end(), {"XDG_DATA_HOME=" + home_ / "data", "XDG_STATE_HOME=" + home_ / "state",
                           "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio()});
    env.insert(env.end(), extra.begin(), extra.end());
    const std::vector<std::string> saver = mirupon::testing::as_user({MIRUPON_SAVER_PATH, "/s"});
    before.insert(before.end(), saver.begin(), saver.end());
    return std::make_unique<ChildProcess>(before, env, output());
  }

  // Waits for the saver's window to be on the screen with its picture, and
  // returns how sway shows it.
  View wait_until_shown(const Sway& sway, ChildProcess& saver) {
    std::optional<View> view;
    EXPECT_TRUE(eventually([&] { return !saver.running() || (view = saver_view(sway.tree())).has_value(); }, 20s))
        << "sway never showed the saver's window";
    const std::string ppm = home_ / "screen.ppm";
    EXPECT_TRUE(
        eventually([&] { return !saver.running() || (sway.screenshot(ppm) && look_at(ppm).colours > 100); }, 20s))
        << "no picture on the screen";
    EXPECT_TRUE(saver.running()) << mirupon::testing::read_bytes(output());
    return view.value_or(View{});
  }

  // A key typed as soon as the saver shows ends it, with no sound left.
  void expect_a_key_ends_it(const Sway& sway, ChildProcess& saver) {
    ASSERT_TRUE(sway.type("x"));
    EXPECT_EQ(saver.wait_for_exit(3s), 0) << "the key did not end the saver\n"
                                          << mirupon::testing::read_bytes(output());
  }

  TempFolder home_;
};

TEST_F(WaylandSaver, ThroughXwaylandWhenDisplayNamesItTheFirstKeyEndsIt) {
  Sway sway;
  ASSERT_FALSE(sway.x_display().empty());
  for (int round = 0; round < 2; ++round) {
    auto saver = start(sway, true);
    const View view = wait_until_shown(sway, *saver);
    EXPECT_EQ(view.shell, "xwayland");
    EXPECT_TRUE(view.focused);
    EXPECT_TRUE(view.full_screen);
    expect_a_key_ends_it(sway, *saver);
  }
}

// Without a graphics card the window is drawn in the compositor's shared
// memory, so no OpenGL driver is loaded, and a machine without any OpenGL
// (the second round) shows it the same.
TEST_F(WaylandSaver, NativelyWithWaylandAloneShowsFullScreenWithTheFocus) {
  Sway sway(Sway::Options{.xwayland = false});
  for (int round = 0; round < 2; ++round) {
    auto saver = start(sway, false, round == 0 ? std::vector<std::string>{} : std::vector<std::string>{kNoEgl});
    const View view = wait_until_shown(sway, *saver);
    EXPECT_EQ(view.shell, "xdg_shell");
    EXPECT_TRUE(view.focused);
    EXPECT_TRUE(view.full_screen);
    if (!std::filesystem::exists("/dev/dri")) {
      EXPECT_EQ(opengl_libraries(saver->pid()), "");
    }
    const std::string ppm = home_ / "native.ppm";
    EXPECT_TRUE(eventually([&] { return sway.screenshot(ppm) && look_at(ppm).letter_pixels > 200; }, 20s))
        << "no message on the screen";
    // Kept for a person to look at.
    if (round == 0) sway.screenshot("wayland_native.png");
    // The desktop's idle timer, and with it swayidle's lock, runs on.
    EXPECT_FALSE(saver_view(sway.tree()).value_or(View{}).inhibits_idle);
    expect_a_key_ends_it(sway, *saver);
  }
  EXPECT_EQ(mirupon::testing::read_bytes(output()).find("Xwayland"), std::string::npos);
}

// A graphics device node whose OpenGL draws on the processor all the same
// (a virtual machine's display): the saver, in a mount namespace of its own
// where /dev has such a node, finds llvmpipe behind it and makes its window
// again without OpenGL.
TEST_F(WaylandSaver, WhereOpenGlDrawsOnTheProcessorTheWindowIsMadeAgainInSharedMemory) {
  ChildProcess can_mount({"unshare", "--mount", "--propagation", "private", "true"}, {});
  if (can_mount.wait_for_exit(5s) != 0) GTEST_SKIP() << "no mount namespace can be made here";
  std::filesystem::create_directories(home_ / "dev/upper");
  std::filesystem::create_directories(home_ / "dev/work");
  const std::string with_a_node = "mount -t overlay overlay -o lowerdir=/dev,upperdir=" + home_ / "dev/upper" +
                                  ",workdir=" + home_ / "dev/work" +
                                  " /dev && mkdir -p /dev/dri && touch /dev/dri/card0 && exec \"$@\"";
  Sway sway(Sway::Options{.xwayland = false});
  auto saver =
      start(sway, false, {}, {"unshare", "--mount", "--propagation", "private", "sh", "-c", with_a_node, "sh"});
  const View view = wait_until_shown(sway, *saver);
  EXPECT_EQ(view.shell, "xdg_shell");
  EXPECT_TRUE(view.full_screen);
  const std::string said = mirupon::testing::read_bytes(output());
  EXPECT_NE(said.find("the Wayland window is drawn in shared memory instead"), std::string::npos) << said;
  const std::string ppm = home_ / "native.ppm";
  EXPECT_TRUE(eventually([&] { return sway.screenshot(ppm) && look_at(ppm).letter_pixels > 200; }, 20s))
      << "no message on the screen";
  expect_a_key_ends_it(sway, *saver);
}

TEST_F(WaylandSaver, WithoutARendererForWaylandItShowsThroughTheCompositorsXwayland) {
  Sway sway;
  auto saver = start(sway, false, {kOpenGl, kNoEgl});
  const View view = wait_until_shown(sway, *saver);
  EXPECT_EQ(view.shell, "xwayland");
  EXPECT_TRUE(view.focused);
  EXPECT_NE(mirupon::testing::read_bytes(output()).find("through Xwayland on " + sway.x_display()), std::string::npos)
      << mirupon::testing::read_bytes(output());
  expect_a_key_ends_it(sway, *saver);
}

TEST_F(WaylandSaver, WithNeitherARendererNorXwaylandItSaysWhyAndEndsSilently) {
  Sway sway(Sway::Options{.xwayland = false});
  auto saver = start(sway, false, {kOpenGl, kNoEgl});
  const auto status = saver->wait_for_exit(15s);
  ASSERT_TRUE(status) << "the saver stayed without a window";
  EXPECT_NE(*status, 0);
  const std::string said = mirupon::testing::read_bytes(output());
  EXPECT_NE(said.find("Cannot show the saver on this Wayland desktop"), std::string::npos) << said;
  EXPECT_NE(mirupon::testing::read_bytes(log()).find("Cannot show the saver on this Wayland desktop"),
            std::string::npos);
  EXPECT_EQ(std::filesystem::file_size(audio()), 0u) << "sound from a saver nobody sees";
  EXPECT_FALSE(saver_view(sway.tree()));
}

}  // namespace
