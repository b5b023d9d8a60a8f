// The program's one pseudo-random generator.
#pragma once

#include <cstdint>
#include <random>

namespace mirupon::engine {

class Random {
 public:
  virtual ~Random() = default;
  // A number drawn uniformly from 0 to n - 1; 0 when n is below 1, so that a
  // screen too small for a range never stalls the display.
  virtual int below(int n) = 0;
  // What the next below(n) will give, without drawing it; -1 where the
  // generator cannot tell.
  virtual int peek_below(int /*n*/) const { return -1; }
};

class SeededRandom final : public Random {
 public:
  explicit SeededRandom(std::uint32_t seed) : generator_(seed) {}
  int below(int n) override {
    if (n < 1) return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(generator_);
  }
  int peek_below(int n) const override {
    if (n < 1) return 0;
    std::mt19937 copy = generator_;
    return std::uniform_int_distribution<int>(0, n - 1)(copy);
  }

 private:
  std::mt19937 generator_;
};

}  // namespace mirupon::engine
