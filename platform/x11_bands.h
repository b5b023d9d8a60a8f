// The band frame on X11: each piece is sent straight to the window, so that
// no copy of the whole window is kept (the frame lives on the server alone,
// and is read back from there).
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

 private:
  explicit X11Bands(SDL_Surface* band) : BandFrame(band) {}
  void send(const SDL_Rect& piece) override;

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  _XGC* gc_ = nullptr;
  _XImage* image_ = nullptr;
};

}  // namespace mirupon::render
