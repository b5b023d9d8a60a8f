// What an exit password holds on a Wayland desktop, tried as a passer-by
// would on a headless sway (as nobody), and GNOME's compositor taking the
// same hold: its key bindings (another
// workspace, a command, full screen off), typing into a window mapped
// later; and that without a password the saver holds nothing, so that the
// desktop's own lock (swaylock) still comes over it. Keys come from wtype's
// virtual keyboards, which sway treats as any other keyboard: its bindings
// run from them (measured: Mod4+Return runs its command over a saver
// without a password).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/password_record.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/mutter.h"
#include "tests/support/settings_files.h"
#include "tests/support/sway.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using mirupon::testing::ChildProcess;
using mirupon::testing::read_bytes;
using mirupon::testing::Sway;
using mirupon::testing::TempFolder;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return mirupon::testing::eventually(condition, timeout, 50ms);
}

// How many windows named ミルポン sway shows, and how the first is shown.
struct SaverViews {
  int count = 0;
  std::string shell;  // "xdg_shell" natively, "xwayland" through Xwayland
  bool focused = false;
  bool full_screen = false;
};

SaverViews saver_views(const std::string& tree) {
  SaverViews views;
  const std::string key = "\"name\": \"ミルポン\"";
  for (std::size_t at = tree.find(key); at != std::string::npos; at = tree.find(key, at + 1)) {
    if (views.count++ > 0) continue;
    const std::size_t focused = tree.rfind("\"focused\": ", at);
    views.focused = focused != std::string::npos && tree.compare(focused + 11, 4, "true") == 0;
    const std::size_t mode = tree.find("\"fullscreen_mode\": ", at);
    views.full_screen = mode != std::string::npos && tree.compare(mode + 19, 1, "1") == 0;
    const std::size_t shell = tree.find("\"shell\": \"", at);
    if (shell != std::string::npos) views.shell = tree.substr(shell + 10, tree.find('"', shell + 10) - shell - 10);
  }
  return views;
}

class WaylandHold : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Sway::available()) GTEST_SKIP() << "sway, swaymsg, wtype, grim or setpriv is not installed";
    ChildProcess can_run(mirupon::testing::as_user({"test", "-x", MIRUPON_SAVER_PATH}), {});
    ASSERT_EQ(can_run.wait_for_exit(5s), 0) << "the session's user (nobody) cannot run " << MIRUPON_SAVER_PATH;
    // The saver and sway's commands run as the session's user.
    std::filesystem::permissions(home_.path(), std::filesystem::perms::all);
  }

  // A data home of its own for each saver, its settings readable by all.
  std::string data_home(const std::string& name, bool with_password) {
    const std::string home = home_ / name;
    const std::string data = home + "/Zelvanta/MiruponData/";
    mirupon::testing::write_settings(
        data, std::string("[Speak]\nUse=0\n[PassWord]\nUse=") + (with_password ? "1" : "0") + "\n[Haikei]\nValue=1\n");
    if (with_password) {
      EXPECT_TRUE(mirupon::store::write_password_record(data + "record1.dat", "pw"));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::all);
    }
    std::filesystem::permissions(home, std::filesystem::perms::all);
    return home;
  }

  std::unique_ptr<ChildProcess> start(const Sway& sway, const std::string& home, bool with_x_display,
                                      std::vector<std::string> extra = {}) {
    std::vector<std::string> env = sway.session_environment(with_x_display);
    env.insert(env.end(), {"XDG_DATA_HOME=" + home, "XDG_STATE_HOME=" + home, "SDL_AUDIODRIVER=dummy"});
    env.insert(env.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(mirupon::testing::as_user({MIRUPON_SAVER_PATH, "/s"}), env, output(home));
  }

  static std::string output(const std::string& home) { return home + "/saver.txt"; }

  // Waits for sway to show `count` saver windows, and says how.
  SaverViews wait_for_views(const Sway& sway, ChildProcess& saver, int count = 1) {
    SaverViews views;
    EXPECT_TRUE(eventually([&] { return !saver.running() || (views = saver_views(sway.tree())).count >= count; }, 20s))
        << "sway never showed the saver's window";
    // The first frame is drawn a moment after the window is there.
    std::this_thread::sleep_for(1s);
    return saver_views(sway.tree());
  }

  // A key with the logo key (Mod4) held, on a keyboard of its own.
  static bool press_with_logo(const Sway& sway, const std::string& key) {
    return sway.run({"wtype", "-s", "400", "-M", "logo", "-k", key, "-m", "logo"}, 5s) == 0;
  }

  static bool workspace_focused(const Sway& sway, const std::string& name) {
    const std::string list = sway.runtime_folder() + "/workspaces.txt";
    sway.run({"swaymsg", "-p", "-t", "get_workspaces"}, 5s, list);
    return read_bytes(list).find("Workspace " + name + " (focused)") != std::string::npos;
  }

  // Runs swaylock in the session and says whether it came over the whole
  // screen and stayed; it is stopped again.
  bool swaylock_comes_over(const Sway& sway) {
    ChildProcess lock(mirupon::testing::as_user({"swaylock", "--color", "ff00ff"}), sway.session_environment(false),
                      home_ / "swaylock.txt");
    const std::string ppm = home_ / "locked.ppm";
    const bool shown = eventually(
        [&] {
          if (!sway.screenshot(ppm)) return false;
          const std::string bytes = read_bytes(ppm);
          // The middle of the screen is swaylock's colour.
          const std::size_t middle = bytes.size() - bytes.size() / 2 / 3 * 3;
          return bytes.size() > 1000 && static_cast<unsigned char>(bytes[middle]) == 0xFF && bytes[middle + 1] == 0 &&
                 static_cast<unsigned char>(bytes[middle + 2]) == 0xFF;
        },
        10s);
    const bool stayed = lock.running();
    kill(lock.pid(), SIGKILL);
    lock.wait_for_exit(5s);
    return shown && stayed;
  }

  TempFolder home_;
};

