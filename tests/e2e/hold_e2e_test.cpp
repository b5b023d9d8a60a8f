// The saver with an exit password tried as a passer-by would, under a
// headless X server with openbox, with twm and with no window manager: no
// other program may take the keyboard or the pointer, no window manager's
// binding or close request gets past it, a window mapped later gets no keys
// and ends below it; the password and SIGTERM still end it. Without a
// password the first key ends it and the desktop's lock can take the
// keyboard over it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/password_record.h"
#include "tests/idle/login_buses.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xorg_monitors.h"
#include "tests/support/xvfb_suite.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using mirupon::testing::ChildProcess;
using mirupon::testing::eventually;
using mirupon::testing::TempFolder;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr unsigned long kBlue = 0x0000FF;

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// An X error is reported as a test failure, not an end of the test program.
int report_x_error(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  ADD_FAILURE() << "X error: " << text << " (request " << static_cast<int>(error->request_code) << ")";
  return 0;
}

// A connection of the test's own: another program on the same desktop.
class Client {
 public:
  Client() : display_(XOpenDisplay(nullptr)) { XSetErrorHandler(report_x_error); }
  ~Client() {
    if (display_) XCloseDisplay(display_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }

  unsigned long pixel_at(int x, int y) const {
    XImage* shot = XGetImage(display_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!shot) return ~0ul;
    const unsigned long pixel = XGetPixel(shot, 0, 0) & 0xFFFFFF;
    XDestroyImage(shot);
    return pixel;
  }

  // What XGrabKeyboard / XGrabPointer answer this client now; a grab that
  // succeeds is given back at once.
  int grab_keyboard() const {
    const int answer = XGrabKeyboard(display_, root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (answer == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return answer;
  }
  int grab_pointer() const {
    const int answer =
        XGrabPointer(display_, root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (answer == GrabSuccess) XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    return answer;
  }

  // The windows of the process `pid`, framed by a window manager or not
  // (SDL names its process on each window).
  std::vector<Window> windows_of(pid_t pid) const {
    std::vector<Window> found;
    const Atom net_wm_pid = XInternAtom(display_, "_NET_WM_PID", False);
    std::vector<Window> pending = children_of(root());
    while (!pending.empty()) {
      const Window window = pending.back();
      pending.pop_back();
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* value = nullptr;
      if (XGetWindowProperty(display_, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &value) == Success &&
          value) {
        if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(value)) == pid) found.push_back(window);
        XFree(value);
      }
      for (const Window child : children_of(window)) pending.push_back(child);
    }
    return found;
  }

  // The children of `window`, bottom first.
  std::vector<Window> children_of(Window window) const {
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> windows;
    if (XQueryTree(display_, window, &root_back, &parent, &children, &count)) {
      windows.assign(children, children + count);
      if (children) XFree(children);
    }
    return windows;
  }

  // Where `window` is among the root's children, 0 the bottom one.
  long place_of(Window window) const {
    const std::vector<Window> stack = children_of(root());
    for (std::size_t i = 0; i < stack.size(); ++i) {
      if (stack[i] == window) return static_cast<long>(i);
    }
    return -1;
  }

  // The child of the root that holds `window` (a window manager's frame).
  Window top_level_of(Window window) const {
    for (;;) {
      Window root_back = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, window, &root_back, &parent, &children, &count)) return window;
      if (children) XFree(children);
      if (parent == root_back || parent == 0) return window;
      window = parent;
    }
  }

