// The simulator's whole output for a set of runs that go through every
// display method and its edges, compared with the SHA-256 of the output the
// display produced when the fixture was recorded. Any change in what is
// drawn, where, in which order or with which colour shows up here.
//
// A mismatch prints the line the fixture would need; a change that is meant
// to alter the output updates simulator_golden.txt with those lines. Set
// MIRUPON_GOLDEN_OUTPUT to a folder to keep each run's output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"
#include "tools/mirupon-sim/picture_files.h"

namespace {

using mirupon::testing::TempFolder;

struct GoldenCase {
  const char* name;
  std::string ini;  // UTF-8, one setting a line; empty: no settings file (the built-in settings)
  std::string screen;
  long frames;
  int seed = 1;
  std::string font = "20,32";
  int speech_frames = 0;
  std::string input;  // the --input script, empty for none
};

// The display-method switches, 0 to 6, as "1111110".
std::string methods(const std::string& on) {
  std::string ini = "[HyojiHoho]\n";
  for (std::size_t i = 0; i < on.size(); ++i) ini += std::to_string(i) + "=" + on[i] + "\n";
  return ini;
}

std::string message(const std::vector<std::string>& lines) {
  std::string ini = "[Text]\nStringCount=" + std::to_string(lines.size()) + "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) ini += std::to_string(i) + "=" + lines[i] + "\n";
  return ini;
}

std::vector<std::string> numbered_lines(int count, const std::string& text) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(text + std::to_string(i));
  return lines;
}

const std::string kTwoLines = message({"Hello, world", "伝言板です"});
const std::string kQuiet = "[Speak]\nUse=0\n";
const std::string kPlain = "[Haikei]\nValue=1\n";
// The three built-in pictures of the program folder.
const std::string kPictures = "[Haikei]\nValue=0\n[HaikeiPicture]\nPictureCount=3\n";

GoldenCase sim_run(const char* name, std::string ini, std::string screen, long frames, int seed = 1,
                   std::string font = "20,32", int speech_frames = 0, std::string input = {}) {
  return GoldenCase{name, std::move(ini),  std::move(screen), frames,
                    seed, std::move(font), speech_frames,     std::move(input)};
}

std::vector<GoldenCase> cases() {
  return {
      sim_run("sideways_alone", kTwoLines + methods("1000000") + kQuiet + kPictures, "800x600", 1500),
      sim_run("diagonal_alone", kTwoLines + methods("0100000") + kQuiet + kPictures, "800x600", 1500, 7),
      sim_run("diagonal_alone_seed_3", kTwoLines + methods("0100000") + kQuiet + kPlain, "1024x768", 1500, 3),
      sim_run("vertical_many_lines", message(numbered_lines(12, "縦の行")) + methods("0010000") + kQuiet + kPictures,
              "640x480", 1200),
      sim_run("docking_fits",
              message({"あいう", "えお"}) + methods("0001000") + kQuiet + kPictures + "[Speed]\nValue=5\n", "1024x768",
              700),
      sim_run("docking_overflow",
              message(numbered_lines(6, "The docking row ")) + methods("0001100") + kQuiet + kPictures, "800x600", 4000,
              5),
      sim_run("docking_one_line_wider_than_screen",
              message({"abcdefghijklmnopqrstuvwxyz"}) + methods("0001000") + kQuiet, "320x240", 3000, 1, "40,48"),
      sim_run("fade_alone",
              message({"一", "二つ目", "three"}) + methods("0000100") + kQuiet + kPlain +
                  "[HaikeiColor]\nR=10\nG=20\nB=300\n[MojiColor]\nR=200\nG=100\nB=50\n",
              "1024x768", 1800),
      sim_run("scatter_one_letter_lines", message({"a", "い", "xyz", "b"}) + methods("0000010") + kQuiet + kPictures,
              "1024x768", 1200, 11),
      sim_run("scatter_wide_screen", kTwoLines + methods("0000010") + kQuiet + kPictures, "1920x1080", 800, 3),
      sim_run("scatter_low_screen", message({"low", "screen"}) + methods("0000010") + kQuiet + kPlain, "1024x90", 700,
              4),
      sim_run("all_builtin_settings", "", "1024x768", 5000),
      sim_run("all_builtin_settings_seed_2", "", "1280x1024", 5000, 2),
      sim_run("all_in_turn_seed_12345", kTwoLines + methods("1111110") + kQuiet + kPictures, "800x600", 5000, 12345),
      sim_run("all_narrow_screen",
              message({"narrow", "狭い画面の長い伝言はいくつもの行に切られます"}) + methods("1111110") + kQuiet +
                  kPlain + "[Speed]\nValue=1\n",
              "320x240", 6000, 9),
      sim_run("all_letters_wider_than_screen", message({"ab", "c"}) + methods("1111110") + kQuiet + kPictures,
              "640x480", 5000, 1, "700,90"),
      sim_run("all_many_lines",
              message(numbered_lines(30, "line ")) + methods("1111110") + kQuiet + kPlain + "[Speed]\nValue=5\n",
              "1280x1024", 6000, 21),
      sim_run("texture_budget", message(numbered_lines(20, "tall")) + methods("1111110") + kQuiet + kPlain, "1024x768",
              200, 1, "200,3000"),
      sim_run(
          "hint_and_input", kTwoLines + methods("1111110") + "[Speak]\nUse=1\n" + kPictures, "1024x768", 3000, 1,
          "20,32", 40,
          "10 keydown 17\n100 mouse 5 5\n101 mouse 6 6\n300 keydown 17\n320 keydown 17\n1500 keydown 17\n2600 close\n"),
      sim_run("hint_then_key_ends", kTwoLines + methods("0000011") + "[Speak]\nUse=1\n" + kPlain, "800x600", 500, 1,
              "20,32", 80, "10 keydown 17\n50 char 97\n"),
      sim_run("no_message_with_hint", kTwoLines + methods("0000001") + "[Speak]\nUse=1\n" + kPictures, "800x600", 300),
      sim_run("no_method_enabled", kTwoLines + methods("0000000") + kQuiet + kPlain, "800x600", 1500),
  };
}

