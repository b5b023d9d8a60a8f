/*
 * Saves a render::Image as an 8-bit RGB PNG through libpng, dropping the top byte of each packed
 * pixel. The file is opened first, then libpng's write and info structs; a failed create and any
 * later libpng error both end in the same cleanup, which frees the structs and closes the file.
 */
#include "tools/mirupon-sim/png_file.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace mirupon::sim {

Status write_png(const std::string& path, const render::Image& image) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return Error{"cannot write " + path};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back to this setjmp with a nonzero value, so the block
  // below runs then as well.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return Error{"cannot encode " + path};
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One row buffer of 3 bytes per pixel is refilled for each row.
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t p = image.at(x, y);
      // For a pixel 0xFF336699 the row gets 0x33, 0x66, 0x99; the top byte is never written.
      row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  // The file is finished before the structs are destroyed and the file closed.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  return {};
}

}  // namespace mirupon::sim
