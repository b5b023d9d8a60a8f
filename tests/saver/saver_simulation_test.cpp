// The saver window run by the simulator: its speech schedule, its close that
// waits for speech, and its input handlers, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "store/password_record.h"
#include "tests/support/settings_files.h"
#include "tests/support/temp_folder.h"

namespace {

using mirupon::testing::TempFolder;

// Runs the simulator through a shell with XDG_DATA_HOME set to a temporary home, so the settings
// written under Zelvanta/MiruponData there are the ones read; each run feeds a timed input script
// and returns the simulator's lines.
class SaverSimulation : public ::testing::Test {
 protected:
  std::string data() const { return home_ / "Zelvanta/MiruponData/"; }

  void settings(const std::string& utf8_ini) { mirupon::testing::write_settings(data(), utf8_ini); }

  // Runs the simulator and keeps every line but the drawing requests.
  std::vector<std::string> run(long frames, const std::string& input, long speech_frames = 40) {
    mirupon::testing::write_bytes(home_ / "input.txt", input);
    // Single quotes keep each temporary path one shell word; --speech-frames sets how long a
    // message plays, 40 frames by default here, as the close test shows.
    const std::string command = "XDG_DATA_HOME='" + home_.path().string() + "' '" MIRUPON_SIM_PATH "'" +
                                " --program-folder '" + program_.path().string() + "' --screen 800x600" +
                                " --fixed-font 10,20 --frames " + std::to_string(frames) + " --speech-frames " +
                                std::to_string(speech_frames) + " --input '" + (home_ / "input.txt") + "'" +
                                extra_options_;
    std::vector<std::string> lines;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[8192];
      while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // Hint draws are counted before the filter, so a test can tell whether the hint appeared
        // even though draw lines are dropped.
        if (line.find(" draw tex=hint") != std::string::npos) ++hint_draws_;
        // Dropping draw and error lines leaves only start, speak, close and exit events to
        // compare.
        if (line.find(" draw ") == std::string::npos && line.find(" error ") == std::string::npos) {
          lines.push_back(line);
        }
      }
      // A nonzero status means the simulator failed or could not start; the lines read so far are
      // still returned.
      EXPECT_EQ(pclose(pipe), 0);
    }
    return lines;
  }

  TempFolder home_;
  TempFolder program_;
  std::string extra_options_;
  int hint_draws_ = 0;  // of the hint's plate and letters
};

// What the simulator reports speaking in these tests when no Speak1.txt has been written.
const char* const kDefaultSpeech =
    "これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。";

TEST_F(SaverSimulation, SpeaksThreeSecondsAfterStartThenEveryInterval) {
  // With 2400 frames a minute, repeats fall at 120 + 2400 = 2520 and 2520 + 2400 = 4920; 5000
  // frames leave no room for a fourth.
  settings("[Speak]\nUse=1\nInterval=1\n[Haikei]\nValue=1\n");
  std::vector<std::string> spoken;
  for (const std::string& line : run(5000, "")) {
    if (line.find(" speak ") != std::string::npos) spoken.push_back(line);
  }
  // Frame 120 is 3 s after start; a minute is 2400 frames.
  EXPECT_EQ(spoken, (std::vector<std::string>{std::string("frame=120 speak text=") + kDefaultSpeech,
                                              std::string("frame=2520 speak text=") + kDefaultSpeech,
                                              std::string("frame=4920 speak text=") + kDefaultSpeech}));
}

TEST_F(SaverSimulation, ACloseFromOutsideWaitsForTheMessageToEnd) {
  settings("[Speak]\nUse=1\n[Haikei]\nValue=1\n");
  // The close at frame 130 comes 10 frames into a 40-frame message, so it is refused and granted
  // at 160 when the message ends.
  const auto lines = run(400, "130 close\n");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"frame=0 start method=0", std::string("frame=120 speak text=") + kDefaultSpeech,
                                      "frame=130 close refused", "frame=160 close granted", "frame=160 exit"}));
}

