/*
 * Tests the streaming synthesis of Voice::speak. The fixture loads the voice once per suite, and
 * its speak helper turns UTF-8 notation into CP932, parses it, and collects each piece the
 * callback receives, counting pieces and keeping the trace. Tests check length and loudness, that
 * the frames in the trace match the samples, f0 across questions and accents, how speed scales
 * each phone, that a long breath group loses or repeats nothing, that out-of-range speeds are
 * clamped, and the length of comma pauses. A last test checks that loading a missing voice file
 * names its path.
 */
#include "speech/synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "speech/voice_file.h"

namespace mirupon::speech {
namespace {

class Synthesis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = Voice::load(find_voice_file());
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    voice_ = std::move(loaded.value()).release();
  }
  static void TearDownTestSuite() {
    delete voice_;
    voice_ = nullptr;
  }

  struct Spoken {
    std::vector<std::int16_t> samples;
    SynthesisTrace trace;
    // Counts the callback calls, one per piece handed over.
    int pieces = 0;
  };

  static Spoken speak(const std::string& utf8, int speed = kNormalSpeed) {
    Spoken spoken;
    auto bytes = cp932::from_utf8(utf8);
    EXPECT_TRUE(bytes.ok());
    const ParseResult parsed = parse_notation(*bytes);
    EXPECT_FALSE(parsed.error.has_value()) << utf8;
    const bool done = voice_->speak(
        parsed.utterance, speed,
        [&](std::span<const std::int16_t> piece) {
          spoken.samples.insert(spoken.samples.end(), piece.begin(), piece.end());
          ++spoken.pieces;
          return true;
        },
        &spoken.trace);
    // The callback always returns true, so speak must run to the end of the text.
    EXPECT_TRUE(done);
    return spoken;
  }

  static Voice* voice_;
};

Voice* Synthesis::voice_ = nullptr;

TEST_F(Synthesis, SpeaksInPiecesAsTheyAreReady) {
  const Spoken spoken =
      speak("これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。");
  // Twelve seconds would need fewer pieces; at least six shows the text was handed over in pieces,
  // not whole.
  EXPECT_GE(spoken.pieces, 6);  // at least one per breath group, a second or less each
  const double seconds = static_cast<double>(spoken.samples.size()) / voice_->sample_rate();
  EXPECT_GT(seconds, 4.5);
  EXPECT_LT(seconds, 9.0);
  double energy = 0;
  for (std::int16_t s : spoken.samples) energy += static_cast<double>(s) * s;
  // RMS over all samples, silences included.
  const double rms = std::sqrt(energy / static_cast<double>(spoken.samples.size()));
  EXPECT_GT(rms, 500.0);  // speech, not silence
  // The samples and the frames played agree: each pause is played once.
  const std::size_t frames =
      std::accumulate(spoken.trace.phoneme_frames.begin(), spoken.trace.phoneme_frames.end(), std::size_t{0});
  // Frames times frame length must match the sample duration within 10 ms, so no pause is played
  // twice.
  EXPECT_NEAR(static_cast<double>(frames) * spoken.trace.frame_seconds, seconds, 0.01);
}

TEST_F(Synthesis, OnlyTheQuestionPhraseChanges) {
  // The same text before a question is spoken as before a statement, within
  // what the voice's variance correction, which sees the whole text, moves.
  const Spoken before = speak("そーで'_すか。いい？");
  const Spoken plain = speak("そーで'_すか。いい。");
  // More than 120 frames, so the loop below reads only frames present in both texts.
  ASSERT_GT(plain.trace.f0.size(), 120u);
  for (std::size_t f = 0; f < 120; ++f) {
    // Frame by frame over the opening text, within 5 %.
    EXPECT_NEAR(before.trace.f0[f], plain.trace.f0[f], plain.trace.f0[f] * 0.05) << f;
  }
}

