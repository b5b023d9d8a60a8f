// Ordinary Japanese to notation: sentences through the real open_jtalk, the
// trace reader on a recorded trace and on broken ones, and every way the
// child program can fail.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "speech/labels.h"
#include "speech/notation.h"
#include "speech/text_conversion.h"
#include "tests/support/temp_folder.h"

namespace {

using mirupon::speech::convert_to_notation;
using mirupon::speech::notation_from_trace;
using mirupon::speech::TextAnalyser;
using mirupon::testing::TempFolder;

std::string fixture(const std::string& name) {
  return mirupon::testing::read_bytes(std::string(SPEECH_FIXTURES) + "/" + name);
}

// A stand-in for open_jtalk: a shell script with the given body.
std::string fake_program(const TempFolder& folder, const std::string& body) {
  const std::string path = folder / "open_jtalk";
  mirupon::testing::write_bytes(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), 0755);
  return path;
}

// Points TMPDIR at a test's folder while it lives.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& path) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_)
      setenv("TMPDIR", old_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

bool have_open_jtalk() { return !mirupon::speech::missing_analysis().has_value(); }

std::size_t leftover_folders(const TempFolder& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    count += entry.path().filename().string().starts_with("mirupon-convert-") ? 1 : 0;
  }
  return count;
}

struct Sentence {
  const char* text;
  const char* notation;
};

// What Open JTalk's analysis reads, written back as notation: flat and
// last-mora accents told apart, ー where the reading has it, particles as
// they sound, devoicing, questions, 、 and 。 kept apart, numbers and loan
// words, several lines.
const Sentence sentences[] = {
    {"え、学校で勉強しますか？", "え'、がっこーで/べんきょー/しま'_すか？"},
    {"こんにちは、ミルポンです。", "こんにちわ、みる'ぽんで_す。"},
    {"明日の天気はどうですか？", "あ_した'の/て'んきわ/ど'ーで_すか？"},
    {"いいえ、違います。", "いーえ'、ちがいま'_す。"},
    {"ありがとうございました。またどうぞ。", "あり'がとー/ございま'_した。また/ど'ーぞ。"},
    {"会費は千五百円です。", "かいひわ/せ'ん/ごひゃく'えんで_す。"},
    {"気温は25度、湿度は60パーセントです。", "きおんわ/に'じゅー/ご'ど、し'つどわ/ろくじゅっぱーせ'んとで_す。"},
    {"ウィーンのカフェでチェックインしました。", "うぃ'ーんの/か'ふぇで/ちぇっくい'ん/しま'_した。"},
    {"コーヒーを飲みに行きませんか？", "こーひ'ーお/のみに/いきませ'んか？"},
    {"一生懸命がんばります！", "いっしょーけ'んめー/がんばりま'_す。"},
    {"「こんにちは」と言った。", "こんにちわ、と/いった'。"},
    {"おはよう\n\n　\nまたね", "おはよー。\nまた'ね。"},
};

TEST(TextConversion, SentencesBecomeTheNotationOfOpenJTalksReading) {
  if (!have_open_jtalk()) GTEST_SKIP() << *mirupon::speech::missing_analysis();
  for (const Sentence& s : sentences) {
    auto notation = convert_to_notation(s.text);
    ASSERT_TRUE(notation.ok()) << s.text << ": " << notation.error().message;
    EXPECT_EQ(*notation, s.notation) << s.text;
    // Whatever comes out plays.
    auto cp932 = mirupon::cp932::from_utf8(*notation);
    ASSERT_TRUE(cp932.ok());
    EXPECT_FALSE(mirupon::speech::parse_notation(*cp932).error) << *notation;
  }
}

TEST(TextConversion, TheTextStaysDataAndItsTemporaryFolderGoes) {
  if (!have_open_jtalk()) GTEST_SKIP() << *mirupon::speech::missing_analysis();
  TempFolder folder;
  const ScopedTmpdir tmp(folder.path());
  // Quotes, a command substitution and a leading dash reach the analysis as
  // text, never as a command or an option.
  auto notation = convert_to_notation("-x \"$(touch " + (folder / "ran") + ")\"; ぼく'");
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
  (void)notation;
  EXPECT_EQ(leftover_folders(folder), 0u);
}

