// A picture in memory: 32-bit ARGB pixels, alpha in the top byte, rows top
// to bottom without padding.
#pragma once

#include <cstddef>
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

// Opaque ARGB words to blue, green, red bytes, three a texel (the alpha,
// 255, is dropped), and back; `count` texels.
void pack_bgr_row(const std::uint32_t* in, int count, std::uint8_t* out);
void unpack_bgr_row(const std::uint8_t* in, int count, std::uint32_t* out);

// scale_image for a picture that arrives a row at a time, top to bottom (a
// decoder's scan lines), and whose result may leave a few rows at a time,
// with exactly scale_image's pixels: each source row is resampled across
// once, and each output row is mixed from the two source rows it lies
// between. Two resampled rows are all it keeps, so neither the picture at
// its source size nor the result need ever be held whole.
class RowScaler {
 public:
  RowScaler(int source_width, int source_height, int width, int height);
  // Whether the next output row waits for another source row.
  bool needs_row() const {
    return next_row_ < height_ && rows_[static_cast<std::size_t>(next_row_)].second >= next_source_;
  }
  // The next source row, source_width pixels.
  void add_row(const std::uint32_t* row);
  // Writes the next output row (width pixels); only once !needs_row().
  void next_row(std::uint32_t* out);
  int rows_done() const { return next_row_; }
  int height() const { return height_; }

  struct Tap {
    int first, second;
    std::uint32_t weight;  // of the second, in 1/256ths
  };

 private:
  int width_ = 0, height_ = 0;
  std::vector<Tap> columns_, rows_;
  int next_source_ = 0, next_row_ = 0;
  std::vector<std::uint32_t> across_[2];  // resampled source rows, by parity
};

}  // namespace mirupon::render
