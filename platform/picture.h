// Picture files: JPEG through libjpeg-turbo, everything else as a Windows
// bitmap through SDL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/image.h"
#include "platform/result.h"
#include "platform/texture.h"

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

// Decodes a JPEG held in memory; `name` goes into the error.
Result<Image> decode_jpeg_bytes(std::string_view bytes, const std::string& name);

// Reads a Windows bitmap file.
Result<Image> load_bmp(const std::string& path);

// Loads pictures into the background texture. A load may finish later than
// it began; until then the texture keeps the picture it had.
class PictureLoader {
 public:
  virtual ~PictureLoader() = default;
  virtual void begin(const std::string& path) = 0;
  // A hint that `path` is very likely the first picture to begin: a loader
  // may start on it now. Whatever begin() is then asked for is what is shown.
  virtual void prefetch(const std::string& /*path*/) {}
  // Puts a finished picture into the texture. A JPEG that could not be read
  // comes back as the error; anything else that could not be read as a
  // bitmap ends the program through the debug log.
  virtual Status finish(Texture& texture) = 0;
};

// Reads picture files and scales them once to the screen size, so that
// frames show them unscaled. With `background`, every picture after the
// first is decoded on a thread of its own and finish() hands it over once
// it is ready; the first one is decoded on a thread as well, and finish()
// waits for it, running the input pump meanwhile. The first one may start
// decoding at prefetch(), before the first frame asks for it.
class FilePictureLoader final : public PictureLoader {
 public:
  FilePictureLoader(int screen_width, int screen_height, bool background);
  ~FilePictureLoader() override;
  void begin(const std::string& path) override;
  void prefetch(const std::string& path) override;
  Status finish(Texture& texture) override;
  // Called every few milliseconds while finish() waits for the first
  // picture, to handle input; returning false gives up the wait (the frame
  // goes on without the picture).
  void set_input_pump(std::function<bool()> pump);
  // Waits for a load that is still running (tests, benchmarks).
  void wait();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirupon::render