  // Asks `window` to close as a window manager does (WM_DELETE_WINDOW).
  void ask_to_close(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

// A window of another program, mapped and focused the way a window manager
// would; `keys` counts what reaches it.
class OtherWindow {
 public:
  explicit OtherWindow(const Client& client) : client_(client) {
    Display* display = client.display();
    window_ = XCreateSimpleWindow(display, client.root(), 50, 50, 300, 200, 0, 0, 0xFFA500);
    XSelectInput(display, window_, KeyPressMask);
    // Placed where it asks to be (twm would otherwise wait for a click).
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = 50;
    hints.y = 50;
    hints.width = 300;
    hints.height = 200;
    XSetWMNormalHints(display, window_, &hints);
    XMapRaised(display, window_);
    XSync(display, False);
    const bool viewable = eventually(
        [&] {
          XWindowAttributes attributes{};
          return XGetWindowAttributes(display, window_, &attributes) && attributes.map_state == IsViewable;
        },
        2s, 25ms);
    EXPECT_TRUE(viewable) << "the window mapped later never appeared";
    if (viewable) XSetInputFocus(display, window_, RevertToParent, CurrentTime);
    XSync(display, False);
  }
  ~OtherWindow() {
    XDestroyWindow(client_.display(), window_);
    XSync(client_.display(), False);
  }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;

  Window window() const { return window_; }
  int keys() const {
    XSync(client_.display(), False);
    int count = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(client_.display(), window_, KeyPress, &event)) ++count;
    return count;
  }

 private:
  const Client& client_;
  Window window_ = 0;
};

enum class Manager { kNone, kOpenbox, kTwm };

std::string name_of(Manager manager) {
  switch (manager) {
    case Manager::kNone: return "NoWindowManager";
    case Manager::kOpenbox: return "Openbox";
    case Manager::kTwm: return "Twm";
  }
  return "";
}

// A window manager on the test's display, ready once it redirects the
// root's children. Openbox gets bindings a passer-by would try: a command
// that leaves a file behind, Alt+Tab and Alt+F4.
class WindowManager {
 public:
  WindowManager(Manager manager, const TempFolder& folder) {
    if (manager == Manager::kNone) return;
    std::vector<std::string> argv;
    if (manager == Manager::kOpenbox) {
      const std::string rc = folder / "rc.xml";
      std::ofstream(rc) << "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                           "<keyboard>\n<keybind key=\"W-Return\"><action name=\"Execute\"><command>touch "
                        << (folder / "binding-ran")
                        << "</command></action></keybind>\n"
                           "<keybind key=\"A-Tab\"><action name=\"NextWindow\"/></keybind>\n"
                           "<keybind key=\"A-F4\"><action name=\"Close\"/></keybind>\n"
                           "</keyboard>\n</openbox_config>\n";
      argv = {"openbox", "--config-file", rc};
    } else {
      argv = {"twm"};
    }
    process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{}, folder / "window-manager.txt");
    Client client;
    for (int i = 0; i < 200 && process_->running(); ++i) {
      XWindowAttributes root{};
      XGetWindowAttributes(client.display(), client.root(), &root);
      if (root.all_event_masks & SubstructureRedirectMask) {
        // Done with its own start (openbox then reads its menus).
        sleep_for(300ms);
        return;
      }
      sleep_for(25ms);
    }
    ADD_FAILURE() << argv[0] << " did not start";
  }
  ~WindowManager() {
    if (process_ && process_->running()) {
      kill(process_->pid(), SIGTERM);
      process_->wait_for_exit(3s);
    }
  }

 private:
  std::unique_ptr<ChildProcess> process_;
};

class SessionHold : public mirupon::testing::XvfbSuite<"1024x768x24">, public ::testing::WithParamInterface<Manager> {
 protected:
  std::string data() const { return home_ / "Zelvanta/MiruponData/"; }

  // A plain blue background, no speech; an exit password "pw" if asked.
  void settings(bool password) {
    mirupon::testing::write_settings(data(), std::string("[Speak]\nUse=0\n[PassWord]\nUse=") + (password ? "1" : "0") +
                                                 "\n[Haikei]\nValue=1\n[HaikeiColor]\nR=0\nG=0\nB=255\n");
    if (password) {
      ASSERT_TRUE(mirupon::store::write_password_record(data() + "record1.dat", "pw"));
    }
  }

  std::unique_ptr<ChildProcess> start() {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{MIRUPON_SAVER_PATH, "/s"},
        std::vector<std::string>{"XDG_DATA_HOME=" + home_.path().string(), "SDL_AUDIODRIVER=dummy"},
        home_ / "saver.txt");
  }

  // Waits for the saver's first frame: its blue in the corner.
  void wait_until_shown(ChildProcess& saver) {
    bool shown = false;
    eventually([&] { return !saver.running() || (shown = client_.pixel_at(2, 2) == kBlue); }, 5s, 25ms);
    if (shown) return;
    FAIL() << "the saver's first frame did not appear\n" << output();
  }

  std::string output() const { return mirupon::testing::read_bytes(home_ / "saver.txt"); }

  TempFolder home_;
  Client client_;
};

