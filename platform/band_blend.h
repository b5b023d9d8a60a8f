// Blending straight into a 32-bit XRGB band, byte for byte as SDL 2's
// software renderer blends the same requests into an RGB888 surface:
// letters kept as coverage (white texels, one alpha byte each) times a
// colour, and a constant colour over a rectangle. The band's fourth byte is
// never shown and is left as it comes out.
#pragma once

#include <cstdint>

namespace mirupon::render {

// Whether the SDL in use blends as these rules do: they are SDL 2.26's,
// and other versions may round otherwise, so that they keep SDL's own path.
bool sdl_blends_alike();
// Whether SDL's blitter for unmodulated texels copied one to one is the
// one these rules follow (its MMX one, on x86); elsewhere SDL draws them.
bool sdl_copies_unmodulated_alike();

// Pixels of a band: `pitch` words from one row to the next.
struct BandPixels {
  std::uint32_t* pixels = nullptr;
  int pitch = 0;
};

// How SDL takes a texture's texels: copied one to one, or scaled, where
// even an unmodulated texture is blended by its general rule.
enum class TexelCopy { kOneToOne, kScaled };

// Blends `width` x `height` white texels of alpha `coverage` (`coverage_pitch`
// bytes a row) times `argb` onto the band at `x`, `y`: what SDL writes for an
// ARGB8888 texture of white texels with that colour and alpha modulation and
// source-alpha blending.
void blend_coverage(BandPixels band, int x, int y, int width, int height, const std::uint8_t* coverage,
                    int coverage_pitch, std::uint32_t argb, TexelCopy copy = TexelCopy::kOneToOne);
// Blends `argb` over the rectangle: SDL's blended fill of an RGB888 surface.
void blend_fill(BandPixels band, int x, int y, int width, int height, std::uint32_t argb);
// Writes `pixel` over the rectangle.
void fill_pixels(BandPixels band, int x, int y, int width, int height, std::uint32_t pixel);

namespace plain {
// The same rules without vector instructions (what other targets use, and
// what the vector loops are checked against).
void blend_coverage(BandPixels band, int x, int y, int width, int height, const std::uint8_t* coverage,
                    int coverage_pitch, std::uint32_t argb, TexelCopy copy = TexelCopy::kOneToOne);
void blend_fill(BandPixels band, int x, int y, int width, int height, std::uint32_t argb);
}  // namespace plain

}  // namespace mirupon::render
