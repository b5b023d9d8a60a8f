// What the saver window's handlers need besides the clock and the random
// generator of the run: the speech instance. The real one sits on the speech
// library; the simulator and the tests bring their own.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/random.h"
#include "platform/clock.h"

namespace mirupon::saver {

using Clock = render::PacedClock;
using Random = engine::Random;

// One synthesizer instance; texts are code page 932.
class SpeechPort {
 public:
  virtual ~SpeechPort() = default;
  virtual int Play(std::string_view text, int speed) = 0;  // 0: speaking has started
  virtual int IsPlay() = 0;                                // 1 while speaking
  virtual void Stop() = 0;
};

// Time tests on the wrapping millisecond clock: has `duration` passed since
// `since`? Measured as the unsigned distance, so the wrap every 49.7 days
// never stalls a wait.
inline bool has_passed(std::uint32_t now, std::uint32_t since, std::uint64_t duration) {
  return static_cast<std::uint32_t>(now - since) >= duration;
}

}  // namespace mirupon::saver
