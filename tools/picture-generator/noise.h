// Smooth gradient noise for clouds, bark, mist and ripples.
#pragma once

#include <cstdint>

namespace mirupon::pictures {

// Gradient noise in about [-1, 1], varying over a distance of 1.
float noise(float x, float y, std::uint32_t seed);

// Several octaves of noise, each twice as fine and half as strong; the sum is
// scaled back to about [-1, 1].
float fractal_noise(float x, float y, int octaves, std::uint32_t seed);

}  // namespace mirupon::pictures
