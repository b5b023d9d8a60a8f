// Pictures into the background texture: decoded (platform/picture_decoding.h)
// and scaled to the screen away from the frames.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/picture_decoding.h"
#include "platform/result.h"
#include "platform/texture.h"

namespace mirupon::render {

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
  // A picture that replaces another waits as its file and is brought to
  // the screen's size only as the device takes it in (Texture::assign_rows),
  // so that it never stands beside the old one: a JPEG that decodes to the
  // screen's size is decoded then, one smaller than the screen decoded and
  // scaled then; a larger one is scaled beside the frames as before. For a
  // device that takes such rows straight into its copy (a software one that
  // lets drawn pixels go); on any other the rows would be made whole on the
  // frame thread. The first picture is handled alike when it is smaller
  // than the screen; at the screen's size it is decoded beside the window's
  // appearing, in three bytes a texel, which a band device takes as its
  // copy without copying it.
  void set_rows_on_demand(bool on_demand);
  // Waits for a load that is still running (tests, benchmarks).
  void wait();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirupon::render
