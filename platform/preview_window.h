// The saver's preview: a child window inside a window of another program
// (given by its X11 id), filling it and showing a still picture stretched to
// its size. It handles no input and ends when the given window goes away.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/result.h"

namespace mirupon::platform {

struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom
};

// Shows the picture in a child of `parent` until `parent` is destroyed or
// the display connection goes; an error when there is no display or no such
// window.
Status run_preview_window(unsigned long parent, const PixelImage& picture);

// Stretches an image to a size, nearest pixel, aspect not kept.
PixelImage stretch(const PixelImage& image, int width, int height);

}  // namespace mirupon::platform
