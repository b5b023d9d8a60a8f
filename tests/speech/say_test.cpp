// mirupon-say as a user runs it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs mirupon-say with the arguments, no shell in between.
Outcome say(std::vector<std::string> args, const mirupon::testing::TempFolder& folder) {
  args.insert(args.begin(), MIRUPON_SAY);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string out_path = folder / "stdout.txt";
  const std::string err_path = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  Outcome run;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = mirupon::testing::read_bytes(out_path);
  run.err = mirupon::testing::read_bytes(err_path);
  return run;
}

std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

const char* default_text =
    "これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。";

TEST(MiruponSay, WritesTheSpeechIntoAWavFile) {
  mirupon::testing::TempFolder folder;
  const std::string wav = folder / "default.wav";
  const Outcome run = say({"-o", wav, default_text}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string bytes = mirupon::testing::read_bytes(wav);
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(little_endian(bytes, 22, 2), 1u);   // mono
  EXPECT_EQ(little_endian(bytes, 34, 2), 16u);  // 16-bit
  const std::uint32_t rate = little_endian(bytes, 24, 4);
  const std::uint32_t data = little_endian(bytes, 40, 4);
  EXPECT_EQ(data + 44, bytes.size());
  const double seconds = data / 2.0 / rate;
  EXPECT_GT(seconds, 4.5);
  EXPECT_LT(seconds, 9.0);
  double energy = 0;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(little_endian(bytes, i, 2));
    energy += static_cast<double>(sample) * sample;
  }
  EXPECT_GT(std::sqrt(energy / (data / 2.0)), 500.0);

  // Faster is shorter.
  const std::string fast = folder / "fast.wav";
  ASSERT_EQ(say({"--speed", "200", "-o", fast, default_text}, folder).status, 0);
  EXPECT_LT(mirupon::testing::read_bytes(fast).size(), bytes.size() * 2 / 3);
}

TEST(MiruponSay, PrintsTheLabelsOnePerLine) {
  mirupon::testing::TempFolder folder;
  const Outcome run = say({"--labels", "か'き"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, 14), "xx^xx-sil+k=a/");
  std::size_t lines = 0;
  for (char c : run.out) lines += c == '\n';
  EXPECT_EQ(lines, 6u);  // sil k a k i sil
}

TEST(MiruponSay, HiraganaVuIsReadAsTheKatakanaCodePage932Has) {
  mirupon::testing::TempFolder folder;
  const Outcome hiragana = say({"--labels", "ゔぁいおりん"}, folder);
  ASSERT_EQ(hiragana.status, 0) << hiragana.err;
  EXPECT_EQ(hiragana.out, say({"--labels", "ヴァイオリン"}, folder).out);
  EXPECT_NE(hiragana.out.find("-v+a="), std::string::npos);
}

TEST(MiruponSay, ARefusedTextGivesItsCodeAndPosition) {
  mirupon::testing::TempFolder folder;
  const Outcome run = say({"--labels", "かな漢字"}, folder);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("error 103"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("byte 4"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("漢"), std::string::npos) << run.err;
  const Outcome playing = say({"ーか"}, folder);
  EXPECT_NE(playing.status, 0);
  EXPECT_NE(playing.err.find("error 107"), std::string::npos) << playing.err;
  // Text that code page 932 cannot hold never reaches the parser.
  EXPECT_NE(say({"--labels", "か😀"}, folder).status, 0);
  EXPECT_NE(say({}, folder).status, 0);
}

TEST(MiruponSay, SpeaksThroughTheLibrary) {
  mirupon::testing::TempFolder folder;
  const Outcome run = say({"--speed", "300", "はい"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST(MiruponSay, ConvertsOrdinaryTextIntoNotation) {
  if (access("/usr/bin/open_jtalk", X_OK) != 0) GTEST_SKIP() << "open_jtalk is not installed";
  mirupon::testing::TempFolder folder;
  const Outcome run = say({"--convert", "本当ですか？"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ほんとーで'_すか？\n");
  EXPECT_EQ(run.err, "");
  // What it prints is notation mirupon-say itself speaks.
  EXPECT_EQ(say({"--labels", "ほんとーで'_すか？"}, folder).status, 0);

  const Outcome refused = say({"--convert", "😀"}, folder);
  EXPECT_NE(refused.status, 0);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("mirupon-say: "), std::string::npos) << refused.err;
  EXPECT_NE(say({"--convert", "--labels", "はい"}, folder).status, 0);
}

}  // namespace
