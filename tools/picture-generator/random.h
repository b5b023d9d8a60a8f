// Pseudo-random numbers that come out the same on every build: the standard
// library's distributions may differ between implementations, so the mapping
// from bits to numbers is our own.
#pragma once

#include <cstdint>

namespace mirupon::pictures {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  // splitmix64
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // In [0, 1).
  float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
  float uniform(float low, float high) { return low + (high - low) * unit(); }
  bool chance(float probability) { return unit() < probability; }
  // Roughly bell-shaped in [-1, 1]: the mean of three uniform numbers.
  float bell() { return (uniform(-1, 1) + uniform(-1, 1) + uniform(-1, 1)) / 3.0f; }

 private:
  std::uint64_t state_;
};

}  // namespace mirupon::pictures
