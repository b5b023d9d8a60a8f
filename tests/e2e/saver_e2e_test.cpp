// The real saver program under a headless X server: what a person sees,
// hears and does. Sound goes to SDL's disk driver, so the spoken samples
// can be looked at; the pointer and the keys come from xdotool.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp932.h"
#include "store/password_record.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_suite.h"

// Xlib last: its macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

namespace {

using namespace std::chrono_literals;
using mirupon::testing::TempFolder;

constexpr int kSampleRate = 48000;

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

using Process = mirupon::testing::ChildProcess;

void xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// How many windows of that exact name are on the screen (xdotool does not
// read the UTF-8 names that SDL's message box sets).
int visible_windows(const std::string& name) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  // A window may go between the listing and the look at it (a box closing):
  // that window is simply not counted.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      for (const Atom property : {net_wm_name, static_cast<Atom>(XA_WM_NAME)}) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, children[i], property, 0, 256, False, AnyPropertyType, &type, &format, &items,
                               &after, &value) != Success ||
            !value) {
          continue;
        }
        const bool same = (type == utf8 || type == XA_STRING) && format == 8 &&
                          std::string(reinterpret_cast<char*>(value), items) == name;
        XFree(value);
        if (same) {
          ++found;
          break;
        }
      }
    }
    if (children) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return found;
}

// A folder holding a stand-in for zenity, the helper program SDL runs for
// its message box where it finds one on the PATH. `body` is shell script.
void write_zenity(const std::filesystem::path& folder, const std::string& body) {
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "zenity").string();
  std::ofstream(path) << "#!/bin/sh\ncase \"$*\" in *--version*) echo 3.44.0; exit 0;; esac\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A process that exists and has not ended (a zombie has ended).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

// Where speech starts and ends in the captured sound, in seconds from the
// moment the sound device was opened.
struct Heard {
  double first = -1;
  double last = -1;
};

Heard listen(const std::string& raw_path) {
  std::ifstream in(raw_path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Heard heard;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample =
        static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    if (sample > 1500 || sample < -1500) {
      const double at = static_cast<double>(i / 2) / kSampleRate;
      if (heard.first < 0) heard.first = at;
      heard.last = at;
    }
  }
  return heard;
}

class SaverProgram : public mirupon::testing::XvfbSuite<"1024x768x24"> {
 protected:
  std::string data() const { return home_ / "Zelvanta/MiruponData/"; }
  std::string audio() const { return home_ / "audio.raw"; }

  void settings(const std::string& utf8_ini) { mirupon::testing::write_settings(data(), utf8_ini); }

