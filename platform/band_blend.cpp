#include "platform/band_blend.h"

#include <SDL.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirupon::render {
namespace {

// x / 255 rounded down, for 0 <= x <= 255 * 255.
constexpr std::uint32_t div255(std::uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

std::uint32_t* row(BandPixels band, int x, int y) {
  return band.pixels + static_cast<std::ptrdiff_t>(y) * band.pitch + x;
}

// Unmodulated, SDL's blitter on x86 (its MMX one) copies an opaque texel
// and blends the others by 256ths, the source and the destination each
// rounded down on their own.
std::uint32_t blend_white(std::uint32_t d, std::uint32_t c) {
  if (c == 0) return d;
  if (c == 255) return d | 0x00FFFFFFu;
  std::uint32_t out = d & 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const std::uint32_t v = (d >> shift) & 255u;
    out |= ((255 * c >> 8) + (v * (255 - c) >> 8)) << shift;
  }
  return out;
}

// Modulated, SDL scales the texel by the colour, then by its own alpha, and
// keeps 255 - alpha of the destination, every step by 255ths rounded down.
// A white texel scaled by the colour is the colour itself.
std::uint32_t blend_source(std::uint32_t d, std::uint32_t argb, std::uint32_t alpha) {
  std::uint32_t out = d & 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const std::uint32_t source = div255(((argb >> shift) & 255u) * alpha);
    out |= (source + div255((255 - alpha) * ((d >> shift) & 255u))) << shift;
  }
  return out;
}

// Whether SDL takes its blitter for unmodulated per-pixel alpha.
bool unmodulated_copy(std::uint32_t argb, TexelCopy copy) {
  return argb == 0xFFFFFFFFu && copy == TexelCopy::kOneToOne;
}

std::uint32_t blend_texel(std::uint32_t d, std::uint32_t c, std::uint32_t argb, bool unmodulated) {
  if (unmodulated) return blend_white(d, c);
  return blend_source(d, argb, div255(c * (argb >> 24)));
}

#if defined(__SSE2__)

// x / 255 rounded down on every 16-bit lane: x * 0x8081 >> 23 is exact for
// every 16-bit x.
inline __m128i div255_lanes(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Four coverage bytes, each spread over its pixel's four channels: pixels
// 0-1 in `low`, 2-3 in `high`, 16 bits a channel.
inline void spread_coverage(std::uint32_t four, __m128i& low, __m128i& high) {
  __m128i c = _mm_cvtsi32_si128(static_cast<int>(four));
  c = _mm_unpacklo_epi8(c, c);
  c = _mm_unpacklo_epi16(c, c);
  low = _mm_unpacklo_epi8(c, _mm_setzero_si128());
  high = _mm_unpackhi_epi8(c, _mm_setzero_si128());
}

inline __m128i white_lanes(__m128i d, __m128i c) {
  const __m128i max = _mm_set1_epi16(255);
  const __m128i source = _mm_srli_epi16(_mm_mullo_epi16(max, c), 8);
  const __m128i kept = _mm_srli_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(max, c)), 8);
  // An opaque texel is copied (every channel 255), a clear one leaves the
  // destination as it is.
  const __m128i blended = _mm_or_si128(_mm_add_epi16(source, kept), _mm_and_si128(_mm_cmpeq_epi16(c, max), max));
  const __m128i clear = _mm_cmpeq_epi16(c, _mm_setzero_si128());
  return _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, blended));
}

// `colour`: the request's channels in each pixel's lanes; `alpha` its alpha.
inline __m128i source_lanes(__m128i d, __m128i c, __m128i colour, __m128i alpha) {
  const __m128i a = div255_lanes(_mm_mullo_epi16(c, alpha));
  const __m128i source = div255_lanes(_mm_mullo_epi16(colour, a));
  const __m128i kept = div255_lanes(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), a), d));
  return _mm_add_epi16(source, kept);
}

