// A picture in memory: 32-bit ARGB pixels, alpha in the top byte, rows top
// to bottom without padding.
#pragma once

#include <cstdint>
#include <utility>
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

// scale_image for a picture that arrives a row at a time, top to bottom (a
// decoder's scan lines), with exactly its result: each source row is
// resampled across once, and each output row is mixed from the two source
// rows it lies between as soon as both are in. Two resampled rows are all
// it keeps besides the result, so the picture is never held whole at its
// source size.
class RowScaler {
 public:
  RowScaler(int source_width, int source_height, int width, int height);
  // The next source row, source_width pixels.
  void add_row(const std::uint32_t* row);
  // The result; complete once every source row is in.
  Image take() { return std::move(result_); }

  struct Tap {
    int first, second;
    std::uint32_t weight;  // of the second, in 1/256ths
  };

 private:
  std::vector<Tap> columns_, rows_;
  int next_source_ = 0, next_row_ = 0;
  std::vector<std::uint32_t> across_[2];  // resampled source rows, by parity
  Image result_;
};

}  // namespace mirupon::render