TEST_P(SessionHold, WithAPasswordNothingButThePasswordGetsPastTheSaver) {
  const WindowManager manager(GetParam(), home_);
  const std::filesystem::path binding_ran = home_ / "binding-ran";
  if (GetParam() == Manager::kOpenbox) {
    // The binding works while nothing holds the keyboard.
    xdotool("key super+Return");
    eventually([&] { return std::filesystem::exists(binding_ran); }, 2s, 25ms);
    ASSERT_TRUE(std::filesystem::exists(binding_ran)) << "openbox's binding does not run at all";
    std::filesystem::remove(binding_ran);
  }
  settings(true);
  auto saver = start();
  wait_until_shown(*saver);
  sleep_for(300ms);

  EXPECT_EQ(client_.grab_keyboard(), AlreadyGrabbed) << "another program could take the keyboard";
  EXPECT_EQ(client_.grab_pointer(), AlreadyGrabbed) << "another program could take the pointer";

  const std::vector<Window> windows = client_.windows_of(saver->pid());
  ASSERT_EQ(windows.size(), 1u);
  const Window shown = windows[0];
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(client_.display(), shown, &attributes));
  EXPECT_TRUE(attributes.override_redirect) << "a window manager could decorate, move or iconify it";
  EXPECT_EQ(client_.top_level_of(shown), shown) << "a window manager framed it";
  EXPECT_EQ(attributes.x, 0);
  EXPECT_EQ(attributes.y, 0);
  EXPECT_EQ(attributes.width, kWidth);
  EXPECT_EQ(attributes.height, kHeight);

  // The window manager's bindings and close requests.
  xdotool("key super+Return");
  xdotool("key alt+Tab");
  xdotool("key alt+F4");
  xdotool("keydown alt click 4 click 2 keyup alt");  // openbox: Alt+wheel, Alt+middle click
  client_.ask_to_close(shown);
  sleep_for(500ms);
  EXPECT_TRUE(saver->running()) << output();
  EXPECT_FALSE(std::filesystem::exists(binding_ran)) << "the window manager's binding ran";
  EXPECT_EQ(client_.grab_keyboard(), AlreadyGrabbed) << "the keyboard was let go after the bindings";

  {
    // A window mapped later, focused as a window manager focuses a new one.
    const OtherWindow later(client_);
    xdotool("type abc");
    sleep_for(300ms);
    EXPECT_EQ(later.keys(), 0) << "keys reached the window mapped later";
    EXPECT_GT(client_.place_of(shown), client_.place_of(client_.top_level_of(later.window())))
        << "the window mapped later is above the saver";
    EXPECT_EQ(client_.pixel_at(100, 100), kBlue) << "the window mapped later shows";
    EXPECT_EQ(client_.grab_keyboard(), AlreadyGrabbed) << "the keyboard was let go";
  }

  ASSERT_TRUE(saver->running()) << output();
  xdotool("key Delete");
  xdotool("type pw");
  EXPECT_EQ(saver->wait_for_exit(3s), 0) << "the password did not end the saver\n" << output();
}

// Without a password nothing is held. (twm, which answers no full-screen
// request, frames the saver's window and moves it below its title bar, so
// the first frame's corner is not where this test looks.)
class SessionFree : public SessionHold {};

TEST_P(SessionFree, WithoutAPasswordTheDesktopsLockCanTakeTheKeysAndTheFirstKeyEndsTheSaver) {
  const WindowManager manager(GetParam(), home_);
  settings(false);
  auto saver = start();
  wait_until_shown(*saver);
  // XScreenSaver's lock takes keyboard and pointer to lock over it.
  int keyboard = AlreadyGrabbed;
  eventually([&] { return (keyboard = client_.grab_keyboard()) == GrabSuccess; }, 1s, 25ms);
  EXPECT_EQ(keyboard, GrabSuccess) << "the saver holds the keyboard without a password";
  EXPECT_EQ(client_.grab_pointer(), GrabSuccess) << "the saver holds the pointer without a password";
  const std::vector<Window> windows = client_.windows_of(saver->pid());
  ASSERT_EQ(windows.size(), 1u);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(client_.display(), windows[0], &attributes));
  EXPECT_FALSE(attributes.override_redirect) << "the window is the window manager's as ever";
  xdotool("key x");
  EXPECT_EQ(saver->wait_for_exit(3s), 0) << output();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, SessionHold,
                         ::testing::Values(Manager::kNone, Manager::kOpenbox, Manager::kTwm),
                         [](const ::testing::TestParamInfo<Manager>& param) { return name_of(param.param); });
