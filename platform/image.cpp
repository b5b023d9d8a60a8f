#include "platform/image.h"

#include <algorithm>
#include <cstddef>

namespace mirupon::render {
namespace {

// For each destination column or row: the two source indices and the weight
// of the second, in 1/256ths, sampling at pixel centres.
struct Tap {
  int first, second;
  std::uint32_t weight;
};

std::vector<Tap> taps(int source, int destination) {
  std::vector<Tap> result(static_cast<std::size_t>(destination));
  const double ratio = static_cast<double>(source) / destination;
  for (int i = 0; i < destination; ++i) {
    const double at = std::clamp((i + 0.5) * ratio - 0.5, 0.0, static_cast<double>(source - 1));
    const int first = static_cast<int>(at);
    result[static_cast<std::size_t>(i)] =
        Tap{first, std::min(first + 1, source - 1), static_cast<std::uint32_t>((at - first) * 256.0 + 0.5)};
  }
  return result;
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
  const std::uint32_t ag = ((((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
  return rb | (ag << 8);
}

}  // namespace

Image scale_image(const Image& source, int width, int height) {
  Image result;
  if (source.empty() || width <= 0 || height <= 0) return result;
  if (width == source.width && height == source.height) return source;
  result.width = width;
  result.height = height;
  result.pixels.resize(static_cast<std::size_t>(width) * height);
  const std::vector<Tap> columns = taps(source.width, width);
  const std::vector<Tap> rows = taps(source.height, height);
  for (int y = 0; y < height; ++y) {
    const Tap& row = rows[static_cast<std::size_t>(y)];
    const std::uint32_t* a = &source.pixels[static_cast<std::size_t>(row.first) * source.width];
    const std::uint32_t* b = &source.pixels[static_cast<std::size_t>(row.second) * source.width];
    std::uint32_t* out = &result.pixels[static_cast<std::size_t>(y) * width];
    for (int x = 0; x < width; ++x) {
      const Tap& column = columns[static_cast<std::size_t>(x)];
      const std::uint32_t top = mix(a[column.first], a[column.second], column.weight);
      const std::uint32_t bottom = mix(b[column.first], b[column.second], column.weight);
      out[x] = mix(top, bottom, row.weight);
    }
  }
  return result;
}

}  // namespace mirupon::render
