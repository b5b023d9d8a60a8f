#include "platform/image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mirupon::render {
namespace {

using Tap = RowScaler::Tap;

// For each destination column or row: the two source indices and the weight
// of the second, in 1/256ths, sampling at pixel centres.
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

RowScaler::RowScaler(int source_width, int source_height, int width, int height) {
  if (source_width <= 0 || source_height <= 0 || width <= 0 || height <= 0) return;
  result_.width = width;
  result_.height = height;
  result_.pixels.resize(static_cast<std::size_t>(width) * height);
  if (source_width == width && source_height == height) return;  // rows are copied as they come
  columns_ = taps(source_width, width);
  rows_ = taps(source_height, height);
  across_[0].resize(static_cast<std::size_t>(width));
  across_[1].resize(static_cast<std::size_t>(width));
}

void RowScaler::add_row(const std::uint32_t* row) {
  const int source = next_source_++;
  const int width = result_.width;
  if (result_.empty() || next_row_ >= result_.height) return;
  if (rows_.empty()) {
    std::memcpy(&result_.pixels[static_cast<std::size_t>(source) * width], row,
                static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    ++next_row_;
    return;
  }
  // Rows above the next output row's first source row are never used.
  if (source < rows_[static_cast<std::size_t>(next_row_)].first) return;
  std::uint32_t* across = across_[source & 1].data();
  for (int x = 0; x < width; ++x) {
    const Tap& column = columns_[static_cast<std::size_t>(x)];
    across[x] = mix(row[column.first], row[column.second], column.weight);
  }
  // Every output row whose lower source row is this one: its upper one is
  // this row or the one before, both resampled by now.
  while (next_row_ < result_.height && rows_[static_cast<std::size_t>(next_row_)].second <= source) {
    const Tap& tap = rows_[static_cast<std::size_t>(next_row_)];
    const std::uint32_t* top = across_[tap.first & 1].data();
    const std::uint32_t* bottom = across_[tap.second & 1].data();
    std::uint32_t* out = &result_.pixels[static_cast<std::size_t>(next_row_) * width];
    for (int x = 0; x < width; ++x) out[x] = mix(top[x], bottom[x], tap.weight);
    ++next_row_;
  }
}

Image scale_image(const Image& source, int width, int height) {
  if (source.empty() || width <= 0 || height <= 0) return Image{};
  if (width == source.width && height == source.height) return source;
  RowScaler scaler(source.width, source.height, width, height);
  for (int y = 0; y < source.height; ++y) scaler.add_row(&source.pixels[static_cast<std::size_t>(y) * source.width]);
  return scaler.take();
}

}  // namespace mirupon::render
