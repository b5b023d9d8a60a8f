// The millisecond clock: unsigned 32 bits, wrapping like the system's.
#pragma once

#include <cstdint>

namespace mirupon::render {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t now() = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint32_t now() override;
};

}  // namespace mirupon::render
