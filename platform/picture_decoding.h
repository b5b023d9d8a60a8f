// Picture files decoded into plain pixels: JPEG through libjpeg-turbo,
// Windows bitmaps by a reader of our own. Nothing here needs SDL or a
// screen, so the settings dialogs decode their previews with the same code
// the saver shows its pictures with.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/image.h"
#include "platform/result.h"

namespace mirupon::render {

// A picture whose header promises more pixels than this, or whose decoding
// would need more memory than the budget (a progressive JPEG's coefficients
// with the decoded picture; a bitmap as read and as converted), is refused
// before anything that large is allocated, as a picture that cannot be read.
inline constexpr std::uint64_t kMaxPicturePixels = 100'000'000;
inline constexpr std::uint64_t kPictureBudgetBytes = std::uint64_t{512} << 20;

// A name is JPEG only when it ends in exactly ".jpg", ".JPG", ".jpeg" or
// ".JPEG"; "photo.Jpeg" is read as a bitmap.
bool is_jpeg_name(std::string_view path);

// Decodes a JPEG file. With a minimum size, the decoder reduces the picture
// as far as it can while keeping it at least that large in both directions.
Result<Image> decode_jpeg(const std::string& path, int min_width = 0, int min_height = 0);

// The same, giving up with an error as soon as `cancel` is set (a loader
// that has gone); `cancel` may be null.
Result<Image> decode_jpeg_unless_cancelled(const std::string& path, int min_width, int min_height,
                                           const std::atomic<bool>* cancel);

// The size decode_jpeg(path, min_width, min_height) gives, read from the
// file's header alone; nothing when the header cannot be read or is refused.
std::optional<std::pair<int, int>> jpeg_decoded_size(const std::string& path, int min_width, int min_height);

// A JPEG file whose scan lines are decoded only when they are wanted, top
// to bottom, at the decoded size decode_jpeg(path, min_width, min_height)
// would give.
class JpegRows {
 public:
  ~JpegRows();
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;
  int width() const;
  int height() const;
  // The next `count` rows, width() pixels each.
  void next_rows(int count, std::uint32_t* out);

  struct Decoder;
  explicit JpegRows(std::unique_ptr<Decoder> decoder);

 private:
  std::unique_ptr<Decoder> decoder_;
};

// Opens a JPEG for JpegRows once it has been decoded through whole (the
// rows thrown away as they come), so that a picture that cannot be read is
// refused here, as decode_jpeg would refuse it.
Result<std::unique_ptr<JpegRows>> open_jpeg_rows(const std::string& path, int min_width, int min_height,
                                                 const std::atomic<bool>* cancel);

// Decodes a JPEG file straight to width x height: the pixels of
// scale_image(decode_jpeg(path, width, height), width, height), with only
// a few scan lines of the decoded picture held at a time. Gives up like
// decode_jpeg_unless_cancelled; `cancel` may be null.
Result<Image> decode_jpeg_to_size(const std::string& path, int width, int height, const std::atomic<bool>* cancel);

// Decodes a JPEG that decodes to exactly width x height (as
// decode_jpeg(path, width, height) would) into blue, green, red bytes, three
// a texel, rows without padding: the same pixels, a quarter smaller, for a
// device that keeps them so. Gives up like decode_jpeg_unless_cancelled.
Result<std::unique_ptr<std::uint8_t[]>> decode_jpeg_packed(const std::string& path, int width, int height,
                                                           const std::atomic<bool>* cancel);

// Decodes a JPEG held in memory; `name` goes into the error.
Result<Image> decode_jpeg_bytes(std::string_view bytes, const std::string& name);

// Reads a Windows bitmap file: 1, 2, 4 and 8 bits with a palette (RLE4 and
// RLE8 too), 16, 24 and 32 bits with the usual channel masks, OS/2 and
// Windows headers of every version, bottom-up or top-down rows.
Result<Image> load_bmp(const std::string& path);

}  // namespace mirupon::render
