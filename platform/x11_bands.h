// The band frame on X11: each piece is sent straight to the window, so that
// no copy of the whole window is kept (the frame lives on the server alone,
// and is read back from there). Where the server can map our memory
// (MIT-SHM), the band is a shared segment that the server reads in place;
// elsewhere (another host, a server without the extension or that refuses
// the segment) the pieces travel through the connection.
#pragma once

#include <SDL.h>

#include <memory>

#include "platform/band_frame.h"

struct _XDisplay;
struct _XGC;
struct _XImage;

namespace mirupon::render {

class X11Bands final : public BandFrame {
 public:
  // The band for `window`, or null where the window is not on X11 or its
  // visual's pixels are not 8-bit red, green, blue.
  static std::unique_ptr<X11Bands> open(SDL_Window* window);
  ~X11Bands() override;

  // Sends what is still queued for the server.
  void flush() override;
  // The window's pixels as the server holds them.
  Image read(int width, int height) const override;

  // Whether the server reads the bands from shared memory.
  bool shared() const { return shared_ != nullptr; }
  // How often a piece had to wait for the server to finish reading a band
  // before the next could be drawn into it.
  long waits() const { return waits_; }

 private:
  struct Shared;

  explicit X11Bands(SDL_Surface* band);
  void send(const SDL_Rect& piece) override;
  // Blocks until the server no longer reads `slot`.
  void wait_for(int slot);

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  _XGC* gc_ = nullptr;
  _XImage* image_ = nullptr;
  std::unique_ptr<Shared> shared_;
  long waits_ = 0;
};

}  // namespace mirupon::render
