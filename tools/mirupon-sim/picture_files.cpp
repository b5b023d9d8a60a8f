/*
 * Writes a render::Image of packed 32-bit pixels to disk as JPEG through libjpeg or as BMP through
 * SDL, and builds a synthetic picture to feed them. Both writers walk the pixel vector row by row
 * with a stride of width pixels, and each returns an empty Status on success or an Error on
 * failure. synthetic_photo packs each pixel with 0xFF in the top byte, then red, green and blue
 * from high byte to low.
 */
#include "tools/mirupon-sim/picture_files.h"

#include <SDL.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace mirupon::sim {

Status write_jpeg(const std::string& path, const render::Image& image, int quality, bool progressive) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // Returns before any libjpeg state exists, so nothing needs destroying on this path.
  if (!file) return Error{"cannot write " + path};
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 4;
  // Each uint32_t pixel is read as four bytes in memory order; on a little-endian machine the
  // packed value lies as blue, green, red, top byte, which is what BGRX reads, ignoring the
  // fourth.
  info.in_color_space = JCS_EXT_BGRX;
  // jpeg_set_defaults picks the JPEG colour space from in_color_space, so it must come after that
  // field is set.
  jpeg_set_defaults(&info);
  // TRUE limits the quantization table entries to baseline range.
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The row points straight into the image's pixels; the const_cast only fits libjpeg's
    // non-const row type.
    JSAMPROW row[1] = {reinterpret_cast<JSAMPROW>(
        const_cast<std::uint32_t*>(&image.pixels[static_cast<std::size_t>(info.next_scanline) * image.width]))};
    jpeg_write_scanlines(&info, row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
  return {};
}

Status write_bmp(const std::string& path, const render::Image& image) {
  // The surface wraps the image's pixel buffer with a pitch of width * 4 bytes; ARGB8888 matches
  // the packed layout synthetic_photo uses.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(image.pixels.data()), image.width, image.height, 32,
                                         image.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return Error{SDL_GetError()};
  const int rc = SDL_SaveBMP(surface, path.c_str());
  // The surface is freed before rc is checked, so both outcomes release it.
  SDL_FreeSurface(surface);
  if (rc != 0) return Error{SDL_GetError()};
  return {};
}

render::Image synthetic_photo(int width, int height) {
  render::Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
      // wave stays within 0 to 1 whatever the sine's argument.
      const double wave = 0.5 + 0.5 * std::sin(fx * 23.0 + std::cos(fy * 17.0) * 3.0);
      // Grain like a photo's, so the file is as hard to decode as one.
      std::uint32_t hash = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
      hash = (hash ^ (hash >> 13)) * 0x5bd1e995u;
      // The top 8 bits of the hash scale to a grain of 0 to 40.
      const double grain = static_cast<double>(hash >> 24) / 255.0 * 40.0;
      // Each channel stays below 256, so the shifts below never spill into a neighbour: red
      // reaches at most 20 + 150 + 40 = 210, green 40 + 120 + 40 = 200, blue 60 + 140 + 40 = 240.
      const auto r = static_cast<std::uint32_t>(20 + 150 * fy * wave + grain);
      const auto g = static_cast<std::uint32_t>(40 + 120 * (1 - fy) * (0.6 + 0.4 * wave) + grain);
      const auto b = static_cast<std::uint32_t>(60 + 140 * fx * (1 - 0.3 * wave) + grain);
      image.pixels[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return image;
}

}  // namespace mirupon::sim