INSTANTIATE_TEST_SUITE_P(WindowManagers, SessionFree, ::testing::Values(Manager::kNone, Manager::kOpenbox),
                         [](const ::testing::TestParamInfo<Manager>& param) { return name_of(param.param); });

using SessionHoldEdges = mirupon::testing::XvfbSuite<"1024x768x24">;

// Settings for a saver that shows plain blue, speaks nothing and ends only
// on the exit password "pw", in `home`'s data folder.
bool store_blue_saver_with_password(const TempFolder& home) {
  const std::string data = home / "Zelvanta/MiruponData/";
  mirupon::testing::write_settings(data,
                                   "[Speak]\nUse=0\n[PassWord]\nUse=1\n[Haikei]\nValue=1\n"
                                   "[HaikeiColor]\nR=0\nG=0\nB=255\n");
  return static_cast<bool>(mirupon::store::write_password_record(data + "record1.dat", "pw"));
}

TEST_F(SessionHoldEdges, SigtermEndsTheSaverDespiteThePassword) {
  TempFolder home;
  ASSERT_TRUE(store_blue_saver_with_password(home));
  ChildProcess saver({MIRUPON_SAVER_PATH, "/s"}, {"XDG_DATA_HOME=" + home.path().string(), "SDL_AUDIODRIVER=dummy"},
                     home / "saver.txt");
  const Client client;
  eventually([&] { return !saver.running() || client.pixel_at(2, 2) == kBlue; }, 5s, 25ms);
  ASSERT_EQ(client.pixel_at(2, 2), kBlue) << mirupon::testing::read_bytes(home / "saver.txt");
  kill(saver.pid(), SIGTERM);
  EXPECT_EQ(saver.wait_for_exit(3s), 0) << mirupon::testing::read_bytes(home / "saver.txt");
}