std::string sway_config(const std::string& ran) {
  return "bindsym Mod4+1 workspace 1\n"
         "bindsym Mod4+2 workspace 2\n"
         "bindsym Mod4+Return exec touch " +
         ran +
         "\n"
         "bindsym Mod4+f fullscreen toggle\n"
         "bindsym Mod4+Shift+q kill\n";
}

TEST_F(WaylandHold, WithAnExitPasswordTheNativeWindowKeepsSwaysBindingsAwayAndThePasswordEndsIt) {
  const std::string ran = home_ / "ran";
  Sway sway(Sway::Options{.config_extra = sway_config(ran)});
  ASSERT_FALSE(sway.x_display().empty());
  const std::string home = data_home("held", true);
  // DISPLAY names Xwayland, which the saver takes without a password.
  auto saver = start(sway, home, true);
  const SaverViews views = wait_for_views(sway, *saver);
  EXPECT_EQ(views.shell, "xdg_shell") << "a native window, which sway can hold";
  EXPECT_TRUE(views.focused);
  EXPECT_TRUE(views.full_screen);
  ASSERT_TRUE(workspace_focused(sway, "1"));

  ASSERT_TRUE(press_with_logo(sway, "2"));
  ASSERT_TRUE(press_with_logo(sway, "Return"));
  ASSERT_TRUE(press_with_logo(sway, "f"));
  ASSERT_TRUE(
      sway.run({"wtype", "-s", "400", "-M", "logo", "-M", "shift", "-k", "q", "-m", "shift", "-m", "logo"}, 5s) == 0);
  ASSERT_TRUE(sway.type("abc"));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(workspace_focused(sway, "1")) << "Mod4+2 went to another workspace";
  EXPECT_FALSE(std::filesystem::exists(ran)) << "Mod4+Return ran its command";
  const SaverViews after = saver_views(sway.tree());
  EXPECT_TRUE(after.full_screen) << "Mod4+f took full screen away";
  EXPECT_TRUE(after.focused);
  ASSERT_TRUE(saver->running()) << "Mod4+Shift+q closed the saver: " << read_bytes(output(home));

  ASSERT_TRUE(sway.press("Delete"));
  ASSERT_TRUE(sway.type("pw"));
  EXPECT_EQ(saver->wait_for_exit(5s), 0) << "the password did not end the saver";
  const std::string said = read_bytes(output(home));
  EXPECT_NE(said.find("holds the Wayland session"), std::string::npos) << said;
  EXPECT_EQ(said.find("not held"), std::string::npos) << said;
}

TEST_F(WaylandHold, WithoutAPasswordNothingIsHeldSwaylockLocksOverTheSaverAndTheFirstKeyEndsIt) {
  const std::string ran = home_ / "ran";
  Sway sway(Sway::Options{.config_extra = sway_config(ran)});
  const std::string home = data_home("free", false);
  auto saver = start(sway, home, true);
  const SaverViews views = wait_for_views(sway, *saver);
  EXPECT_EQ(views.shell, "xwayland") << "as before: through Xwayland where DISPLAY names it";

  if (mirupon::testing::program_installed("swaylock")) {
    EXPECT_TRUE(swaylock_comes_over(sway)) << read_bytes(home_ / "swaylock.txt");
    EXPECT_TRUE(saver->running());
  }

  // A binding is no attack here: sway runs it, as without the saver.
  ASSERT_TRUE(press_with_logo(sway, "Return"));
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ran); }, 3s)) << "sway's binding never ran";
  ASSERT_TRUE(sway.type("x"));
  EXPECT_EQ(saver->wait_for_exit(5s), 0) << "the first key did not end the saver";
  EXPECT_EQ(read_bytes(output(home)).find("Wayland session"), std::string::npos) << read_bytes(output(home));
}

