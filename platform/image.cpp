#include "platform/image.h"

#include <algorithm>
#include <cstddef>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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

#if defined(__x86_64__)
const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

// Four words a step, their alpha bytes squeezed out; each store reaches four
// bytes past the twelve it makes, which the next step (or the last texels)
// writes again, so the steps stop short of the row's end.
__attribute__((target("ssse3"))) int pack_row_ssse3(const std::uint32_t* in, int count, std::uint8_t* out) {
  const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int i = 0;
  for (; i + 6 <= count; i += 4, out += 12) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, squeeze));
  }
  return i;
}

// Four texels a step, each three bytes shuffled into a word and its alpha
// set; the last loads reach a little past the four texels, so they stop
// short of the row's end.
__attribute__((target("ssse3"))) int unpack_row_ssse3(const std::uint8_t* in, int count, std::uint32_t* out) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int i = 0;
  for (; i + 6 <= count; i += 4, in += 12) {
    const __m128i texels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_shuffle_epi8(texels, spread), alpha));
  }
  return i;
}
#endif

}  // namespace

void pack_bgr_row(const std::uint32_t* in, int count, std::uint8_t* out) {
  int i = 0;
#if defined(__x86_64__)
  if (kHasSsse3) {
    i = pack_row_ssse3(in, count, out);
    out += static_cast<std::size_t>(i) * 3;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= count; i += 4, out += 12) {
      const std::uint32_t p0 = in[i], p1 = in[i + 1], p2 = in[i + 2], p3 = in[i + 3];
      const std::uint32_t words[3] = {(p0 & 0xFFFFFFu) | (p1 << 24), ((p1 >> 8) & 0xFFFFu) | (p2 << 16),
                                      ((p2 >> 16) & 0xFFu) | (p3 << 8)};
      std::memcpy(out, words, sizeof words);
    }
  }
  for (; i < count; ++i, out += 3) {
    out[0] = static_cast<std::uint8_t>(in[i]);
    out[1] = static_cast<std::uint8_t>(in[i] >> 8);
    out[2] = static_cast<std::uint8_t>(in[i] >> 16);
  }
}

void unpack_bgr_row(const std::uint8_t* in, int count, std::uint32_t* out) {
  int i = 0;
#if defined(__x86_64__)
  if (kHasSsse3) {
    i = unpack_row_ssse3(in, count, out);
    in += static_cast<std::size_t>(i) * 3;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 4 <= count; i += 4, in += 12) {
      std::uint32_t w[3];
      std::memcpy(w, in, sizeof w);
      out[i] = 0xFF000000u | (w[0] & 0xFFFFFFu);
      out[i + 1] = 0xFF000000u | (w[0] >> 24) | ((w[1] & 0xFFFFu) << 8);
      out[i + 2] = 0xFF000000u | (w[1] >> 16) | ((w[2] & 0xFFu) << 16);
      out[i + 3] = 0xFF000000u | (w[2] >> 8);
    }
  }
  for (; i < count; ++i, in += 3) {
    out[i] = 0xFF000000u | static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[1]) << 8 | in[0];
  }
}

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
