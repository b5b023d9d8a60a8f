/*
 * Seeded 2D gradient noise. hash mixes a lattice point and a seed into 32 bits, gradient picks one
 * of eight directions from the low three bits and dots it with the offset, and noise blends the
 * four corners of a cell with a quintic fade. fractal_noise adds octaves of noise, each at twice
 * the frequency and half the amplitude of the one before, with its own derived seed.
 */
#include "noise.h"

#include <cmath>

namespace mirupon::pictures {

namespace {

std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  std::uint32_t h = seed ^ 0x27d4eb2dU;
  h ^= static_cast<std::uint32_t>(x) * 0x85ebca6bU;
  // Rotates left by 13 bits.
  h = (h << 13) | (h >> 19);
  h ^= static_cast<std::uint32_t>(y) * 0xc2b2ae35U;
  h *= 0x9e3779b1U;
  h ^= h >> 16;
  h *= 0x7feb352dU;
  h ^= h >> 15;
  return h;
}

// One of eight directions, dotted with the offset from the lattice point.
float gradient(std::int32_t ix, std::int32_t iy, std::uint32_t seed, float dx, float dy) {
  switch (hash(ix, iy, seed) & 7U) {
    case 0: return dx + dy;
    case 1: return dx - dy;
    case 2: return -dx + dy;
    case 3: return -dx - dy;
    // The axis directions are scaled by √2 to match the length of the diagonal ones such as (1,
    // 1).
    case 4: return dx * 1.41421356f;
    case 5: return -dx * 1.41421356f;
    case 6: return dy * 1.41421356f;
    default: return -dy * 1.41421356f;
  }
}

// 6t⁵ − 15t⁴ + 10t³ runs from 0 to 1 with flat first and second derivatives at both ends, so cells
// join smoothly; fade(0.5) = 0.5.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

}  // namespace

float noise(float x, float y, std::uint32_t seed) {
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  // Flooring before the cast sends negative inputs to the lower cell: x = -0.3 gives ix = -1 and
  // dx = 0.7.
  const auto ix = static_cast<std::int32_t>(fx);
  const auto iy = static_cast<std::int32_t>(fy);
  const float dx = x - fx;
  const float dy = y - fy;
  const float n00 = gradient(ix, iy, seed, dx, dy);
  const float n10 = gradient(ix + 1, iy, seed, dx - 1.0f, dy);
  const float n01 = gradient(ix, iy + 1, seed, dx, dy - 1.0f);
  const float n11 = gradient(ix + 1, iy + 1, seed, dx - 1.0f, dy - 1.0f);
  const float u = fade(dx);
  const float v = fade(dy);
  const float top = n00 + (n10 - n00) * u;
  const float bottom = n01 + (n11 - n01) * u;
  return (top + (bottom - top) * v) * 0.7071f;
}

float fractal_noise(float x, float y, int octaves, std::uint32_t seed) {
  float sum = 0.0f;
  float amplitude = 1.0f;
  float total = 0.0f;
  for (int i = 0; i < octaves; ++i) {
    sum += noise(x, y, seed + static_cast<std::uint32_t>(i) * 1013U) * amplitude;
    total += amplitude;
    amplitude *= 0.5f;
    // The offsets keep the lattices of later octaves from lining up with the first at the origin.
    x = x * 2.0f + 17.3f;
    y = y * 2.0f + 5.1f;
  }
  // Divides by the summed amplitudes to normalise, then scales by 1.6: three octaves give total =
  // 1.75.
  return sum / total * 1.6f;
}

}  // namespace mirupon::pictures
