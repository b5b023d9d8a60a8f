// A software frame on X11 drawn band by band: each piece of a changed
// rectangle is drawn into a band of 64 rows as wide as the display and sent
// straight to the window, so that no copy of the whole window is kept (the
// frame lives on the server alone, and is read back from there).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/image.h"
#include "platform/scene.h"

struct _XDisplay;
struct _XGC;
struct _XImage;

namespace mirupon::render {

struct DeviceRenderer;

class X11Bands {
 public:
  // The band for `window`, or null where the window is not on X11 or its
  // visual's pixels are not 8-bit red, green, blue.
  static std::unique_ptr<X11Bands> open(SDL_Window* window);
  ~X11Bands();
  X11Bands(const X11Bands&) = delete;
  X11Bands& operator=(const X11Bands&) = delete;

  // What the software renderer draws into.
  SDL_Surface* surface() const { return surface_; }

  // Clears (unless an opaque picture covers the frame) and draws `rect` of
  // the frame with every drawable request that reaches into it, piece by
  // piece, each piece sent as it is done. `reach` holds each request's
  // bounds; a band ends above a request that is only ever drawn whole
  // (`whole_only`) rather than through it, so that no clip cuts one.
  void draw(DeviceRenderer& renderer, const SDL_Rect& rect, std::uint32_t clear, bool cleared_by_picture,
            const std::vector<const DrawRequest*>& drawable, const std::vector<SDL_Rect>& reach,
            const std::vector<bool>& whole_only);
  // Sends what is still queued for the server.
  void flush();
  // The window's pixels as the server holds them.
  Image read(int width, int height) const;

 private:
  X11Bands() = default;
  void draw_piece(DeviceRenderer& renderer, const SDL_Rect& piece, std::uint32_t clear, bool cleared_by_picture,
                  const std::vector<const DrawRequest*>& drawable, const std::vector<SDL_Rect>& reach);

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  _XGC* gc_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  _XImage* image_ = nullptr;
};

}  // namespace mirupon::render
