// The simulator end to end: settings from a data folder, the event lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"

namespace {

using mirupon::testing::TempFolder;

struct SimRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Runs the simulator through the shell with XDG_DATA_HOME set to the home folder, so its settings
// come only from that folder; 2>&1 puts stderr into the same lines as stdout.
SimRun simulate(const TempFolder& home, const std::string& arguments) {
  const std::string command =
      "XDG_DATA_HOME='" + home.path().string() + "' '" MIRUPON_SIM_PATH "' " + arguments + " 2>&1";
  // status stays -1 if popen fails; otherwise pclose's wait status replaces it, and zero means the
  // simulator exited with code 0.
  SimRun run;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::string line;
    // fgets stops at 4095 bytes, so a longer event line arrives in pieces; they are joined and
    // kept only once the newline arrives.
    while (fgets(buffer, sizeof buffer, pipe)) {
      line += buffer;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        run.lines.push_back(line);
        line.clear();
      }
    }
    run.status = pclose(pipe);
  }
  return run;
}

// Settings as the dialogs write them: code page 932, CR LF.
void write_settings(const TempFolder& home, const std::string& utf8_ini) {
  // The same Zelvanta/MiruponData path under home that simulate points XDG_DATA_HOME at.
  mirupon::testing::write_settings(home / "Zelvanta/MiruponData/", utf8_ini);
}

// Docking is the only method switched on, on a plain background with speech off, so every draw
// line belongs to the one message row.
TEST(Simulator, DockingExampleToThePixel) {
  TempFolder home, program;
  write_settings(home,
                 "[Text]\nStringCount=1\n0=あいうえ\n[HyojiHoho]\n0=0\n1=0\n2=0\n3=1\n4=0\n5=0\n6=0\n"
                 "[Speed]\nValue=3\n[Haikei]\nValue=1\n[Speak]\nUse=0\n[Font]\nName=No Such Font\n");
  // The fixed font of 40 by 64 gives the letter sizes the expected corners rely on.
  const SimRun run = simulate(
      home, "--program-folder '" + program.path().string() + "' --screen 1024x768 --frames 107 --fixed-font 40,64");
  ASSERT_EQ(run.status, 0);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.front(), "frame=0 start method=3");
  // The design font is italic: 4 x 40 + 20 = 180 wide; the row is centred.
  EXPECT_EQ(run.lines.back(),
            "frame=107 draw tex=line[0] pos=422,321 corners=0,0;180,0;0,64;180,64 "
            "uv=0.0000,0.0000;1.0000,0.0000;0.0000,1.0000;1.0000,1.0000 color=0xFF3AE748");
  // On frame 106 the halves were still apart: top half at 318, bottom half at 386.
  const std::string top =
      "frame=106 draw tex=line[0] pos=422,318 corners=0,0;180,0;0,32;180,32 "
      "uv=0.0000,0.0000;1.0000,0.0000;0.0000,0.5000;1.0000,0.5000 color=0xFF3AE748";
  const std::string bottom =
      "frame=106 draw tex=line[0] pos=422,386 corners=0,0;180,0;0,32;180,32 "
      "uv=0.0000,0.5000;1.0000,0.5000;0.0000,1.0000;1.0000,1.0000 color=0xFF3AE748";
  // Each draw is one whole output line, so frame 106 is checked by exact match anywhere in the
  // output.
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), top), run.lines.end());
  EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), bottom), run.lines.end());
}

TEST(Simulator, DefaultsShowTheHintAndReportAMissingPicture) {
  TempFolder home, program;
  // With no settings file written, the built-in settings are used, and the empty program folder
  // holds none of the default pictures.
  const SimRun run = simulate(
      home, "--program-folder '" + program.path().string() + "' --screen 800x600 --frames 2 --fixed-font 10,20");
  ASSERT_EQ(run.status, 0);
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], "frame=0 start method=0");
  // The default pictures are not there: the first frame ends with the error.
  EXPECT_EQ(run.lines[1].rfind("frame=1 error message=", 0), 0u) << run.lines[1];
  EXPECT_NE(run.lines[1].find("Haikei"), std::string::npos);
  EXPECT_EQ(run.lines[2].rfind("frame=2 draw tex=background", 0), 0u);
  EXPECT_EQ(run.lines[3].rfind("frame=2 draw tex=hintplate pos=300,575 ", 0), 0u) << run.lines[3];
}

TEST(Simulator, HelpAndBadArguments) {
  TempFolder home;
  const SimRun help = simulate(home, "--help");
  EXPECT_EQ(help.status, 0);
  ASSERT_FALSE(help.lines.empty());
  EXPECT_EQ(help.lines[0].rfind("Usage: mirupon-sim", 0), 0u);
  // "10" has no WxH form, so the simulator must exit with a non-zero status.
  const SimRun bad = simulate(home, "--screen 10");
  EXPECT_NE(bad.status, 0);
}

}  // namespace
