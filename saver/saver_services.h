// What the saver window's handlers need from around them: the clock, the
// one random generator of the run, and the speech instance. Real ones sit on
// SDL and the speech library; the simulator and the tests bring their own.
#pragma once

#include <cstdint>
#include <string_view>

namespace mirupon::saver {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t now() = 0;  // milliseconds, wrapping at 2^32
  virtual void sleep(std::uint32_t milliseconds) = 0;
};

class Random {
 public:
  virtual ~Random() = default;
  virtual int below(int n) = 0;  // uniform in 0 .. n - 1
};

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