// gtest names a failing case by this rather than by its bytes.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

struct Outcome {
  int status = -1;
  std::string digest;
  long lines = 0;
};

Outcome run_case(const GoldenCase& c) {
  TempFolder home, program;
  const std::string data = home / "Zelvanta/MiruponData/";
  // A font name no machine has: the design font, whatever fonts are installed.
  if (!c.ini.empty()) mirupon::testing::write_settings(data, c.ini + "[Font]\nName=No Such Font\n");
  // The built-in pictures, small: what the run draws does not depend on their content.
  std::filesystem::create_directories(program / "MiruponData");
  for (int n = 0; n < 3; ++n) {
    const auto photo = mirupon::sim::synthetic_photo(64 + 8 * n, 48);
    const std::string path = program / ("MiruponData/Haikei" + std::to_string(n) + ".jpg");
    if (!mirupon::sim::write_jpeg(path, photo)) {
      ADD_FAILURE() << "cannot write " << path;
      return {};
    }
  }
  std::string arguments = "--program-folder '" + program.path().string() + "' --screen " + c.screen + " --frames " +
                          std::to_string(c.frames) + " --seed " + std::to_string(c.seed) + " --fixed-font " + c.font +
                          " --speech-frames " + std::to_string(c.speech_frames);
  if (!c.input.empty()) {
    mirupon::testing::write_bytes(program / "input.txt", c.input);
    arguments += " --input '" + (program / "input.txt") + "'";
  }
  const std::string out = program / "out.txt";
  const std::string command = "XDG_DATA_HOME='" + home.path().string() + "' '" MIRUPON_SIM_PATH "' " + arguments +
                              " > '" + out + "' 2> '" + (program / "err.txt") + "'";
  Outcome outcome;
  outcome.status = std::system(command.c_str());
  if (outcome.status != 0) {
    ADD_FAILURE() << c.name << ": " << mirupon::testing::read_bytes(program / "err.txt");
    return outcome;
  }
  // MIRUPON_GOLDEN_OUTPUT=DIR keeps every run's output there, to compare a
  // mismatch line by line with the output of the code before the change.
  if (const char* keep = std::getenv("MIRUPON_GOLDEN_OUTPUT")) {
    std::filesystem::create_directories(keep);
    std::filesystem::copy_file(out, std::string(keep) + "/" + c.name + ".txt",
                               std::filesystem::copy_options::overwrite_existing);
  }
  {
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) ++outcome.lines;
  }
  if (FILE* pipe = popen(("sha256sum '" + out + "'").c_str(), "r")) {
    char hex[65] = {};
    if (std::fscanf(pipe, "%64s", hex) == 1) outcome.digest = hex;
    pclose(pipe);
  }
  return outcome;
}

// name -> "lines digest", from the fixture.
std::map<std::string, std::string> recorded() {
  std::map<std::string, std::string> fixture;
  std::ifstream in(MIRUPON_GOLDEN_FILE);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, lines, digest;
    if (fields >> name >> lines >> digest) fixture[name] = lines + " " + digest;
  }
  return fixture;
}

class SimulatorGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(SimulatorGolden, OutputAsRecorded) {
  const GoldenCase& c = GetParam();
  const Outcome outcome = run_case(c);
  ASSERT_EQ(outcome.status, 0);
  ASSERT_EQ(outcome.digest.size(), 64u) << "sha256sum gave no digest";
  const std::string actual = std::to_string(outcome.lines) + " " + outcome.digest;
  const auto fixture = recorded();
  const auto found = fixture.find(c.name);
  ASSERT_NE(found, fixture.end()) << "not in the fixture; its line would be:\n" << c.name << " " << actual;
  EXPECT_EQ(found->second, actual) << "the fixture's line would now be:\n" << c.name << " " << actual;
}

INSTANTIATE_TEST_SUITE_P(Runs, SimulatorGolden, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