// Another program that holds the keyboard and keeps it (a menu left open,
// a grab that never ends): the saver cannot hold the session, and asks the
// desktop to lock it, here a stand-in logind on a private bus. Once the
// keyboard is free the saver takes it: at once, or, when logind's Lock came
// after the keyboard was let go, once the few seconds it leaves the
// desktop's lock program (none here) have passed.
TEST_F(SessionHoldEdges, AHoldThatCannotBeHadEndsInTheDesktopsLock) {
  TempFolder home;
  mirupon::testing::LoginBuses buses(home.path().string());
  buses.start_logind("c3");
  ASSERT_TRUE(store_blue_saver_with_password(home));
  const Client holder;
  ASSERT_EQ(XGrabKeyboard(holder.display(), holder.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(holder.display(), False);
  std::vector<std::string> env = buses.env();
  env.insert(env.end(), {"XDG_SESSION_ID=c3", "XDG_DATA_HOME=" + home.path().string(), "SDL_AUDIODRIVER=dummy"});
  ChildProcess saver({MIRUPON_SAVER_PATH, "/s"}, env, home / "saver.txt");
  EXPECT_TRUE(buses.wait_for_lock_request(5s)) << mirupon::testing::read_bytes(home / "saver.txt");
  EXPECT_NE(buses.lock_requests().find("Lock /org/freedesktop/login1/session"), std::string::npos)
      << buses.lock_requests();
  EXPECT_TRUE(saver.running()) << "the password still ends it";

  XUngrabKeyboard(holder.display(), CurrentTime);
  XSync(holder.display(), False);
  const Client other;
  int answer = GrabSuccess;
  for (int i = 0; i < 180 && answer == GrabSuccess; ++i) {
    sleep_for(25ms);
    answer = other.grab_keyboard();
  }
  EXPECT_EQ(answer, AlreadyGrabbed) << "the saver did not take the keyboard once it was free";
  xdotool("type pw");
  EXPECT_EQ(saver.wait_for_exit(3s), 0) << mirupon::testing::read_bytes(home / "saver.txt");
}

// Another program that keeps the pointer: the saver asks for a lock once,
// stands aside for it, and comes back still without the pointer; it does
// not ask again and again.
TEST_F(SessionHoldEdges, AHoldThatCannotBeHadAsksForOneLock) {
  TempFolder home;
  mirupon::testing::LoginBuses buses(home.path().string());
  buses.start_logind("c3");
  ASSERT_TRUE(store_blue_saver_with_password(home));
  const Client holder;
  ASSERT_EQ(XGrabPointer(holder.display(), holder.root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XSync(holder.display(), False);
  std::vector<std::string> env = buses.env();
  env.insert(env.end(), {"XDG_SESSION_ID=c3", "XDG_DATA_HOME=" + home.path().string(), "SDL_AUDIODRIVER=dummy"});
  ChildProcess saver({MIRUPON_SAVER_PATH, "/s"}, env, home / "saver.txt");
  ASSERT_TRUE(buses.wait_for_lock_request(5s)) << mirupon::testing::read_bytes(home / "saver.txt");
  // A second second, three standing aside and a second more.
  sleep_for(5500ms);
  const std::string requests = buses.lock_requests();
  EXPECT_EQ(requests.find("Lock", 1), std::string::npos) << requests;
  const Client other;
  EXPECT_EQ(other.grab_keyboard(), AlreadyGrabbed) << "the saver does not hold the keyboard";
  XUngrabPointer(holder.display(), CurrentTime);
  XSync(holder.display(), False);
  xdotool("type pw");
  EXPECT_EQ(saver.wait_for_exit(3s), 0) << mirupon::testing::read_bytes(home / "saver.txt");
}

// Two monitors under Xorg's dummy driver: the black cover of the second
// holds like the saver's own window.
TEST(SessionHoldOnMonitors, TheSecondMonitorsCoverRefusesToCloseAndIsNoWindowManagers) {
  constexpr int kMonitorWidth = 640;
  mirupon::testing::XorgMonitors server(kMonitorWidth, 360, 3);
  ASSERT_TRUE(server.add_monitor(1));
  TempFolder home;
  ASSERT_TRUE(store_blue_saver_with_password(home));
  Client client;
  ChildProcess saver({MIRUPON_SAVER_PATH, "/s"}, {"XDG_DATA_HOME=" + home.path().string(), "SDL_AUDIODRIVER=dummy"},
                     home / "saver.txt");
  std::vector<Window> windows;
  for (int i = 0; i < 200 && saver.running() && (windows.size() < 2 || client.pixel_at(2, 2) != kBlue); ++i) {
    sleep_for(25ms);
    windows = client.windows_of(saver.pid());
  }
  ASSERT_EQ(windows.size(), 2u) << mirupon::testing::read_bytes(home / "saver.txt");
  sleep_for(300ms);
  std::vector<int> lefts;
  for (const Window window : windows) {
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(client.display(), window, &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, kMonitorWidth);
    EXPECT_EQ(attributes.height, 360);
    lefts.push_back(attributes.x);
    client.ask_to_close(window);
  }
  std::sort(lefts.begin(), lefts.end());
  EXPECT_EQ(lefts, (std::vector<int>{0, kMonitorWidth})) << "each window over its own monitor";
  EXPECT_EQ(client.pixel_at(kMonitorWidth + 100, 100), 0x000000u) << "the second monitor is not black";
  EXPECT_EQ(client.grab_keyboard(), AlreadyGrabbed);
  sleep_for(500ms);
  ASSERT_TRUE(saver.running()) << "a close request on a window ended it";
  xdotool("type pw");
  EXPECT_EQ(saver.wait_for_exit(3s), 0) << mirupon::testing::read_bytes(home / "saver.txt");
}

}  // namespace

namespace {

constexpr unsigned long kLockerGreen = 0x00FF00;

// The desktop's own lock over a saver that holds the session: xss-lock
// with a lock program of the test's own, logind a stand-in on a private
// bus, the saver with its password. Made once DISPLAY names the server.
class LockedSession {
 public:
  LockedSession() : buses_(home_.path().string()) {
    buses_.start_logind("c3");
    const std::string data = home_ / "Zelvanta/MiruponData/";
    mirupon::testing::write_settings(data,
                                     "[Speak]\nUse=0\n[PassWord]\nUse=1\n[Haikei]\nValue=1\n"
                                     "[HaikeiColor]\nR=0\nG=0\nB=255\n");
    EXPECT_TRUE(mirupon::store::write_password_record(data + "record1.dat", "pw"));
  }
  ~LockedSession() {
    // A lock program a failed case left behind lets go.
    unlock();
  }

  std::vector<std::string> env() const {
    std::vector<std::string> env = buses_.env();
    env.insert(env.end(), {"XDG_SESSION_ID=c3", "XDG_DATA_HOME=" + home_.path().string(), "SDL_AUDIODRIVER=dummy"});
    return env;
  }

  // xss-lock, ready once it has asked logind for the session.
  std::unique_ptr<ChildProcess> start_xss_lock() {
    auto xss_lock = std::make_unique<ChildProcess>(
        std::vector<std::string>{"xss-lock", "--", TEST_LOCKER_PATH, home_ / "locker.txt", unlock_file()}, env(),
        home_ / "xss-lock.txt");
    sleep_for(500ms);
    EXPECT_TRUE(xss_lock->running()) << mirupon::testing::read_bytes(home_ / "xss-lock.txt");
    return xss_lock;
  }

  std::unique_ptr<ChildProcess> start_saver() {
    auto saver =
        std::make_unique<ChildProcess>(std::vector<std::string>{MIRUPON_SAVER_PATH, "/s"}, env(), home_ / "saver.txt");
    eventually([&] { return !saver->running() || client_.pixel_at(2, 2) == kBlue; }, 5s, 25ms);
    EXPECT_EQ(client_.pixel_at(2, 2), kBlue) << output();
    sleep_for(300ms);
    EXPECT_EQ(client_.grab_keyboard(), AlreadyGrabbed) << "the saver does not hold the session";
    return saver;
  }

  // The session's Lock, as `loginctl lock-session` asks logind for it.
  void lock_through_logind() const {
    const std::string command = "DBUS_SYSTEM_BUS_ADDRESS=" + buses_.system_address() +
                                " dbus-send --system --type=method_call --dest=org.freedesktop.login1"
                                " /org/freedesktop/login1/session/c3 org.freedesktop.login1.Session.Lock";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string locker() const { return mirupon::testing::read_bytes(home_ / "locker.txt"); }
  bool wait_for_locker(const std::string& word, std::chrono::milliseconds limit) const {
    return eventually([&] { return locker().find(word) != std::string::npos; }, limit);
  }
  std::string unlock_file() const { return home_ / "unlock"; }
  void unlock() const { std::ofstream{unlock_file()}; }
  std::string output() const { return mirupon::testing::read_bytes(home_ / "saver.txt"); }

  // Whether another program can take the keyboard now. The saver standing
  // aside looks whether it is free by taking it for a moment: a second try
  // is given.
  bool keyboard_free() const {
    for (int tries = 0; tries < 3; ++tries) {
      if (client_.grab_keyboard() == GrabSuccess) return true;
      sleep_for(10ms);
    }
    return false;
  }

  // How long until another program can no longer take the keyboard.
  std::optional<std::chrono::milliseconds> time_until_held(std::chrono::milliseconds limit) const {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
      if (client_.grab_keyboard() == AlreadyGrabbed) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      }
      sleep_for(20ms);
    }
    return std::nullopt;
  }

  TempFolder home_;
  mirupon::testing::LoginBuses buses_;
  Client client_;
};

class DesktopLock : public mirupon::testing::XvfbSuite<"1024x768x24">, public LockedSession {};

enum class LockMoment { kLogindLock, kXScreenSaver };

class DesktopLockMoments : public DesktopLock, public ::testing::WithParamInterface<LockMoment> {};

// The lock program takes the keyboard, shows above the saver and stays
// there; keys reach it, not the saver. Once it lets go (the person
// unlocked) the saver holds the session again, and no lock was asked for
// besides the desktop's own.
TEST_P(DesktopLockMoments, TheDesktopsLockTakesTheSessionAndGivesItBackToTheHold) {
  const auto xss_lock = start_xss_lock();
  auto saver = start_saver();
  const std::vector<Window> windows = client_.windows_of(saver->pid());
  ASSERT_EQ(windows.size(), 1u);

  if (GetParam() == LockMoment::kLogindLock) {
    lock_through_logind();
  } else {
    ASSERT_EQ(std::system("xset s activate"), 0);
  }
  ASSERT_TRUE(wait_for_locker("locked", 5s)) << locker() << "\n" << output();
  sleep_for(500ms);  // five of the saver's raising periods
  EXPECT_EQ(client_.pixel_at(100, 100), kLockerGreen) << "the lock program's window does not show";
  std::vector<Window> stack = client_.children_of(client_.root());
  ASSERT_FALSE(stack.empty());
  EXPECT_GT(client_.place_of(stack.back()), client_.place_of(windows[0]));
  EXPECT_EQ(client_.windows_of(saver->pid()).size(), 1u);
  EXPECT_NE(stack.back(), windows[0]) << "the saver's window is above the lock program's";
  EXPECT_EQ(client_.grab_keyboard(), AlreadyGrabbed) << "the lock program does not hold the keyboard";
  xdotool("type pw");
  sleep_for(300ms);
  EXPECT_NE(locker().find("key"), std::string::npos) << "the keys did not reach the lock program";
  ASSERT_TRUE(saver->running()) << "the keys reached the saver\n" << output();

  unlock();
  ASSERT_TRUE(wait_for_locker("unlocked", 3s));
  const auto held = time_until_held(2s);
  ASSERT_TRUE(held) << "the saver did not hold the session again\n" << output();
  std::printf("held again %lld ms after the lock program ended\n", static_cast<long long>(held->count()));
  // Shown again at the next frame.
  for (int i = 0; i < 40 && client_.pixel_at(100, 100) != kBlue; ++i) sleep_for(25ms);
  EXPECT_EQ(client_.pixel_at(100, 100), kBlue);
  EXPECT_EQ(client_.grab_pointer(), AlreadyGrabbed);
  EXPECT_EQ(buses_.lock_requests().find("Lock", 1), std::string::npos)
      << "the saver asked for a lock of its own: " << buses_.lock_requests();

  xdotool("type pw");
  EXPECT_EQ(saver->wait_for_exit(3s), 0) << "the password did not end the saver\n" << output();
}

INSTANTIATE_TEST_SUITE_P(Moments, DesktopLockMoments,
                         ::testing::Values(LockMoment::kLogindLock, LockMoment::kXScreenSaver),
                         [](const ::testing::TestParamInfo<LockMoment>& param) {
                           return param.param == LockMoment::kLogindLock ? "LogindLock" : "XScreenSaverOn";
                         });

// The X server's screen saver comes on with no lock program to answer: the
// hold stands aside for a few seconds only, and input ends that at once.
TEST_F(DesktopLock, WithNoLockProgramTheHoldComesBackBySecondsOrAtTheFirstInput) {
  auto saver = start_saver();

  ASSERT_EQ(std::system("xset s activate"), 0);
  sleep_for(300ms);
  EXPECT_TRUE(keyboard_free()) << "the hold did not stand aside";
  const auto held = time_until_held(6s);
  ASSERT_TRUE(held) << "the hold never came back\n" << output();
  std::printf("held again %lld ms after standing aside, with nobody to lock\n",
              static_cast<long long>(held->count()) + 300);
  EXPECT_LT(*held, 3500ms);

  ASSERT_EQ(std::system("xset s activate"), 0);
  sleep_for(300ms);
  ASSERT_TRUE(keyboard_free()) << "the hold did not stand aside again";
  xdotool("mousemove 500 500");
  const auto woken = time_until_held(2s);
  ASSERT_TRUE(woken) << output();
  std::printf("held again %lld ms after input woke the X server's screen saver\n",
              static_cast<long long>(woken->count()));
  EXPECT_LT(*woken, 500ms);

  xdotool("type pw");
  EXPECT_EQ(saver->wait_for_exit(3s), 0) << output();
}

// A lock program that hands the keyboard from one of its processes to
// another (its unlock dialog) lets go for a moment each time: the saver
// standing aside does not take the keyboard in such a gap.
TEST_F(DesktopLock, ALockProgramHandingTheKeyboardOnKeepsIt) {
  auto saver = start_saver();
  lock_through_logind();
  const Client locker;
  const auto grab = [&] {
    return XGrabKeyboard(locker.display(), locker.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  };
  int answer = AlreadyGrabbed;
  for (int i = 0; i < 250 && answer != GrabSuccess; ++i) {
    answer = grab();
    if (answer != GrabSuccess) sleep_for(20ms);
  }
  ASSERT_EQ(answer, GrabSuccess) << "the hold did not stand aside\n" << output();
  int kept = 0;
  for (int handover = 0; handover < 10; ++handover) {
    sleep_for(200ms);
    XUngrabKeyboard(locker.display(), CurrentTime);
    XSync(locker.display(), False);
    sleep_for(30ms);
    if (grab() == GrabSuccess) ++kept;
  }
  EXPECT_EQ(kept, 10) << "the saver took the keyboard while the lock program handed it on";
  XUngrabKeyboard(locker.display(), CurrentTime);
  XSync(locker.display(), False);
  EXPECT_TRUE(time_until_held(1s)) << "the saver did not hold again once the lock program let go\n" << output();
  xdotool("type pw");
  EXPECT_EQ(saver->wait_for_exit(3s), 0) << output();
}

// A passer-by who waits until the X server's screen saver comes on, with
// no lock program set up, and then tries openbox's binding of Super+Return
// as a person types it: the first key wakes the screen saver and the hold
// is back before the second.
TEST_F(DesktopLock, APasserByWhoWaitsForTheXServersScreenSaverRunsNoBinding) {
  const WindowManager manager(Manager::kOpenbox, home_);
  const std::filesystem::path binding_ran = home_ / "binding-ran";
  auto saver = start_saver();
  ASSERT_EQ(std::system("xset s activate"), 0);
  sleep_for(300ms);
  ASSERT_TRUE(keyboard_free()) << "the hold did not stand aside";
  xdotool("keydown super");
  sleep_for(100ms);
  xdotool("key Return");
  xdotool("keyup super");
  sleep_for(500ms);
  EXPECT_FALSE(std::filesystem::exists(binding_ran)) << "the window manager's binding ran";
  EXPECT_EQ(client_.grab_keyboard(), AlreadyGrabbed);
  ASSERT_TRUE(saver->running()) << output();
  xdotool("key Delete");  // what was typed before goes
  xdotool("type pw");
  EXPECT_EQ(saver->wait_for_exit(3s), 0) << output();
}

// Two monitors under Xorg's dummy driver: the cover of the second is not
// raised over the lock program's window either.
TEST(DesktopLockOnMonitors, TheLockProgramShowsOnEveryMonitor) {
  constexpr int kMonitorWidth = 640;
  mirupon::testing::XorgMonitors server(kMonitorWidth, 360, 3);
  ASSERT_TRUE(server.add_monitor(1));
  LockedSession session;
  const auto xss_lock = session.start_xss_lock();
  auto saver = session.start_saver();
  ASSERT_EQ(session.client_.windows_of(saver->pid()).size(), 2u) << "no cover on the second monitor";
  EXPECT_EQ(session.client_.pixel_at(kMonitorWidth + 100, 100), 0x000000u);
  session.lock_through_logind();
  ASSERT_TRUE(session.wait_for_locker("locked", 5s)) << session.locker() << "\n" << session.output();
  sleep_for(500ms);
  EXPECT_EQ(session.client_.pixel_at(100, 100), kLockerGreen);
  EXPECT_EQ(session.client_.pixel_at(kMonitorWidth + 100, 100), kLockerGreen) << "the cover is above the lock";
  session.unlock();
  ASSERT_TRUE(session.wait_for_locker("unlocked", 3s));
  ASSERT_TRUE(session.time_until_held(2s)) << session.output();
  xdotool("type pw");
  EXPECT_EQ(saver->wait_for_exit(3s), 0) << session.output();
}

}  // namespace
