// One drawing request on an SDL renderer: a textured quad with source-alpha
// blending and nearest-texel sampling, a one-coloured one filled, and the
// facts about a request that decide how a frame is redrawn.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

#include "platform/band_blend.h"
#include "platform/device_renderer.h"
#include "platform/scene.h"

namespace mirupon::render {

void draw_request(DeviceRenderer& renderer, const DrawRequest& request);
// Fills `rect` with `argb`, replacing what is there.
void fill_rect(DeviceRenderer& renderer, const SDL_Rect& rect, std::uint32_t argb);
// Clears the whole frame (within no clip) to `argb`.
void clear_frame(DeviceRenderer& renderer, std::uint32_t argb);

// Whether the request is an opaque picture over the whole `width` x
// `height` frame, so that no clear under it is seen.
bool covers_frame_opaquely(DeviceRenderer& renderer, const DrawRequest& request, int width, int height);
// Whether the request samples its texture other than one texel to one
// pixel; such a request is only ever drawn whole, never cut by a clip.
bool resampled(DeviceRenderer& renderer, const DrawRequest& request);

// A request our own code draws into a 32-bit band as SDL's software
// renderer would: letters kept as coverage, or a plate's colour over a
// rectangle, each at whole-pixel places.
struct DirectDrawing {
  const std::uint8_t* coverage = nullptr;  // the first texel's; none for a plate
  int coverage_pitch = 0;
  int texel_rows = 0;  // the rows of texels, scaled to place.h where they differ
  SDL_Rect place{};    // in the frame
  std::uint32_t argb = 0;
};
// What `request` draws within `clip`, when our code can draw it;
// std::nullopt when it is left to SDL (scaled across, rotated or mirrored,
// at a fraction of a pixel, scaled and cut by the clip, or a texture not
// kept as coverage).
std::optional<DirectDrawing> direct_drawing(DeviceRenderer& renderer, const DrawRequest& request, const SDL_Rect& clip);
// Draws it into the band's `clip` (a rectangle at the band's top left).
void draw_direct(const DirectDrawing& drawing, BandPixels band, const SDL_Rect& clip);

}  // namespace mirupon::render
