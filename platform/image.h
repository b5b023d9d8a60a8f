// A picture in memory: 32-bit ARGB pixels, alpha in the top byte, rows top
// to bottom without padding.
#pragma once

#include <cstdint>
#include <vector>

namespace mirupon::render {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  bool empty() const { return width <= 0 || height <= 0; }
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Resamples the image to width x height (bilinear, each axis on its own).
// Used once per picture so that frames can show it without scaling.
Image scale_image(const Image& source, int width, int height);

}  // namespace mirupon::render