  std::unique_ptr<Process> start(const std::vector<std::string>& arguments = {"/s"},
                                 const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> argv{MIRUPON_SAVER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env{"XDG_DATA_HOME=" + home_.path().string(), "SDL_AUDIODRIVER=disk",
                                 "SDL_DISKAUDIOFILE=" + audio()};
    env.insert(env.end(), more_env.begin(), more_env.end());
    return std::make_unique<Process>(argv, env, home_ / "stderr.txt");
  }

  std::string standard_error() const {
    std::ifstream err(home_ / "stderr.txt");
    return std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  }

  // Waits until the saver's window is on the screen.
  void wait_until_shown(const Process& saver) {
    const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(saver.pid()) + " >/dev/null 2>&1";
    for (int i = 0; i < 200; ++i) {
      if (std::system(search.c_str()) == 0) return;
      sleep_for(25ms);
    }
    FAIL() << "the saver window did not appear";
  }

  TempFolder home_;
};

TEST_F(SaverProgram, ShowsThePictureAndSpeaksAboutThreeSecondsAfterStart) {
  xdotool("mousemove 500 500");
  auto saver = start();
  wait_until_shown(*saver);
  // Something a person would call a picture: many colours, not one.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  long colours = 0;
  for (int attempt = 0; attempt < 100 && colours <= 50; ++attempt) {
    sleep_for(100ms);
    XImage* shot = XGetImage(display, DefaultRootWindow(display), 0, 0, 1024, 768, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    std::vector<unsigned long> seen;
    for (int y = 0; y < 768; y += 37) {
      for (int x = 0; x < 1024; x += 41) seen.push_back(XGetPixel(shot, x, y) & 0xFFFFFF);
    }
    XDestroyImage(shot);
    std::sort(seen.begin(), seen.end());
    colours = std::unique(seen.begin(), seen.end()) - seen.begin();
  }
  XCloseDisplay(display);
  EXPECT_GT(colours, 50);

  // The first message comes about three seconds after speech is set up,
  // which is when the sound device opens and the captured samples begin.
  mirupon::testing::eventually([&] { return listen(audio()).first >= 0; }, 15s, 100ms);
  EXPECT_TRUE(saver->running());
  xdotool("key a");
  ASSERT_EQ(saver->wait_for_exit(3s), 0);
  const Heard heard = listen(audio());
  EXPECT_GT(heard.first, 2.8);
  EXPECT_LT(heard.first, 6.0);
}

TEST_F(SaverProgram, ThePointerMayMoveTenPixelsButNotEleven) {
  settings("[Speak]\nUse=0\n[Haikei]\nValue=1\n");
  xdotool("mousemove 100 100");
  auto saver = start();
  wait_until_shown(*saver);
  sleep_for(300ms);
  xdotool("mousemove 110 110");
  sleep_for(500ms);
  EXPECT_TRUE(saver->running());
  xdotool("click 1");
  sleep_for(300ms);
  EXPECT_TRUE(saver->running()) << "a click changes nothing";
  xdotool("mousemove 121 110");
  EXPECT_EQ(saver->wait_for_exit(3s), 0);
}

TEST_F(SaverProgram, AFirstSmallMoveAwayFromTheCentreKeepsTheSaver) {
  // Built-in settings: pictures and speech, the slowest start. The pointer
  // rests far from the screen's centre (512,384) while the window appears.
  xdotool("mousemove 100 100");
  auto saver = start();
  wait_until_shown(*saver);
  sleep_for(2000ms);
  xdotool("mousemove 103 100");
  sleep_for(700ms);
  EXPECT_TRUE(saver->running()) << "3 pixels from where the pointer was";
  xdotool("mousemove 110 90");
  sleep_for(700ms);
  EXPECT_TRUE(saver->running()) << "10 pixels from where the pointer was";
  xdotool("mousemove 111 100");
  EXPECT_EQ(saver->wait_for_exit(3s), 0);
}

TEST_F(SaverProgram, WithoutADisplayItEndsAtOnceSilentlyAndLogsWhy) {
  const std::string display = getenv("DISPLAY");
  unsetenv("DISPLAY");
  auto saver = start();
  const std::optional<int> status = saver->wait_for_exit(10s);
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(status) << "the saver ran on without a display";
  EXPECT_NE(*status, 0);
  EXPECT_FALSE(std::filesystem::exists(audio())) << "nothing was set up to speak";
  std::ifstream err(home_ / "stderr.txt");
  const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("No display"), std::string::npos) << text;
  // The message names the debug log it was written to.
  const std::size_t see = text.find("see ");
  ASSERT_NE(see, std::string::npos) << text;
  const std::string log_path = text.substr(see + 4, text.find('\n', see) - see - 4);
  std::ifstream log(log_path);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("No display"), std::string::npos) << log_path;
}

TEST_F(SaverProgram, CtrlSpeaksAndAnyOtherKeyEnds) {
  settings("[Speak]\nUse=1\n[Haikei]\nValue=1\n");
  auto saver = start();
  wait_until_shown(*saver);
  sleep_for(500ms);
  xdotool("key ctrl");
  sleep_for(1500ms);
  EXPECT_TRUE(saver->running());
  xdotool("key Escape");
  EXPECT_EQ(saver->wait_for_exit(3s), 0);
  const Heard heard = listen(audio());
  EXPECT_GT(heard.first, 0.0);
  EXPECT_LT(heard.first, 2.5) << "spoken on Ctrl, before the first scheduled message";
}

TEST_F(SaverProgram, OnlyTheTypedExitPasswordEndsTheSaver) {
  settings("[Speak]\nUse=0\n[PassWord]\nUse=1\n[Haikei]\nValue=1\n");
  ASSERT_TRUE(mirupon::store::write_password_record(data() + "record1.dat", "pw"));
  auto saver = start();
  wait_until_shown(*saver);
  sleep_for(300ms);
  xdotool("mousemove 10 10");
  xdotool("mousemove 600 600");
  xdotool("type xpw");
  xdotool("key Return");
  sleep_for(500ms);
  EXPECT_TRUE(saver->running()) << "a wrong start, the pointer and other keys do nothing";
  xdotool("key Delete");
  xdotool("type pw");
  EXPECT_EQ(saver->wait_for_exit(3s), 0);
}