TEST_F(SaverSimulation, TheExitPasswordAloneEndsTheSaver) {
  settings("[Speak]\nUse=0\n[PassWord]\nUse=1\n[Haikei]\nValue=1\n");
  ASSERT_TRUE(mirupon::store::write_password_record(data() + "record1.dat", "pw"));
  // Key-down 46 is Delete, which empties the typed keys before "pw" is typed again; the close from
  // outside is refused while a password is set.
  const auto lines = run(400,
                         "10 mouse 0 0\n11 mouse 400 400\n"                        // ignored
                         "15 close\n"                                              // refused
                         "20 keydown 65\n20 char 120\n21 char 112\n21 char 119\n"  // "xpw": one wrong first
                         "30 keydown 17\n"                                         // Ctrl, speech off: nothing
                         "40 keydown 46\n41 char 112\n42 char 119\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"frame=0 start method=0", "frame=15 close refused",
                                             "frame=42 close granted", "frame=42 exit"}));
}

TEST_F(SaverSimulation, TheSessionsEndEndsTheSaverDespiteThePassword) {
  settings("[Speak]\nUse=0\n[PassWord]\nUse=1\n[Haikei]\nValue=1\n");
  ASSERT_TRUE(mirupon::store::write_password_record(data() + "record1.dat", "pw"));
  // An end event, unlike a close, is granted despite the password.
  EXPECT_EQ(run(400, "10 close\n20 end\n"),
            (std::vector<std::string>{"frame=0 start method=0", "frame=10 close refused", "frame=20 close granted",
                                      "frame=20 exit"}));
}

// A synthesizer that cannot start leaves the saver as it is with speech
// off: no hint line, no secret password, and Ctrl ends it like any key.
TEST_F(SaverSimulation, WithoutAVoiceTheSaverRunsAsWithSpeechOff) {
  // The same settings run twice: with a voice, Ctrl at frame 150 falls inside the message begun at
  // 120 and is ignored; with --voice none, Ctrl ends the saver at once and the hint is never
  // drawn.
  settings("[Speak]\nUse=1\n[Naisho]\nUse=1\n[Haikei]\nValue=1\n");
  // Message files are written as CP932 text with a CRLF line end.
  mirupon::testing::write_bytes(data() + "N_Speak.txt", mirupon::cp932::from_utf8("ないしょ\r\n").value());
  ASSERT_TRUE(mirupon::store::write_password_record(data() + "record2.dat", "s"));
  EXPECT_EQ(
      run(300, "150 keydown 17\n"),  // still speaking: nothing
      (std::vector<std::string>{"frame=0 start method=0", "frame=120 speak text=" + std::string(kDefaultSpeech)}));
  EXPECT_GT(hint_draws_, 0);

  extra_options_ = " --voice none";
  hint_draws_ = 0;
  EXPECT_EQ(run(300, "150 keydown 17\n"),
            (std::vector<std::string>{"frame=0 start method=0", "frame=150 close granted", "frame=150 exit"}));
  EXPECT_EQ(hint_draws_, 0);
}

TEST_F(SaverSimulation, CtrlAndTheSecretPasswordSpeak) {
  // Interval=0 leaves one scheduled message at frame 120. The Ctrl message of frame 10 has ended
  // by 50, and the secret one of frame 60 by 100. The pointer's 45-pixel move then closes the
  // saver.
  settings("[Speak]\nUse=1\nInterval=0\n[Naisho]\nUse=1\n[Haikei]\nValue=1\n");
  mirupon::testing::write_bytes(data() + "N_Speak.txt", mirupon::cp932::from_utf8("ないしょ\r\n").value());
  mirupon::testing::write_bytes(data() + "Speak1.txt", mirupon::cp932::from_utf8("い'ち\r\n").value());
  ASSERT_TRUE(mirupon::store::write_password_record(data() + "record2.dat", "s"));
  const auto lines = run(300,
                         "10 keydown 17\n"                    // Ctrl speaks message 1
                         "20 keydown 17\n"                    // still speaking: nothing
                         "60 char 115\n"                      // the secret password speaks the secret message
                         "200 mouse 5 5\n201 mouse 50 5\n");  // the pointer still ends it
  EXPECT_EQ(lines, (std::vector<std::string>{"frame=0 start method=0", "frame=10 speak text=い'ち",
                                             "frame=60 speak text=ないしょ", "frame=120 speak text=い'ち",
                                             "frame=201 close granted", "frame=201 exit"}));
}

}  // namespace
