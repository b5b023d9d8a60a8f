/*
 * Writes a Canvas as a JPEG file. write_jpeg turns the canvas into 8-bit RGB rows, opens a sibling
 * file named with ".partial" appended, and hands it to compress, which feeds libjpeg one scanline
 * at a time. libjpeg errors go to on_error, which formats the message into the shared ErrorManager
 * and long-jumps back into compress, so compress returns false instead of the process ending.
 * After the file is closed, a failed write removes the partial file and a good one is renamed over
 * the target path.
 */
#include "jpeg_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include <jpeglib.h>

namespace mirupon::pictures {

namespace {

// libjpeg reports errors by calling error_exit, which must not return; the
// usual way out is a long jump back to the caller.
struct ErrorManager {
  // base must stay the first member, because on_error casts the jpeg_error_mgr pointer libjpeg
  // holds back to the whole ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf escape;
  char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  // Lands in the setjmp branch of compress, which destroys the compress object and returns false;
  // message keeps the text that write_jpeg reports.
  std::longjmp(errors->escape, 1);
}

// Kept free of objects with destructors, which a long jump would skip.
bool compress(std::FILE* file, const std::uint8_t* rgb, int width, int height, int quality, ErrorManager* errors) {
  jpeg_compress_struct info;
  // The error handler is installed before jpeg_create_compress, since creation can itself report
  // errors.
  info.err = jpeg_std_error(&errors->base);
  errors->base.error_exit = on_error;
  if (setjmp(errors->escape)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // TRUE forces baseline-compatible quantisation tables.
  jpeg_set_quality(&info, quality, TRUE);
  info.optimize_coding = TRUE;
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    // to_rgb8 lays rows out top first at width * 3 bytes each; the const_cast is needed only
    // because JSAMPROW is not a pointer to const.
    JSAMPROW row = const_cast<JSAMPROW>(rgb + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Status write_jpeg(const std::filesystem::path& path, const Canvas& canvas, int quality) {
  const std::vector<std::uint8_t> rgb = canvas.to_rgb8();
  std::filesystem::path partial = path;
  partial += ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) {
    return Error{"cannot write " + partial.string() + ": " + std::generic_category().message(errno)};
  }
  // Value-initialised so message holds no stray bytes when the failure was the close rather than
  // libjpeg.
  ErrorManager errors{};
  const bool compressed = compress(file, rgb.data(), canvas.width(), canvas.height(), quality, &errors);
  // The file is closed even after a failed compress, and a failed close counts as a failed write.
  const bool closed = std::fclose(file) == 0;
  if (!compressed || !closed) {
    std::error_code ignored;
    // Errors from the removal are ignored so that the original write error is the one reported.
    std::filesystem::remove(partial, ignored);
    return Error{"cannot write " + path.string() + ": " +
                 (compressed ? std::string("error on close") : errors.message)};
  }
  std::error_code error;
  // The finished picture takes the final name in one step; if the rename fails, the partial file
  // is removed as well.
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    return Error{"cannot move " + partial.string() + " to " + path.string() + ": " + error.message()};
  }
  return {};
}

}  // namespace mirupon::pictures
