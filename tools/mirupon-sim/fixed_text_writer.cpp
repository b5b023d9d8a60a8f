/*
 * Measures and draws code page 932 text in fixed-size cells. The width is the character count
 * times the cell width, and drawing fills each cell white except a one-pixel border, clipped to
 * the texture.
 */
#include "tools/mirupon-sim/fixed_text_writer.h"

#include <algorithm>

#include "platform/cp932.h"

namespace mirupon::sim {

int FixedTextWriter::characters(std::string_view cp932_text) {
  int count = 0;
  for (std::size_t at = 0; at < cp932_text.size(); at += cp932::char_length(cp932_text, at)) ++count;
  return count;
}

int FixedTextWriter::TextWidth(std::string_view cp932_text) { return width_ * characters(cp932_text); }

void FixedTextWriter::DrawText(render::Texture& texture, std::string_view cp932_text) {
  const int count = characters(cp932_text);
  std::uint32_t* pixels = texture.mutable_pixels();
  for (int c = 0; c < count; ++c) {
    // With W=10, cell 1 fills x 11..18 and y 1..H-2. A right edge past the texture is cut at its
    // width.
    const int left = c * width_ + 1, right = std::min((c + 1) * width_ - 1, texture.width());
    for (int y = 1; y < std::min(height_ - 1, texture.height()); ++y) {
      for (int x = left; x < right; ++x) pixels[y * texture.width() + x] = 0xFFFFFFFFu;
    }
  }
}

}  // namespace mirupon::sim
