/*
 * Builds the request that draws a texture's whole content at its own size, offset from the given
 * pixel position.
 */
#include "platform/scene.h"

namespace mirupon::render {

DrawRequest whole_texture_request(const Texture& texture, int x, int y, std::uint32_t color) {
  const auto w = static_cast<float>(texture.width());
  const auto h = static_cast<float>(texture.height());
  DrawRequest request;
  request.texture = &texture;
  // Offsets run 0..width and 0..height while u and v run 0..1, so a 64x32 texture covers 64 by 32
  // pixels.
  request.corners = {Corner{0, 0, 0, 0}, Corner{w, 0, 1, 0}, Corner{0, h, 0, 1}, Corner{w, h, 1, 1}};
  request.color = color;
  request.x = static_cast<float>(x);
  request.y = static_cast<float>(y);
  return request;
}

}  // namespace mirupon::render