TEST_F(SaverProgram, TheSecretPasswordSpeaksTheSecretMessage) {
  settings("[Speak]\nUse=1\nInterval=0\n[Naisho]\nUse=1\n[Haikei]\nValue=1\n");
  mirupon::testing::write_bytes(data() + "N_Speak.txt", mirupon::cp932::from_utf8("ひみつ'です。\r\n").value());
  ASSERT_TRUE(mirupon::store::write_password_record(data() + "record2.dat", "s3"));
  auto saver = start();
  wait_until_shown(*saver);
  sleep_for(500ms);
  xdotool("type s3");
  sleep_for(1500ms);
  xdotool("key q");
  sleep_for(300ms);
  EXPECT_TRUE(saver->running()) << "with a password in force, keys are typed";
  xdotool("mousemove 10 10");
  xdotool("mousemove 300 300");  // the pointer still ends it
  EXPECT_EQ(saver->wait_for_exit(5s), 0);
  const Heard heard = listen(audio());
  EXPECT_GT(heard.first, 0.0);
  EXPECT_LT(heard.first, 2.0);
}

// Asks the saver's window to close the way a window manager does.
void request_close(const Process& saver) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const std::string command = "xdotool search --onlyvisible --pid " + std::to_string(saver.pid()) + " 2>/dev/null";
  FILE* search = popen(command.c_str(), "r");
  ASSERT_NE(search, nullptr);
  unsigned long window = 0;
  ASSERT_EQ(fscanf(search, "%lu", &window), 1);
  pclose(search);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
}

TEST_F(SaverProgram, ACloseRequestWhileSpeakingWaitsForTheEnd) {
  settings("[Speak]\nUse=1\n[Haikei]\nValue=1\n");
  auto saver = start();
  wait_until_shown(*saver);
  mirupon::testing::eventually([&] { return listen(audio()).first >= 0; }, 15s, 100ms);  // the first message is heard
  ASSERT_GT(listen(audio()).first, 0.0);
  request_close(*saver);
  sleep_for(1000ms);
  EXPECT_TRUE(saver->running()) << "closing waits while a message plays";
  ASSERT_EQ(saver->wait_for_exit(15s), 0);
  const Heard heard = listen(audio());
  EXPECT_GT(heard.last - heard.first, 5.0) << "the whole message was heard, not cut by the close";
}

TEST_F(SaverProgram, ThePreviewFillsTheGivenWindowAndEndsWithIt) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 152, 112, 0, 0, 0x00FF00);
  XSync(display, False);
  auto preview = start({"/p", std::to_string(parent)});
  const bool painted = mirupon::testing::eventually(
      [&] {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, parent, &attributes);
        if (attributes.map_state != IsViewable) return false;
        XImage* image = XGetImage(display, parent, 0, 0, 152, 112, AllPlanes, ZPixmap);
        if (!image) return false;
        // The parent's own green is covered by the picture's dusk sky.
        const bool covered =
            (XGetPixel(image, 76, 5) & 0xFFFFFF) != 0x00FF00 && (XGetPixel(image, 151, 111) & 0xFFFFFF) != 0x00FF00;
        XDestroyImage(image);
        return covered;
      },
      3s, 30ms);
  EXPECT_TRUE(painted);
  EXPECT_TRUE(preview->running());
  XDestroyWindow(display, parent);
  XSync(display, False);
  EXPECT_EQ(preview->wait_for_exit(3s), 0);
  XCloseDisplay(display);
}

TEST_F(SaverProgram, WhereSDLCannotShowAMessageBoxQtShowsIt) {
  auto bad = std::make_unique<Process>(
      std::vector<std::string>{MIRUPON_SAVER_PATH, "/p", "abc"},
      std::vector<std::string>{"XDG_DATA_HOME=" + home_.path().string(), "LD_PRELOAD=" NO_SDL_MESSAGE_BOX_PATH,
                               // An ASan build would refuse the preload.
                               "ASAN_OPTIONS=verify_asan_link_order=0"},
      home_ / "stderr.txt");
  const std::string search = "xdotool search --onlyvisible --name '^ミルポン$' >/dev/null 2>&1";
  const bool shown = mirupon::testing::eventually([&] { return std::system(search.c_str()) == 0; }, 10s, 50ms);
  ASSERT_TRUE(shown) << "no message box";
  EXPECT_TRUE(bad->running()) << "it waits for the person";
  xdotool("search --onlyvisible --name '^ミルポン$' windowfocus --sync");
  xdotool("key Return");
  EXPECT_EQ(bad->wait_for_exit(5s), 1);
}