TEST(TextConversion, UnreadableCharactersAreNamedAsTypedWithTheirPlace) {
  if (!have_open_jtalk()) GTEST_SKIP() << *mirupon::speech::missing_analysis();
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      // Counted as typed: the emoji and the rewritten date before the
      // symbols change nothing.
      {"晴れ😀5/1は§です∀",
       "1 行目 8 文字目の「§」、11 文字目の「∀」: 読み方のわからない記号です。消すか、"
       "読み方をかなで書いてください。"},
      // Symbols the analysis joins into one word are named one by one, the
      // punctuation between them left out.
      {"あ§～∀い", "1 行目 2 文字目の「§」、4 文字目の「∀」: "},
      // Named as typed, not in the form the analysis writes (￥).
      {"おはよう\n答え\\です", "2 行目 3 文字目の「\\」: "},
  };
  for (const Case& c : cases) {
    auto result = convert_to_notation(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_NE(result.error().message.find(c.says), std::string::npos) << result.error().message;
  }
  // Nothing but symbols: open_jtalk finds no sound at all; nothing but
  // decoration: nothing is left to say.
  auto only_symbols = convert_to_notation("§§");
  ASSERT_FALSE(only_symbols.ok());
  EXPECT_NE(only_symbols.error().message.find("1 行目「§§」: 読み上げられる言葉がありません"), std::string::npos)
      << only_symbols.error().message;
  auto only_decoration = convert_to_notation("★☆♪\n😀");
  ASSERT_FALSE(only_decoration.ok());
  EXPECT_NE(only_decoration.error().message.find("変換する文章がありません"), std::string::npos);
}

TEST(TextConversion, RefusesTooLongBlankAndBrokenTextBeforeRunningAnything) {
  TempFolder folder;
  TextAnalyser analyser;
  // A program that would leave a mark if it ran.
  analyser.program = fake_program(folder, "touch '" + (folder / "ran") + "'");
  analyser.voice = "/dev/null";
  std::string long_line;
  for (std::size_t i = 0; i <= mirupon::speech::kMaxLineCharacters; ++i) long_line += "あ";
  // Lines within their limit whose notation cannot fit: two bytes a mora.
  std::string long_text;
  for (int line = 0; line < 140; ++line) long_text += long_line.substr(3) + "\n";
  if (mirupon::speech::missing_analysis(analyser)) GTEST_SKIP() << "no dictionary";
  struct Case {
    std::string text;
    const char* says;
  } cases[] = {
      {"短い行\n" + long_line, "2 行目が長すぎます。1 行は 250 文字までです"},
      {"", "変換する文章がありません"},
      {" \n　\r\n", "変換する文章がありません"},
      {"\xE3\x81", "UTF-8"},
      {long_text, "音声記号列は 65536 バイトまでです"},
  };
  for (const Case& c : cases) {
    auto result = convert_to_notation(c.text, analyser);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find(c.says), std::string::npos) << result.error().message;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
}

TEST(TextConversion, AMissingProgramSaysWhatToInstall) {
  TextAnalyser analyser;
  analyser.program = "/nonexistent/open_jtalk";
  const auto missing = mirupon::speech::missing_analysis(analyser);
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(missing->find("open-jtalk open-jtalk-mecab-naist-jdic"), std::string::npos) << *missing;
  auto result = convert_to_notation("こんにちは", analyser);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, *missing);

  analyser = TextAnalyser{};
  analyser.dictionary = "/nonexistent/naist-jdic";
  if (access(analyser.program.c_str(), X_OK) == 0) {
    ASSERT_TRUE(mirupon::speech::missing_analysis(analyser).has_value());
    EXPECT_NE(mirupon::speech::missing_analysis(analyser)->find("辞書"), std::string::npos);
  }
}

