// The millisecond clock: unsigned 32 bits, wrapping like the system's.
#pragma once

#include <cstdint>

namespace mirupon::render {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t now() = 0;
};

// A clock that can also wait: the saver's frame loop rests until its next
// tick rather than polling.
class PacedClock : public Clock {
 public:
  virtual void sleep(std::uint32_t milliseconds) = 0;
};

class SystemClock final : public PacedClock {
 public:
  std::uint32_t now() override;
  void sleep(std::uint32_t milliseconds) override;
};

}  // namespace mirupon::render
