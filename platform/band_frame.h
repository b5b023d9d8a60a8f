// A software frame drawn band by band: each piece of a changed rectangle is
// drawn into a band of 64 rows as wide as the display and handed on to where
// the frame is kept (the X server's window, or a compositor's shared buffer),
// so that no band-drawing code knows which.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/image.h"
#include "platform/scene.h"

namespace mirupon::render {

struct DeviceRenderer;

class BandFrame {
 public:
  static constexpr int kBandRows = 64;

  virtual ~BandFrame();
  BandFrame(const BandFrame&) = delete;
  BandFrame& operator=(const BandFrame&) = delete;

  // What the software renderer draws into.
  SDL_Surface* surface() const { return surface_; }

  // Clears (unless an opaque picture covers the frame) and draws `rect` of
  // the frame with every drawable request that reaches into it, piece by
  // piece, each piece handed on as it is done. `reach` holds each request's
  // bounds; a band ends above a request that is only ever drawn whole
  // (`whole_only`) rather than through it, so that no clip cuts one.
  void draw(DeviceRenderer& renderer, const SDL_Rect& rect, std::uint32_t clear, bool cleared_by_picture,
            const std::vector<const DrawRequest*>& drawable, const std::vector<SDL_Rect>& reach,
            const std::vector<bool>& whole_only);
  // Shows what was handed on since the last call.
  virtual void flush() = 0;
  // The frame's pixels as they are kept where they are shown.
  virtual Image read(int width, int height) const = 0;

 protected:
  // Takes `band` (kBandRows high) as its own.
  explicit BandFrame(SDL_Surface* band) : surface_(band) {}
  // Hands the band's top-left piece.w x piece.h pixels on to `piece`'s place.
  virtual void send(const SDL_Rect& piece) = 0;

 private:
  void draw_piece(DeviceRenderer& renderer, const SDL_Rect& piece, std::uint32_t clear, bool cleared_by_picture,
                  const std::vector<const DrawRequest*>& drawable, const std::vector<SDL_Rect>& reach);

  SDL_Surface* surface_ = nullptr;
};

}  // namespace mirupon::render