template <bool kWhite>
inline void blend_four(std::uint32_t* out, std::uint32_t four, __m128i colour, __m128i alpha) {
  const __m128i zero = _mm_setzero_si128();
  __m128i c_low, c_high;
  spread_coverage(four, c_low, c_high);
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
  const __m128i d_low = _mm_unpacklo_epi8(d, zero), d_high = _mm_unpackhi_epi8(d, zero);
  __m128i low, high;
  if constexpr (kWhite) {
    low = white_lanes(d_low, c_low);
    high = white_lanes(d_high, c_high);
  } else {
    low = source_lanes(d_low, c_low, colour, alpha);
    high = source_lanes(d_high, c_high, colour, alpha);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}

// Letters are mostly clear texels and, inside the strokes, opaque ones:
// sixteen of either at once are skipped or, when the colour is opaque,
// written as the one colour they all come to.
template <bool kWhite>
void coverage_row(std::uint32_t* out, const std::uint8_t* coverage, int width, std::uint32_t argb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(argb & 0x00FFFFFFu)), zero);
  const __m128i alpha = _mm_set1_epi16(static_cast<short>(argb >> 24));
  const bool opaque = kWhite || (argb >> 24) == 255;
  const __m128i full = _mm_set1_epi32(static_cast<int>(kWhite ? 0xFFFFFFFFu : argb));
  int i = 0;
  for (; i + 16 <= width; i += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage + i));
    const int clear = _mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, zero));
    if (clear == 0xFFFF) continue;
    if (opaque && _mm_movemask_epi8(_mm_cmpeq_epi8(sixteen, _mm_set1_epi8(-1))) == 0xFFFF) {
      for (int k = 0; k < 16; k += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + k), full);
      continue;
    }
    for (int k = 0; k < 16; k += 4) {
      if (((clear >> k) & 0xF) == 0xF) continue;
      std::uint32_t four;
      std::memcpy(&four, coverage + i + k, 4);
      blend_four<kWhite>(out + i + k, four, colour, alpha);
    }
  }
  for (; i + 4 <= width; i += 4) {
    std::uint32_t four;
    std::memcpy(&four, coverage + i, 4);
    if (four != 0) blend_four<kWhite>(out + i, four, colour, alpha);
  }
  for (; i < width; ++i) {
    if (coverage[i] != 0) out[i] = blend_texel(out[i], coverage[i], argb, kWhite);
  }
}

#endif

}  // namespace

namespace plain {

void blend_coverage(BandPixels band, int x, int y, int width, int height, const std::uint8_t* coverage,
                    int coverage_pitch, std::uint32_t argb, TexelCopy copy) {
  const bool unmodulated = unmodulated_copy(argb, copy);
  for (int j = 0; j < height; ++j) {
    std::uint32_t* out = row(band, x, y + j);
    const std::uint8_t* in = coverage + static_cast<std::ptrdiff_t>(j) * coverage_pitch;
    for (int i = 0; i < width; ++i) {
      if (in[i] != 0) out[i] = blend_texel(out[i], in[i], argb, unmodulated);
    }
  }
}

void blend_fill(BandPixels band, int x, int y, int width, int height, std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24;
  for (int j = 0; j < height; ++j) {
    std::uint32_t* out = row(band, x, y + j);
    for (int i = 0; i < width; ++i) out[i] = blend_source(out[i], argb, alpha);
  }
}

}  // namespace plain

#if defined(__SSE2__)

void blend_coverage(BandPixels band, int x, int y, int width, int height, const std::uint8_t* coverage,
                    int coverage_pitch, std::uint32_t argb, TexelCopy copy) {
  const bool unmodulated = unmodulated_copy(argb, copy);
  for (int j = 0; j < height; ++j) {
    std::uint32_t* out = row(band, x, y + j);
    const std::uint8_t* in = coverage + static_cast<std::ptrdiff_t>(j) * coverage_pitch;
    if (unmodulated) {
      coverage_row<true>(out, in, width, argb);
    } else {
      coverage_row<false>(out, in, width, argb);
    }
  }
}

void blend_fill(BandPixels band, int x, int y, int width, int height, std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24;
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(argb & 0x00FFFFFFu)), zero);
  const __m128i source = div255_lanes(_mm_mullo_epi16(colour, _mm_set1_epi16(static_cast<short>(alpha))));
  const __m128i keep = _mm_set1_epi16(static_cast<short>(255 - alpha));
  for (int j = 0; j < height; ++j) {
    std::uint32_t* out = row(band, x, y + j);
    int i = 0;
    for (; i + 4 <= width; i += 4) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
      const __m128i low = _mm_add_epi16(source, div255_lanes(_mm_mullo_epi16(keep, _mm_unpacklo_epi8(d, zero))));
      const __m128i high = _mm_add_epi16(source, div255_lanes(_mm_mullo_epi16(keep, _mm_unpackhi_epi8(d, zero))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    for (; i < width; ++i) out[i] = blend_source(out[i], argb, alpha);
  }
}

#else

void blend_coverage(BandPixels band, int x, int y, int width, int height, const std::uint8_t* coverage,
                    int coverage_pitch, std::uint32_t argb, TexelCopy copy) {
  plain::blend_coverage(band, x, y, width, height, coverage, coverage_pitch, argb, copy);
}

void blend_fill(BandPixels band, int x, int y, int width, int height, std::uint32_t argb) {
  plain::blend_fill(band, x, y, width, height, argb);
}

#endif

bool sdl_blends_alike() {
  SDL_version version;
  SDL_GetVersion(&version);
  return version.major == 2 && version.minor == 26;
}

bool sdl_copies_unmodulated_alike() {
#if defined(__MMX__)
  return true;
#else
  return false;
#endif
}

void fill_pixels(BandPixels band, int x, int y, int width, int height, std::uint32_t pixel) {
  for (int j = 0; j < height; ++j) {
    std::uint32_t* out = row(band, x, y + j);
    for (int i = 0; i < width; ++i) out[i] = pixel;
  }
}

}  // namespace mirupon::render