TEST_F(Synthesis, AccentNucleusIsFollowedByAFall) {
  // か'き vs かき': the first is high then low, the second low then high.
  const SynthesisTrace falling = speak("あ'め").trace;
  const SynthesisTrace rising = speak("あめ'").trace;
  const auto first_and_last = [](const SynthesisTrace& trace) {
    std::vector<double> voiced;
    for (double f : trace.f0) {
      if (f > 0) voiced.push_back(f);
    }
    const std::size_t n = voiced.size();
    // Only voiced frames, read at one fifth and four fifths to stay clear of the edges: with 100
    // voiced frames, indices 20 and 80.
    return std::pair{voiced[n / 5], voiced[4 * n / 5]};
  };
  const auto [fall_start, fall_end] = first_and_last(falling);
  const auto [rise_start, rise_end] = first_and_last(rising);
  // The accented first mora is at least 10 % higher than the end.
  EXPECT_GT(fall_start, fall_end * 1.1);
  EXPECT_GT(rise_end, rise_start);
}

TEST_F(Synthesis, SpeedScalesEveryPhoneAlikePausesIncluded) {
  const std::string text = "きょうわ、いい/て'んきですね。あした'も、はれるでしょう。";
  const Spoken normal = speak(text, 100);
  const Spoken fast = speak(text, 200);
  const Spoken slow = speak(text, 50);
  ASSERT_EQ(normal.trace.phoneme_frames.size(), fast.trace.phoneme_frames.size());
  ASSERT_EQ(normal.trace.phoneme_frames.size(), slow.trace.phoneme_frames.size());
  // Every phone but the capped opening and closing silences.
  for (std::size_t i = 1; i + 1 < normal.trace.phoneme_frames.size(); ++i) {
    const double n = static_cast<double>(normal.trace.phoneme_frames[i]);
    // Tolerances of 3 frames (5 for slow) plus 2 % allow for rounding of each phone's length.
    EXPECT_NEAR(static_cast<double>(fast.trace.phoneme_frames[i]), n / 2, 3.0 + n * 0.02) << i;
    EXPECT_NEAR(static_cast<double>(slow.trace.phoneme_frames[i]), n * 2, 5.0 + n * 0.02) << i;
  }
  const double ratio = static_cast<double>(slow.samples.size()) / static_cast<double>(fast.samples.size());
  // If everything scaled, slow against fast would be 4.
  EXPECT_GT(ratio, 3.0);  // below 4: the opening and closing silences are capped
  EXPECT_LT(ratio, 4.4);
}

TEST_F(Synthesis, ABreathGroupTooLongForOneGoIsMadeInPartsWithNothingLostOrRepeated) {
  std::string text;
  // 25 runs of ten moras joined by /, so 250 moras in one breath group with no pause.
  for (int i = 0; i < 25; ++i) text += i == 0 ? "かきくけこさしすせそ" : "/かきくけこさしすせそ";
  const Spoken spoken = speak(text, 300);
  // 502 is 2 silences plus 250 moras of 2 phonemes each.
  EXPECT_EQ(spoken.trace.phoneme_frames.size(), 502u);  // sil, 250 moras of 2 phonemes, sil
  const std::size_t frames =
      std::accumulate(spoken.trace.phoneme_frames.begin(), spoken.trace.phoneme_frames.end(), std::size_t{0});
  // Exactly one f0 value per frame, so no part was lost or made twice.
  EXPECT_EQ(spoken.trace.f0.size(), frames);
  EXPECT_NEAR(static_cast<double>(frames) * spoken.trace.frame_seconds,
              static_cast<double>(spoken.samples.size()) / voice_->sample_rate(), 0.01);
}

TEST_F(Synthesis, OutOfRangeSpeedsAreClamped) {
  // Speeds below 50 act as 50, and speeds above 300 act as 300.
  EXPECT_EQ(speak("はい", 10).samples.size(), speak("はい", 50).samples.size());
  EXPECT_EQ(speak("はい", 1000).samples.size(), speak("はい", 300).samples.size());
}

TEST_F(Synthesis, ACommaPauseIsShorterThanAnIdeographicComma) {
  const Spoken comma = speak("はい,そうです");
  const Spoken ideographic = speak("はい、そうです");
  // The ASCII comma's pause is more than 2000 samples shorter.
  EXPECT_LT(comma.samples.size() + 2000, ideographic.samples.size());
}

TEST(VoiceFile, AMissingVoiceIsAnError) {
  auto voice = Voice::load("/nonexistent/voice.htsvoice");
  ASSERT_FALSE(voice.ok());
  EXPECT_NE(voice.error().message.find("/nonexistent/voice.htsvoice"), std::string::npos);
}

}  // namespace
}  // namespace mirupon::speech
