// Parameters generated a few stream dimensions at a time are hts_engine's
// own, whole-stream ones, to the bit: with and without the variance
// correction, voiced and unvoiced frames, and at other speeds.
#include "speech/parameter_generation.h"

#include <HTS_engine.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cp932.h"
#include "speech/labels.h"
#include "speech/voice_file.h"

namespace mirupon::speech {
namespace {

// The constructor cannot use ASSERT, so loaded_ keeps the load result and the test asserts it.
class ParameterGeneration : public ::testing::Test {
 protected:
  ParameterGeneration() {
    HTS_Engine_initialize(&engine_);
    path_ = find_voice_file();
    // path_ is a member so that the char* handed to HTS_Engine_load points into a string that
    // outlives the call.
    char* voices[] = {path_.data()};
    loaded_ = HTS_Engine_load(&engine_, voices, 1);
  }
  ~ParameterGeneration() override { HTS_Engine_clear(&engine_); }

  // The state sequence of the notation, ready for generation.
  void states_of(const std::string& utf8) {
    auto bytes = cp932::from_utf8(utf8);
    ASSERT_TRUE(bytes.ok()) << utf8;
    const ParseResult parsed = parse_notation(*bytes);
    ASSERT_FALSE(parsed.error.has_value()) << utf8;
    labels_ = build_labels(parsed.utterance);
    lines_.clear();
    // lines_ points into the text of labels_. Both are rebuilt together on each call, and labels_
    // must not change while the engine reads lines_.
    for (Label& label : labels_) lines_.push_back(label.text.data());
    ASSERT_TRUE(HTS_Engine_generate_state_sequence_from_strings(&engine_, lines_.data(), lines_.size()));
  }

  HTS_Engine engine_;
  std::string path_;
  bool loaded_ = false;
  std::vector<Label> labels_;
  std::vector<char*> lines_;
};

TEST_F(ParameterGeneration, EqualsWholeStreamGenerationToTheBit) {
  ASSERT_TRUE(loaded_);
  struct Case {
    const char* notation;
    double speed;      // hts_engine's own speed factor
    double gv_weight;  // of every stream; 0 leaves the variance correction out
  };
  for (const Case& c :
       {Case{"これわ、みるぽ'んで'す。かんたんな/おんせーき'ごうを/か'くだけで、こと'ばを/しゃべ'ります。", 1.0, 1.0},
        Case{"そ'うですか？", 1.0, 1.0}, Case{"_きょ'うわ/い'い/て'んきですね。", 1.6, 1.0},
        Case{"ふ_しぎな/もの'を/み'た。", 0.7, 0.0}, Case{"あ", 1.0, 1.0}}) {
    // Speed and variance weight are set before the state sequence and both generations, so ours
    // and theirs see the same settings.
    HTS_Engine_set_speed(&engine_, c.speed);
    for (std::size_t i = 0; i < HTS_Engine_get_nstream(&engine_); ++i)
      HTS_Engine_set_gv_weight(&engine_, i, c.gv_weight);
    states_of(c.notation);
    std::vector<StreamParameters> ours;
    ASSERT_TRUE(generate_parameters(engine_, ours)) << c.notation;
    // Checked before HTS_Engine_generate_parameter_sequence fills pss, so any pss content at this
    // point would come from generate_parameters.
    EXPECT_EQ(engine_.pss.nstream, 0u) << "the engine's own streams stay empty";
    ASSERT_TRUE(HTS_Engine_generate_parameter_sequence(&engine_)) << c.notation;
    const HTS_PStreamSet& theirs = engine_.pss;
    ASSERT_EQ(ours.size(), theirs.nstream);
    for (std::size_t i = 0; i < theirs.nstream; ++i) {
      const HTS_PStream& stream = theirs.pstream[i];
      ASSERT_EQ(ours[i].vector_length, stream.vector_length) << c.notation << ", stream " << i;
      ASSERT_EQ(ours[i].frames(), stream.length) << c.notation << ", stream " << i;
      // Only streams with voiced/unvoiced switching carry msd_flag. It holds one flag per frame of
      // the whole utterance, so its length is total_frame, not stream.length.
      if (stream.msd_flag) {
        ASSERT_EQ(ours[i].voiced.size(), theirs.total_frame);
        EXPECT_EQ(std::memcmp(ours[i].voiced.data(), stream.msd_flag, theirs.total_frame * sizeof(HTS_Boolean)), 0);
      } else {
        EXPECT_TRUE(ours[i].voiced.empty());
      }
      for (std::size_t t = 0; t < stream.length; ++t) {
        // memcmp demands equal bits, not merely close doubles.
        ASSERT_EQ(std::memcmp(ours[i].frame(t), stream.par[t], stream.vector_length * sizeof(double)), 0)
            << c.notation << ", stream " << i << ", frame " << t;
      }
    }
    // Refresh drops this sentence's states and parameters but keeps the loaded voice for the next
    // case.
    HTS_Engine_refresh(&engine_);
  }
}

}  // namespace
}  // namespace mirupon::speech