TEST_F(WaylandHold, AWindowMappedLaterThatGetsTheKeyboardMakesTheSaverAskForALock) {
  Sway sway(Sway::Options{.xwayland = false});
  // A keyboard that stays all along, as a real one does: sway hands the
  // keyboard to the newest window when another keyboard types. It presses
  // Shift first, which gives it a keymap (SDL 2.26 crashes on a keyboard
  // without one).
  ChildProcess keyboard(mirupon::testing::as_user({"wtype", "-k", "Shift_L", "-s", "30000"}),
                        sway.session_environment(false));
  const std::string held = data_home("held", true);
  auto saver = start(sway, held, false);
  ASSERT_EQ(wait_for_views(sway, *saver).count, 1);
  // Another program's full-screen window: a saver without a password,
  // which the first key ends.
  const std::string other_home = data_home("other", false);
  auto other = start(sway, other_home, false);
  ASSERT_EQ(wait_for_views(sway, *other, 2).count, 2);
  ASSERT_TRUE(sway.type("x"));
  const std::string said_file = output(held);
  EXPECT_TRUE(eventually([&] { return read_bytes(said_file).find("not held") != std::string::npos; }, 5s))
      << "the keyboard went elsewhere unnoticed: " << read_bytes(said_file);
  const std::string said = read_bytes(said_file);
  EXPECT_NE(said.find("the keyboard went to another window"), std::string::npos) << said;
  // The lock is asked for; nobody here can give it.
  EXPECT_TRUE(eventually([&] { return read_bytes(said_file).find("could not be locked") != std::string::npos; }, 5s))
      << read_bytes(said_file);
  EXPECT_TRUE(saver->running()) << "the saver itself goes on";
  // The lock that the request brings (swaylock, started by swayidle) can
  // come over the saver: the saver holds no input inhibitor.
  if (mirupon::testing::program_installed("swaylock")) {
    EXPECT_TRUE(swaylock_comes_over(sway)) << read_bytes(home_ / "swaylock.txt");
    EXPECT_TRUE(saver->running());
  }
}

TEST_F(WaylandHold, WhereOnlyXwaylandCanShowTheSaverItAsksForALockAtOnce) {
  Sway sway;
  const std::string home = data_home("held", true);
  // OpenGL asked for, and Mesa finds no EGL driver: no native window can be
  // drawn. (Through Xwayland the held window is one sway does not manage, so
  // it is not in sway's tree; what the saver says tells where it went.)
  auto saver = start(sway, home, true,
                     {"SDL_RENDER_DRIVER=opengles2", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json"});
  const auto said = [&] { return read_bytes(output(home)); };
  EXPECT_TRUE(eventually([&] { return said().find("could not be locked") != std::string::npos; }, 20s)) << said();
  EXPECT_NE(said().find("through Xwayland on " + sway.x_display()), std::string::npos) << said();
  EXPECT_NE(said().find("not held: the window is shown through Xwayland"), std::string::npos) << said();
  EXPECT_TRUE(saver->running());
}

// mutter has no virtual keyboard to try its bindings with; what is seen is
// that the saver goes native and that mutter grants the hold (without
// gnome-shell nobody is asked).
TEST_F(WaylandHold, OnMutterTheNativeWindowGetsTheShortcutsInhibitor) {
  if (!mirupon::testing::program_installed("mutter") || !mirupon::testing::program_installed("dbus-daemon")) {
    GTEST_SKIP() << "mutter or dbus-daemon is not installed";
  }
  mirupon::testing::UserRuntimeFolder folder("mirupon-mutter");
  mirupon::testing::HeadlessMutter mutter(folder);
  const std::string home = data_home("held", true);
  // mutter's own variables name no Wayland display; it made wayland-0.
  std::vector<std::string> env;
  for (const std::string& variable : mutter.env()) {
    if (variable.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(variable);
  }
  env.insert(env.end(),
             {"WAYLAND_DISPLAY=wayland-0", "XDG_DATA_HOME=" + home, "XDG_STATE_HOME=" + home, "SDL_AUDIODRIVER=dummy"});
  ChildProcess saver(mirupon::testing::as_user({MIRUPON_SAVER_PATH, "/s"}), env, output(home));
  const auto said = [&] { return read_bytes(output(home)); };
  EXPECT_TRUE(eventually([&] { return said().find("holds the Wayland session") != std::string::npos; }, 20s)) << said();
  // Longer than the hold waits for the keyboard's first visit.
  std::this_thread::sleep_for(3500ms);
  EXPECT_TRUE(saver.running()) << said();
  EXPECT_EQ(said().find("not held"), std::string::npos) << said();
  kill(saver.pid(), SIGTERM);
  EXPECT_TRUE(saver.wait_for_exit(5s).has_value()) << "SIGTERM still ends the saver";
}

}  // namespace
