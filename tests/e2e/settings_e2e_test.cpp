// The real program's settings mode under a headless X server: the dialog
// opens, a person changes the message and presses OK, and the saver started
// next (the simulator, on the same data folder) shows the new message.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_writer.h"
#include "store/saver_settings.h"
#include "store/settings_file.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_suite.h"

namespace {

using namespace std::chrono_literals;

// The program with XDG_DATA_HOME pointed at the test's folder; killed if it
// is still running when the test ends.
class Program : public mirupon::testing::ChildProcess {
 public:
  Program(const std::vector<std::string>& arguments, const std::string& data_home,
          const std::vector<std::string>& extra_env = {})
      : ChildProcess(command(arguments), environment(data_home, extra_env)) {}

 private:
  static std::vector<std::string> command(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{MIRUPON_SAVER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  static std::vector<std::string> environment(const std::string& data_home, std::vector<std::string> extra_env) {
    extra_env.push_back("XDG_DATA_HOME=" + data_home);
    return extra_env;
  }
};

std::string output_of(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) output += buffer.data();
    pclose(pipe);
  }
  return output;
}

void xdotool(const std::string& arguments) {
  const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The id of the visible settings dialog, once it is on the screen.
std::string wait_for_dialog() {
  for (int i = 0; i < 400; ++i) {
    std::string id = output_of("xdotool search --onlyvisible --name 'ミルポンの設定' 2>/dev/null");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(25ms);
  }
  return {};
}

class SettingsProgram : public mirupon::testing::XvfbSuite<"1024x768x24"> {
 protected:
  std::string data() const { return home_ / "Zelvanta/MiruponData/"; }

  mirupon::testing::TempFolder home_;
};

TEST_F(SettingsProgram, ChangedMessageSavedWithOkIsWhatTheSaverShowsNext) {
  Program settings({"/c"}, home_.path().string());
  const std::string dialog = wait_for_dialog();
  ASSERT_FALSE(dialog.empty()) << "the settings dialog did not appear";
  // Into the message editor, replace its text, then OK.
  xdotool("mousemove --window " + dialog + " 200 80 click 1");
  xdotool("key --window " + dialog + " ctrl+a");
  xdotool("type --window " + dialog + " 'Hello Mirupon'");
  xdotool("mousemove --window " + dialog + " 64 526 click 1");
  ASSERT_EQ(settings.wait_for_exit(20s), 0);

  mirupon::store::LoadRequest request;
  request.data_folder = data();
  request.program_folder = MIRUPON_DIST_DIR "/";
  request.screen_width = 1024;
  request.font_installed = [](const std::string& name) { return mirupon::render::font_family_installed(name); };
  auto saver = mirupon::store::load_saver_settings(request);
  ASSERT_TRUE(saver.ok()) << saver.error().message;
  EXPECT_EQ(saver->MessageLines, std::vector<std::string>{"Hello Mirupon"});

  // The simulator runs the saver's own start-up on that folder: one line of
  // 13 letters, 20 pixels each, and half a letter for the slant.
  const std::string frames = output_of("XDG_DATA_HOME='" + home_.path().string() +
                                       "' '" MIRUPON_SIM_PATH "' --program-folder '" MIRUPON_DIST_DIR
                                       "' --screen 1024x768 --frames 3"
                                       " --fixed-font 20,40 2>&1");
  EXPECT_NE(frames.find("tex=line[0]"), std::string::npos) << frames;
  EXPECT_EQ(frames.find("tex=line[1]"), std::string::npos) << "the built-in message has two lines";
  EXPECT_NE(frames.find("corners=0,0;270,0;"), std::string::npos) << frames.substr(0, 2000);
}

TEST_F(SettingsProgram, WithoutArgumentsTheDialogOpensAndClosingWritesOnlyItsSize) {
  Program settings({}, home_.path().string());
  const std::string dialog = wait_for_dialog();
  ASSERT_FALSE(dialog.empty()) << "the settings dialog did not appear";
  xdotool("mousemove --window " + dialog + " 64 568 click 1");  // キャンセル
  ASSERT_EQ(settings.wait_for_exit(20s), 0);
  auto ini = mirupon::store::SettingsFile::open(data() + "Settei.ini");
  ASSERT_TRUE(ini.ok());
  EXPECT_EQ(ini->read_int("SetteiForm", "Width", -1), 529);
  EXPECT_EQ(ini->read_int("SetteiForm", "Height", -1), 611);
  EXPECT_FALSE(ini->has_value("Text", "StringCount"));
  EXPECT_FALSE(std::filesystem::exists(data() + "Data.dat"));
}

TEST_F(SettingsProgram, WithoutAnXServerForQtItSaysSoInsteadOfAborting) {
  // QT_QPA_PLATFORM=xcb chooses X11 whatever else the desktop has; with no X
  // server to reach, the program says why and ends, in both ways of missing it.
  const std::string output = home_ / "output.txt";
  const std::string display = getenv("DISPLAY");
  for (const char* missing : {"", ":4711"}) {
    if (*missing) {
      setenv("DISPLAY", missing, 1);
    } else {
      unsetenv("DISPLAY");
    }
    mirupon::testing::ChildProcess settings({MIRUPON_SAVER_PATH, "/c"},
                                            {"XDG_DATA_HOME=" + home_.path().string(), "QT_QPA_PLATFORM=xcb"}, output);
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(settings.wait_for_exit(20s), std::optional<int>(1)) << "DISPLAY=" << missing;
  }
  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("設定画面を開くにはデスクトップ (DISPLAY) が必要です"), std::string::npos) << text;
}

TEST_F(SettingsProgram, TryingRunsTheSaverOnATemporaryCopyAndLeavesNothingBehind) {
  const std::string temp = home_ / "tmp";
  std::filesystem::create_directories(temp);
  Program settings({"/c"}, home_.path().string(), {"TMPDIR=" + temp, "SDL_AUDIODRIVER=dummy"});
  const std::string dialog = wait_for_dialog();
  ASSERT_FALSE(dialog.empty()) << "the settings dialog did not appear";
  xdotool("mousemove --window " + dialog + " 185 526 click 1");  // 試してみる

  // The saver runs full screen from a data home of its own: the running
  // program itself, whatever its file is called.
  std::string saver;
  mirupon::testing::eventually(
      [&] {
        saver = output_of("pgrep -P " + std::to_string(settings.pid()) + " -f '^/proc/self/exe /s$'");
        return !saver.empty();
      },
      10s, 25ms);
  ASSERT_FALSE(saver.empty()) << "the saver did not start";
  std::vector<std::filesystem::path> trials;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) {
    if (entry.path().filename().string().rfind("mirupon-trial-", 0) == 0) trials.push_back(entry.path());
  }
  ASSERT_EQ(trials.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(trials[0] / "Zelvanta/MiruponData/Settei.ini"));
  EXPECT_TRUE(std::filesystem::exists(trials[0] / "Zelvanta/MiruponData/Data.dat"));

  // A pointer move ends the saver; its folder goes with it.
  std::this_thread::sleep_for(1500ms);
  xdotool("mousemove 10 10");
  xdotool("mousemove 600 600");
  mirupon::testing::eventually([&] { return !std::filesystem::exists(trials[0]); }, 10s, 25ms);
  EXPECT_FALSE(std::filesystem::exists(trials[0]));
  EXPECT_FALSE(std::filesystem::exists(data())) << "the stored settings were never written";
}

}  // namespace
