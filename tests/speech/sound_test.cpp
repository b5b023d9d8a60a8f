// How the speech sounds, against the same labels rendered by hts_engine in
// one go: level, clipping, joins between pieces, tempo and question rises.

#include <HTS_engine.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "speech/labels.h"
#include "speech/synthesis.h"
#include "speech/voice_file.h"

namespace mirupon::speech {
namespace {

// Magnitude of the most negative 16-bit sample, used as 0 dBFS.
constexpr int full_scale = 32768;

// Failures are EXPECTs, not ASSERTs, so the calling test records them and goes on.
Utterance parse(const std::string& utf8) {
  auto bytes = cp932::from_utf8(utf8);
  EXPECT_TRUE(bytes.ok()) << utf8;
  ParseResult parsed = parse_notation(*bytes);
  EXPECT_FALSE(parsed.error.has_value()) << utf8;
  return std::move(parsed.utterance);
}

// The same labels through hts_engine's own one-go synthesis, no streaming.
std::vector<double> one_go(const Utterance& utterance) {
  // A fresh engine loaded from the same voice file synthesizes all labels in one call; its
  // unclipped samples are the reference for level and for jumps between samples, and
  // HTS_Engine_clear frees what the engine allocated.
  HTS_Engine engine;
  HTS_Engine_initialize(&engine);
  std::string path = find_voice_file();
  // HTS_Engine_load takes an array of char*; path.data() gives a writable pointer into path, which
  // outlives the call.
  char* voices[] = {path.data()};
  EXPECT_TRUE(HTS_Engine_load(&engine, voices, 1));
  std::vector<Label> labels = build_labels(utterance);
  std::vector<char*> lines;
  // Each pointer points into labels, which lives until the function returns.
  for (Label& label : labels) lines.push_back(label.text.data());
  EXPECT_TRUE(HTS_Engine_synthesize_from_strings(&engine, lines.data(), lines.size()));
  std::vector<double> samples(HTS_Engine_get_nsamples(&engine));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = HTS_Engine_get_generated_speech(&engine, i);
  HTS_Engine_clear(&engine);
  return samples;
}

// Samples as doubles so they compare directly with one_go; the trace gives frames per phone, f0
// per frame and the join frames.
struct Spoken {
  std::vector<double> samples;
  SynthesisTrace trace;
};

class Sound : public ::testing::Test {
 protected:
  // The voice is loaded once for the whole suite, released from its owner into a raw pointer that
  // TearDownTestSuite deletes; a failed load fails every test of the suite.
  static void SetUpTestSuite() {
    auto loaded = Voice::load(find_voice_file());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    voice_ = std::move(loaded.value()).release();
  }
  static void TearDownTestSuite() {
    delete voice_;
    voice_ = nullptr;
  }

  // Appends every piece in the order it is handed over; returning true lets synthesis go on to the
  // end.
  static Spoken speak(const Utterance& utterance, int speed = kNormalSpeed) {
    Spoken spoken;
    EXPECT_TRUE(voice_->speak(
        utterance, speed,
        [&](std::span<const std::int16_t> piece) {
          spoken.samples.insert(spoken.samples.end(), piece.begin(), piece.end());
          return true;
        },
        &spoken.trace));
    return spoken;
  }

