// One drawing request on an SDL renderer: a textured quad with source-alpha
// blending and nearest-texel sampling, a one-coloured one filled, and the
// facts about a request that decide how a frame is redrawn.
#pragma once

#include <SDL.h>

#include <cstdint>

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

}  // namespace mirupon::render
