// Speech from an utterance: full-context labels through hts_engine with the
// nitech voice. Parameters are generated over windows of the utterance and
// vocoded by one vocoder in short pieces, so that playback starts while the
// rest is still being made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "speech/notation.h"

namespace mirupon::speech {

inline constexpr int kNormalSpeed = 100;
inline constexpr int kSlowestSpeed = 50;
inline constexpr int kFastestSpeed = 300;

// Gets the samples in order, a piece at a time; returns false to stop.
using SampleSink = std::function<bool(std::span<const std::int16_t> samples)>;

// What synthesis produced, frame by frame, for tests and measurements.
struct SynthesisTrace {
  double frame_seconds = 0;
  std::vector<double> f0;                   // Hz per frame, 0 where unvoiced
  std::vector<std::size_t> phoneme_frames;  // per label, in order
  std::vector<std::size_t> joins;           // first frame of each part generated on its own
};

class Voice {
 public:
  static Result<std::unique_ptr<Voice>> load(const std::string& path);
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  int sample_rate() const;

  // Speaks the utterance at speed 50 (slow) to 300 (fast), 100 normal; other
  // values are clamped. Returns false when the sink stopped it or the engine
  // failed.
  bool speak(const Utterance& utterance, int speed, const SampleSink& sink, SynthesisTrace* trace = nullptr);

 private:
  struct Engine;
  explicit Voice(std::unique_ptr<Engine> engine);
  std::unique_ptr<Engine> engine_;
};

}  // namespace mirupon::speech