TEST(TextConversion, AChildThatFailsHangsOrWritesNonsenseIsReported) {
  TempFolder folder;
  const ScopedTmpdir tmp(folder.path());
  TextAnalyser analyser;
  analyser.voice = "/dev/null";
  if (access((analyser.dictionary + "/sys.dic").c_str(), R_OK) != 0) GTEST_SKIP() << "no dictionary";
  // The trace path is the argument after -ot.
  const std::string find_trace = "while [ \"$1\" != -ot ]; do shift; done; trace=$2";
  struct Case {
    std::string body;
    const char* says;
  } cases[] = {
      {"echo 'Error: Dictionary cannot be loaded.' >&2; exit 1", "Error: Dictionary cannot be loaded."},
      {"kill -SEGV $$", "シグナル 11"},
      {"exit 0", "解析結果を書きませんでした"},
      {find_trace + "; printf '[Text analysis result]\\n\\n[Output label]\\n0 1 garbage\\n\\n' > \"$trace\"",
       "解析結果を読み取れません"},
      {"exec sleep 5", "300 ミリ秒"},
  };
  analyser.time_limit = std::chrono::milliseconds(300);
  for (const Case& c : cases) {
    analyser.program = fake_program(folder, c.body);
    const auto start = std::chrono::steady_clock::now();
    auto result = convert_to_notation("こんにちは", analyser);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.ok()) << c.body;
    EXPECT_NE(result.error().message.find(c.says), std::string::npos) << result.error().message;
    EXPECT_LT(took, std::chrono::seconds(3)) << c.body;
  }
  EXPECT_EQ(leftover_folders(folder), 0u);
}

TEST(TraceReading, ARecordedTraceGivesTheNotationWhoseLabelsAreOpenJTalks) {
  const std::string trace = fixture("trace_question.txt");
  auto notation = notation_from_trace(trace);
  ASSERT_TRUE(notation.ok()) << notation.error().message;
  EXPECT_EQ(*notation, "え'、がっこーで/べんきょー/しま'_すか？");

  // Our labels from it equal the recorded ones once B, C and D are set aside.
  auto strip = [](std::string label) {
    label = label.substr(label.rfind(' ') + 1);
    return label.erase(label.find("/B:"), label.find("/E:") - label.find("/B:"));
  };
  std::vector<std::string> recorded;
  const std::size_t start = trace.find("[Output label]\n") + 15;
  for (std::size_t at = start; at < trace.size();) {
    const std::size_t end = trace.find('\n', at);
    if (end == at) break;
    recorded.push_back(strip(trace.substr(at, end - at)));
    at = end + 1;
  }
  const auto parsed = mirupon::speech::parse_notation(*mirupon::cp932::from_utf8(*notation));
  ASSERT_FALSE(parsed.error);
  std::vector<std::string> ours;
  for (const auto& label : mirupon::speech::build_labels(parsed.utterance)) ours.push_back(strip(label.text));
  EXPECT_EQ(ours, recorded);
}

TEST(TraceReading, BrokenTracesAreRefusedNotGuessed) {
  const std::string trace = fixture("trace_question.txt");
  const std::size_t labels = trace.find("[Output label]\n") + 15;
  const std::size_t second = trace.find('\n', labels) + 1;
  const std::size_t third = trace.find('\n', second) + 1;
  const std::size_t fourth = trace.find('\n', third) + 1;
  const std::string cases[] = {
      // no sections
      "",
      trace.substr(labels),
      // a label cut short inside its fields
      trace.substr(0, third + 60) + "\n",
      // the last label missing: no closing sil
      trace.substr(0, trace.rfind('\n', trace.size() - 3) + 1),
      // a vowel lost: two consonants in a row (g then cl in 学校)
      trace.substr(0, fourth) + trace.substr(trace.find('\n', fourth) + 1),
      // an unknown phoneme
      trace.substr(0, second) +
          std::string(trace.substr(second, third - second))
              .replace(trace.substr(second, third - second).find("-e+"), 3, "-q+") +
          trace.substr(third),
      // a word line with a field too few
      std::string(trace).replace(trace.find(",C2,0\n"), 6, ",0\n"),
  };
  for (const std::string& broken : cases) {
    auto notation = notation_from_trace(broken);
    EXPECT_FALSE(notation.ok()) << &broken - cases;
  }
}

}  // namespace
