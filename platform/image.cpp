#include "platform/image.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// mix() over a whole row with one weight. Channel by channel mix() is
// (a x keep + b x weight) >> 8, which never exceeds 16 bits, so eight
// channels at a time in 16-bit lanes give the same bytes.
void mix_rows(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t weight, std::uint32_t* out, int width) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i keep16 = _mm_set1_epi16(static_cast<short>(256 - weight));
  const __m128i weight16 = _mm_set1_epi16(static_cast<short>(weight));
  for (; x + 4 <= width; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), keep16),
                                                     _mm_mullo_epi16(_mm_unpacklo_epi8(q, zero), weight16)),
                                       8);
    const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), keep16),
                                                      _mm_mullo_epi16(_mm_unpackhi_epi8(q, zero), weight16)),
                                        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
#endif
  for (; x < width; ++x) out[x] = mix(a[x], b[x], weight);
}

}  // namespace

RowScaler::RowScaler(int source_width, int source_height, int width, int height) {
  if (source_width <= 0 || source_height <= 0 || width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  columns_ = taps(source_width, width);
  rows_ = taps(source_height, height);
  across_[0].resize(static_cast<std::size_t>(width));
  across_[1].resize(static_cast<std::size_t>(width));
}

void RowScaler::add_row(const std::uint32_t* row) {
  const int source = next_source_++;
  // Rows above the next output row's upper source row are never used.
  if (next_row_ >= height_ || source < rows_[static_cast<std::size_t>(next_row_)].first) return;
  std::uint32_t* across = across_[source & 1].data();
  for (int x = 0; x < width_; ++x) {
    const Tap& column = columns_[static_cast<std::size_t>(x)];
    across[x] = mix(row[column.first], row[column.second], column.weight);
  }
}

void RowScaler::next_row(std::uint32_t* out) {
  // The row's lower source row is the last one in, and its upper one that
  // or the one before: both resampled by now.
  const Tap& tap = rows_[static_cast<std::size_t>(next_row_++)];
  const std::uint32_t* top = across_[tap.first & 1].data();
  const std::uint32_t* bottom = across_[tap.second & 1].data();
  mix_rows(top, bottom, tap.weight, out, width_);
}

Image scale_image(const Image& source, int width, int height) {
  if (source.empty() || width <= 0 || height <= 0) return Image{};
  if (width == source.width && height == source.height) return source;
  Image result{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  RowScaler scaler(source.width, source.height, width, height);
  std::size_t next_source = 0;
  for (int y = 0; y < height; ++y) {
    while (scaler.needs_row()) scaler.add_row(&source.pixels[next_source++ * static_cast<std::size_t>(source.width)]);
    scaler.next_row(&result.pixels[static_cast<std::size_t>(y) * width]);
  }
  return result;
}

}  // namespace mirupon::render