  static Voice* voice_;
};

Voice* Sound::voice_ = nullptr;

double peak(const std::vector<double>& samples) {
  double top = 0;
  for (double s : samples) top = std::max(top, std::abs(s));
  return top;
}

// The 1e-9 floor avoids the log of zero, so silence comes out near -270 dB; an amplitude of 3277
// gives about -20 dB.
double decibels(double amplitude) { return 20.0 * std::log10(std::max(amplitude, 1e-9) / full_scale); }

// The level of the speech itself: RMS over 10 ms blocks louder than -50 dBFS,
// so that silences of different lengths do not count.
double speech_level(const std::vector<double>& samples, int rate) {
  // rate / 100 samples are 10 ms, 480 at 48000 Hz; a partial block at the end is left out.
  const std::size_t block = static_cast<std::size_t>(rate / 100);
  double energy = 0;
  std::size_t counted = 0;
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    double e = 0;
    for (std::size_t i = at; i < at + block; ++i) e += samples[i] * samples[i];
    // -50 dBFS is an RMS of about 104 out of 32768.
    if (decibels(std::sqrt(e / static_cast<double>(block))) > -50) {
      energy += e;
      counted += block;
    }
  }
  // counted is clamped to 1, so input with no loud block gives a very low level instead of a
  // division by zero.
  return decibels(std::sqrt(energy / static_cast<double>(std::max<std::size_t>(counted, 1))));
}

// The largest step between neighbouring samples, which shows clicks where pieces meet.
double largest_jump(const std::vector<double>& samples) {
  double jump = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) jump = std::max(jump, std::abs(samples[i] - samples[i - 1]));
  return jump;
}

// Used for joins and tempo: 55 moras with no pause, per the tempo test.
const char* const fully_voiced =
    "あおいうみの/なみわ/よるに/なると/まるで/ゆめの/なかの/ようにゆらゆらと/ゆれながら/みなみの/"
    "まちえ/もどる/ようで/あり'ました。";

TEST_F(Sound, LevelMatchesOneGoWithoutClipping) {
  const char* const texts[] = {
      "これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。",
      "あ'ー、_つかれ'た。",
      "え'ー、そーで_すね。",
      "きみわ、だ'れ？",
      "え'？",
      "そーで'_すか？",
      "きょ'うわ/いい/て'んきですね。",
      "はい,そうです。",
      "え'、がっこーで/べんきょー/しま'_すか？",
      "ぱ'ーてぃーで/でぃ'なーお/たべ'た。",
      "こんにちわ。",
      fully_voiced,
  };
  const int rate = voice_->sample_rate();
  for (const char* text : texts) {
    const Utterance utterance = parse(text);
    const Spoken spoken = speak(utterance);
    const std::vector<double> reference = one_go(utterance);
    // -1 dBFS is a peak of about 29205.
    EXPECT_LT(decibels(peak(spoken.samples)), -1.0) << text;
    // Samples are doubles of 16-bit values, so any sample at either limit counts as clipped.
    EXPECT_EQ(
        std::count_if(spoken.samples.begin(), spoken.samples.end(), [](double s) { return s >= 32767 || s <= -32768; }),
        0)
        << text;
    EXPECT_NEAR(speech_level(spoken.samples, rate), speech_level(reference, rate), 1.5) << text;
  }
}

TEST_F(Sound, PiecesJoinWithoutAJumpOneGoDoesNotHave) {
  // Made in one window and vocoded in many pieces: the whole sound.
  const Utterance voiced = parse(fully_voiced);
  // The whole text fits one window, so every join between vocoded pieces lies in the sound
  // compared here.
  EXPECT_LE(largest_jump(speak(voiced).samples), largest_jump(one_go(voiced)));

  // Long enough for several windows: around each join between them.
  const Utterance longer = parse(std::string(fully_voiced) + "/" + fully_voiced + "/" + fully_voiced);
  const Spoken spoken = speak(longer);
  const double allowed = largest_jump(one_go(longer));
  // At least two joins between windows, so more than one is checked.
  ASSERT_GE(spoken.trace.joins.size(), 2u);
  const std::size_t samples_per_frame =
      static_cast<std::size_t>(std::lround(spoken.trace.frame_seconds * voice_->sample_rate()));
  for (std::size_t frame : spoken.trace.joins) {
    // A span of four frames on either side of the join frame, turned into sample positions.
    const std::size_t at = frame * samples_per_frame;
    const std::size_t reach = 4 * samples_per_frame;
    const std::vector<double> around(spoken.samples.begin() + static_cast<long>(at - reach),
                                     spoken.samples.begin() + static_cast<long>(at + reach));
    EXPECT_LE(largest_jump(around), allowed) << "join at frame " << frame;
  }
}

