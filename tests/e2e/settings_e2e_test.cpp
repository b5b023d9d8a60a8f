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
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_writer.h"
#include "store/saver_settings.h"
#include "store/settings_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"

namespace {

using namespace std::chrono_literals;

// The program with XDG_DATA_HOME pointed at the test's folder; killed if it
// is still running when the test ends.
class Program {
 public:
  Program(const std::vector<std::string>& arguments, const std::string& data_home) {
    std::vector<std::string> argv{MIRUPON_SAVER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("XDG_DATA_HOME=" + data_home);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (!status_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_ && pid_ > 0 && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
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

class SettingsProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new mirupon::testing::Xvfb("1024x768x24"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  std::string data() const { return home_ / "Zelvanta/MiruponData/"; }

  static mirupon::testing::Xvfb* server_;
  mirupon::testing::TempFolder home_;
};

mirupon::testing::Xvfb* SettingsProgram::server_ = nullptr;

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
  const std::string frames = output_of("XDG_DATA_HOME='" + home_.path().string() + "' '" MIRUPON_SIM_PATH
                                       "' --program-folder '" MIRUPON_DIST_DIR "' --screen 1024x768 --frames 3"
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

}  // namespace
