// mirupon-say as a user runs it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

// Declared so that posix_spawn can hand the child this process's own environment, which is how the
// TMPDIR set in the interruption test reaches mirupon-say.
extern char** environ;

namespace {

// status stays -1 when the spawn failed or the child did not exit normally, for example when a
// signal killed it, so a test expecting 0 fails.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts mirupon-say with the arguments, no shell in between, standard
// input from the file given (else /dev/null) and its output in the folder.
pid_t start_say(std::vector<std::string> args, const mirupon::testing::TempFolder& folder,
                const std::string& input = "/dev/null") {
  // The program path goes first, so argv[0] is both the file posix_spawn runs and the name the
  // program is given; args is taken by value so this insert touches only the copy.
  args.insert(args.begin(), MIRUPON_SAY);
  std::vector<char*> argv;
  // Each pointer points into a string of args, which lives until the function returns, so argv
  // stays valid through the posix_spawn call.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string out_path = folder / "stdout.txt";
  const std::string err_path = folder / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child before the program starts: descriptor 0 reads the input file,
  // and 1 and 2 are truncated files in the folder, so each run replaces the previous run's output.
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno; any nonzero result becomes pid
  // -1, which both callers test.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs mirupon-say to its end.
Outcome say(std::vector<std::string> args, const mirupon::testing::TempFolder& folder,
            const std::string& input = "/dev/null") {
  Outcome run;
  const pid_t pid = start_say(std::move(args), folder, input);
  // With no child there is nothing to wait for and status stays -1; the output files are read
  // either way.
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // WEXITSTATUS is only meaningful after a normal exit, so a death by signal is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Read only after waitpid, so the child has finished writing both files.
  run.out = mirupon::testing::read_bytes(folder / "stdout.txt");
  run.err = mirupon::testing::read_bytes(folder / "stderr.txt");
  return run;
}

// Walks from the last byte down to the first, shifting left each time, so the first byte ends up
// least significant: bytes 44 AC 00 00 with size 4 give 0x0000AC44, 44100. The unsigned char cast
// keeps bytes of 0x80 and above from sign-extending into the upper bits.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Notation shared by several tests: kana with ' accent marks, / phrase breaks and Japanese
// punctuation.
const char* default_text =
    "これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。";

TEST(MiruponSay, WritesTheSpeechIntoAWavFile) {
  mirupon::testing::TempFolder folder;
  const std::string wav = folder / "default.wav";
  const Outcome run = say({"-o", wav, default_text}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string bytes = mirupon::testing::read_bytes(wav);
  // The fields below are read at the fixed offsets of a 44-byte header, so at least one byte of
  // data must follow it.
  ASSERT_GT(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // "WAVE" directly followed by "fmt " means the format chunk comes first, which the fixed offsets
  // rely on.
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(little_endian(bytes, 22, 2), 1u);   // mono
  EXPECT_EQ(little_endian(bytes, 34, 2), 16u);  // 16-bit
  const std::uint32_t rate = little_endian(bytes, 24, 4);
  const std::uint32_t data = little_endian(bytes, 40, 4);
  // The data size at offset 40 must account for every byte after the header, so no other chunk
  // follows the samples.
  EXPECT_EQ(data + 44, bytes.size());
  // Two bytes per mono 16-bit sample: 441000 data bytes at 44100 Hz give 5 seconds.
  const double seconds = data / 2.0 / rate;
  EXPECT_GT(seconds, 4.5);
  EXPECT_LT(seconds, 9.0);
  double energy = 0;
  // i + 1 < size keeps a final odd byte from being read as half a sample.
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
    // The int16_t cast turns the unsigned 16-bit word into a signed sample, so 0xFFFF becomes -1.
    const auto sample = static_cast<std::int16_t>(little_endian(bytes, i, 2));
    energy += static_cast<double>(sample) * sample;
  }
  // RMS is energy divided by the sample count; above 500 out of 32768 means speech, not
  // near-silence.
  EXPECT_GT(std::sqrt(energy / (data / 2.0)), 500.0);

  // Faster is shorter.
  const std::string fast = folder / "fast.wav";
  ASSERT_EQ(say({"--speed", "200", "-o", fast, default_text}, folder).status, 0);
  // Speed 200 roughly halves the speech; the bound is two thirds of the size, header included,
  // because the silences at both ends do not scale fully.
  EXPECT_LT(mirupon::testing::read_bytes(fast).size(), bytes.size() * 2 / 3);
}

TEST(MiruponSay, PrintsTheLabelsOnePerLine) {
  mirupon::testing::TempFolder folder;
  const Outcome run = say({"--labels", "か'き"}, folder);
  ASSERT_EQ(run.status, 0) << run.err;
  // The first label is the opening silence, whose context shows no phones before it and k then a
  // after it.
  EXPECT_EQ(run.out.substr(0, 14), "xx^xx-sil+k=a/");
  std::size_t lines = 0;
  for (char c : run.out) lines += c == '\n';
  // One line per phone, the opening and closing silences included.
  EXPECT_EQ(lines, 6u);  // sil k a k i sil
}

TEST(MiruponSay, HiraganaVuIsReadAsTheKatakanaCodePage932Has) {
  mirupon::testing::TempFolder folder;
  const Outcome hiragana = say({"--labels", "ゔぁいおりん"}, folder);
  ASSERT_EQ(hiragana.status, 0) << hiragana.err;
  EXPECT_EQ(hiragana.out, say({"--labels", "ヴァイオリン"}, folder).out);
  // "-v+a=" appears in a label whose current phone is v and whose next phone is a.
  EXPECT_NE(hiragana.out.find("-v+a="), std::string::npos);
}

TEST(MiruponSay, ARefusedTextGivesItsCodeAndPosition) {
  mirupon::testing::TempFolder folder;
  const Outcome run = say({"--labels", "かな漢字"}, folder);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("error 103"), std::string::npos) << run.err;
  // In CP932 か and な take two bytes each, so 漢 starts at byte 4 counting from 0.
  EXPECT_NE(run.err.find("byte 4"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("漢"), std::string::npos) << run.err;
  // Without --labels or --convert the text is spoken, and a leading ー is refused with its own
  // code.
  const Outcome playing = say({"ーか"}, folder);
  EXPECT_NE(playing.status, 0);
  EXPECT_NE(playing.err.find("error 107"), std::string::npos) << playing.err;
  // Text that code page 932 cannot hold never reaches the parser.
  EXPECT_NE(say({"--labels", "か😀"}, folder).status, 0);
  // No text and an empty standard input are refused.
  EXPECT_NE(say({}, folder).status, 0);
}

TEST(MiruponSay, SpeaksThroughTheLibrary) {
  mirupon::testing::TempFolder folder;
  const Outcome run = say({"--speed", "300", "はい"}, folder);
  // Neither -o nor --labels, so the speech is played; only the exit status is checked, and speed
  // 300 keeps the run short.
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST(MiruponSay, ConvertsOrdinaryTextIntoNotation) {
  // Conversion needs open_jtalk at this path; without it the test is skipped, not failed.
  if (access("/usr/bin/open_jtalk", X_OK) != 0) GTEST_SKIP() << "open_jtalk is not installed";
  mirupon::testing::TempFolder folder;
  const Outcome run = say({"--convert", "本当ですか？"}, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  // One line of notation, with a newline, for each text converted; the ？ is kept.
  EXPECT_EQ(run.out, "ほんとーで'_すか？\n");
  EXPECT_EQ(run.err, "");
  // What it prints is notation mirupon-say itself speaks.
  EXPECT_EQ(say({"--labels", "ほんとーで'_すか？"}, folder).status, 0);

  const Outcome refused = say({"--convert", "😀"}, folder);
  EXPECT_NE(refused.status, 0);
  EXPECT_EQ(refused.out, "");
  // A refused conversion prints nothing on standard output and an error prefixed with the program
  // name.
  EXPECT_NE(refused.err.find("mirupon-say: "), std::string::npos) << refused.err;
  // --convert and --labels together are refused.
  EXPECT_NE(say({"--convert", "--labels", "はい"}, folder).status, 0);
}

}  // namespace

namespace {

TEST(MiruponSay, TextThatStartsWithADashGoesAfterTheEndOfOptionsAndHelpSaysSo) {
  mirupon::testing::TempFolder folder;
  const Outcome help = say({"--help"}, folder);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--          ends the options"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("standard input"), std::string::npos) << help.out;

  const Outcome dashed = say({"--labels", "-か'き"}, folder);
  // Status 2 marks a usage error: text starting with a dash is taken as an option, and the message
  // points to --.
  EXPECT_EQ(dashed.status, 2);
  EXPECT_NE(dashed.err.find("unknown option '-か'き'"), std::string::npos) << dashed.err;
  EXPECT_NE(dashed.err.find("goes after --"), std::string::npos) << dashed.err;
  // Options may come before --, none after it.
  EXPECT_EQ(say({"--labels", "--", "か'き"}, folder).status, 0);
  // Status 1, not 2: after -- the text is accepted as text and then refused as notation.
  EXPECT_EQ(say({"--", "--labels"}, folder).status, 1);  // the text "--labels" is no notation
  // Two texts are a usage error.
  EXPECT_EQ(say({"--labels", "か'き", "く'け"}, folder).status, 2);
}

TEST(MiruponSay, ReadsStandardInputWhenNoTextIsGiven) {
  mirupon::testing::TempFolder folder;
  mirupon::testing::write_bytes(folder / "in.txt", "か'き\n");
  // The trailing newline of the file makes no difference to the labels.
  const Outcome labels = say({"--labels"}, folder, folder / "in.txt");
  EXPECT_EQ(labels.status, 0) << labels.err;
  EXPECT_EQ(labels.out, say({"--labels", "か'き"}, folder).out);
  if (access("/usr/bin/open_jtalk", X_OK) != 0) GTEST_SKIP() << "open_jtalk is not installed";
  // One output line per input line; from standard input a line starting with a dash needs no --.
  mirupon::testing::write_bytes(folder / "text.txt", "-3度です。\n本当ですか？\n");
  const Outcome converted = say({"--convert"}, folder, folder / "text.txt");
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(converted.out, "まいなす/さん'どで_す。\nほんとーで'_すか？\n");
  EXPECT_EQ(say({"--convert", "--", "-3度です。"}, folder).out, "まいなす/さん'どで_す。\n");
}

TEST(MiruponSay, AnInterruptedConversionLeavesNoTemporaryFolder) {
  if (access("/usr/bin/open_jtalk", X_OK) != 0) GTEST_SKIP() << "open_jtalk is not installed";
  for (const int signal_number : {SIGINT, SIGTERM}) {
    mirupon::testing::TempFolder folder;
    const std::string tmp = folder / "tmp";
    // A private temporary folder, so only this run's entries are seen and its emptiness can be
    // checked.
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    std::string text;
    // 200 lines keep the conversion running long enough to be interrupted mid-way.
    for (int i = 0; i < 200; ++i) text += "今日は会議室の予約が三件あります。\n";
    mirupon::testing::write_bytes(folder / "text.txt", text);
    // Set just before the spawn so the child inherits it through environ, and removed just after
    // so later tests do not.
    setenv("TMPDIR", tmp.c_str(), 1);
    const pid_t pid = start_say({"--convert"}, folder, folder / "text.txt");
    unsetenv("TMPDIR");
    ASSERT_GT(pid, 0);
    // Wait until a line is under analysis, then interrupt.
    const bool busy = mirupon::testing::eventually(
        [&] {
          for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
            // An entry with this prefix shows that a line is being analysed.
            if (entry.path().filename().string().starts_with("mirupon-convert-")) return true;
          }
          return false;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(10));
    ASSERT_TRUE(busy);
    usleep(50000);
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child must end as killed by that same signal, not by a normal exit, and leave the folder
    // empty.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "signal " << signal_number;
  }
}

}  // namespace