// SDL shows its box from a child process; a SIGTERM while it is up ends
// the program and the box. In the preview the signal's own default ends the
// program; the full-screen saver has SDL's handler, which only asks to quit.
TEST_F(SaverProgram, ASignalWhileAnErrorBoxIsUpEndsTheBoxToo) {
  {
    auto bad = start({"/p", "abc"});
    mirupon::testing::eventually([&] { return visible_windows("ミルポン") >= 1; }, 10s, 25ms);
    ASSERT_EQ(visible_windows("ミルポン"), 1) << "no message box";
    kill(bad->pid(), SIGTERM);
    EXPECT_TRUE(bad->wait_for_exit(5s));
    mirupon::testing::eventually([&] { return visible_windows("ミルポン") <= 0; }, 5s, 25ms);
    EXPECT_EQ(visible_windows("ミルポン"), 0) << "the box outlived the preview";
  }
  {
    // A picture that cannot be read is reported in a box above the saver.
    mirupon::testing::write_bytes(home_ / "broken.jpg", "not a picture");
    settings("[Speak]\nUse=0\n[Haikei]\nValue=0\n[HaikeiPicture]\nPictureCount=1\n0=" + home_ / "broken.jpg" + "\n");
    auto saver = start();
    mirupon::testing::eventually([&] { return visible_windows("ミルポン") >= 2; }, 10s, 25ms);
    ASSERT_EQ(visible_windows("ミルポン"), 2) << "the saver and its message box";
    kill(saver->pid(), SIGTERM);
    EXPECT_TRUE(saver->wait_for_exit(5s)) << "the saver waited for its box";
    mirupon::testing::eventually([&] { return visible_windows("ミルポン") <= 0; }, 5s, 25ms);
    EXPECT_EQ(visible_windows("ミルポン"), 0) << "the box outlived the saver";
  }
  {
    // Without a display SDL runs zenity; this one stays up until it is ended.
    write_zenity(home_.path() / "waiting", "echo $$ > '" + home_ / "zenity.pid" + "'\nexec /bin/sleep 30");
    const std::string display = getenv("DISPLAY");
    unsetenv("DISPLAY");
    auto bad = start({"/p", "abc"}, {"PATH=" + (home_.path() / "waiting").string()});
    setenv("DISPLAY", display.c_str(), 1);
    pid_t zenity = 0;
    mirupon::testing::eventually(
        [&] {
          std::ifstream(home_ / "zenity.pid") >> zenity;
          return zenity > 0;
        },
        10s, 25ms);
    ASSERT_GT(zenity, 0) << "SDL did not run zenity";
    kill(bad->pid(), SIGTERM);
    EXPECT_TRUE(bad->wait_for_exit(5s));
    mirupon::testing::eventually([&] { return !alive(zenity); }, 5s, 25ms);
    EXPECT_FALSE(alive(zenity)) << "zenity outlived the preview";
    if (alive(zenity)) kill(zenity, SIGKILL);
  }
}

TEST_F(SaverProgram, ABadPreviewIdIsReportedAndAnUnknownArgumentEndsAtOnce) {
  // Without a display the message goes to standard error, whichever helper
  // programs SDL finds: none, a zenity that cannot open the display (as the
  // real one does there), or whatever this machine has installed.
  const std::string display = getenv("DISPLAY");
  unsetenv("DISPLAY");
  write_zenity(home_.path() / "failing", "echo 'Gtk-WARNING **: cannot open display:' >&2; exit 1");
  std::filesystem::create_directories(home_.path() / "none");
  const std::string path = getenv("PATH");
  for (const std::string& helpers : {(home_.path() / "failing").string(), (home_.path() / "none").string(), path}) {
    std::filesystem::remove(home_ / "stderr.txt");
    auto bad = start({"/p", "abc"}, {"PATH=" + helpers});
    EXPECT_EQ(bad->wait_for_exit(5s), 1) << helpers;
    EXPECT_NE(standard_error().find("ミルポン: 'abc' is not a valid integer value"), std::string::npos)
        << helpers << ": " << standard_error();
    auto missing = start({"/P"}, {"PATH=" + helpers});
    EXPECT_EQ(missing->wait_for_exit(5s), 1) << helpers;
    EXPECT_NE(standard_error().find("ミルポン: '' is not a valid integer value"), std::string::npos)
        << helpers << ": " << standard_error();
  }
  setenv("DISPLAY", display.c_str(), 1);

  for (const char* argument : {"/x", "/s:1", "-s"}) {
    auto other = start({argument});
    EXPECT_EQ(other->wait_for_exit(2s), 0) << argument;
    EXPECT_FALSE(std::filesystem::exists(audio())) << argument << ": nothing was set up";
  }
}

}  // namespace