TEST_F(Sound, EveryPhoneTogetherFollowsTheSpeed) {
  const Utterance utterance =
      parse("きょうわ、いい/て'んきですね。あした'も、はれるでしょう。さんぽに/いきま'しょう。");
  // Sum of frames over all phones at the given speed.
  const auto total = [&](int speed) {
    const Spoken spoken = speak(utterance, speed);
    return static_cast<double>(
        std::accumulate(spoken.trace.phoneme_frames.begin(), spoken.trace.phoneme_frames.end(), std::size_t{0}));
  };
  const double normal = total(100);
  // Speed 50 doubles the frames, 200 halves them, 300 cuts them to a third; the tolerance is 2 %
  // of the expected ratio.
  for (const auto& [speed, ratio] : {std::pair{50, 2.0}, std::pair{200, 0.5}, std::pair{300, 1.0 / 3.0}}) {
    EXPECT_NEAR(total(speed) / normal, ratio, ratio * 0.02) << "speed " << speed;
  }
}

TEST_F(Sound, AQuestionsLastVowelRisesWhileItCanBeHeard) {
  // Accent on the second-to-last mora, on the last (labelled as flat), in the
  // middle, and a one-mora question.
  const char* const questions[] = {"きみわ、だ'れ？", "いい？", "そーで'_すか？", "え'？", "たべま'_すか？"};
  const int rate = voice_->sample_rate();
  for (const char* text : questions) {
    const Spoken spoken = speak(parse(text));
    const auto& frames = spoken.trace.phoneme_frames;
    ASSERT_GE(frames.size(), 3u);
    // The last vowel is the label before the closing silence.
    const std::size_t end = std::accumulate(frames.begin(), frames.end() - 1, std::size_t{0});
    const std::size_t begin = end - frames[frames.size() - 2];
    const std::vector<double> f0(spoken.trace.f0.begin() + static_cast<long>(begin),
                                 spoken.trace.f0.begin() + static_cast<long>(end));
    // f0 above zero means the vowel stays voiced throughout.
    EXPECT_TRUE(std::all_of(f0.begin(), f0.end(), [](double f) { return f > 0; })) << text;
    // Semitones are 12 log2 of the ratio; 3 semitones are about 19 % higher.
    const double rise = 12.0 * std::log2(f0.back() / f0.front());
    EXPECT_GE(rise, 3.0) << text;
    // Its last third is still loud: within 15 dB of the loudest part of the text.
    const std::size_t samples_per_frame = static_cast<std::size_t>(std::lround(spoken.trace.frame_seconds * rate));
    const std::vector<double> last_third(
        spoken.samples.begin() + static_cast<long>((end - (end - begin) / 3) * samples_per_frame),
        spoken.samples.begin() + static_cast<long>(end * samples_per_frame));
    double loudest = -200;
    // Four-frame blocks; the loudest one sets the reference.
    const std::size_t block = samples_per_frame * 4;
    for (std::size_t at = 0; at + block <= spoken.samples.size(); at += block) {
      const std::vector<double> part(spoken.samples.begin() + static_cast<long>(at),
                                     spoken.samples.begin() + static_cast<long>(at + block));
      loudest = std::max(loudest, speech_level(part, rate));
    }
    EXPECT_GT(speech_level(last_third, rate), loudest - 15.0) << text;
  }
}

TEST_F(Sound, ALongBreathGroupKeepsItsTempo) {
  const Spoken spoken = speak(parse(fully_voiced));  // 55 moras, no pause
  const double seconds = static_cast<double>(spoken.samples.size()) / voice_->sample_rate();
  EXPECT_LT(seconds, 10.0);
  const auto& frames = spoken.trace.phoneme_frames;
  // The first and last phones, the silences, are left out.
  const std::size_t longest = *std::max_element(frames.begin() + 1, frames.end() - 1);
  EXPECT_LT(static_cast<double>(longest) * spoken.trace.frame_seconds, 0.3);
}

}  // namespace
}  // namespace mirupon::speech
