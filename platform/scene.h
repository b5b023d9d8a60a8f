// The one drawing request everything on screen is made of, and the scene
// that collects a frame's requests.
#pragma once

#include <array>
#include <cstdint>

#include "platform/texture.h"

namespace mirupon::render {

// A corner: an offset from the request's position, in pixels, and the
// texture coordinate shown there (0..1 spans the content).
struct Corner {
  float x = 0, y = 0;
  float u = 0, v = 0;
};

// A textured quad, corners in the order top-left, top-right, bottom-left,
// bottom-right. The texels are multiplied by `color` (ARGB) and blended
// over the frame by their alpha.
struct DrawRequest {
  const Texture* texture = nullptr;
  std::array<Corner, 4> corners{};
  std::uint32_t color = 0xFFFFFFFF;
  float x = 0, y = 0;
};

// The request that shows the whole content at its own size.
DrawRequest whole_texture_request(const Texture& texture, int x, int y, std::uint32_t color);

class Scene {
 public:
  virtual ~Scene() = default;
  // Clears the frame at once; the queued requests are drawn later, in order.
  virtual void clear(std::uint32_t argb) = 0;
  virtual void queue(const DrawRequest& request) = 0;
};

}  // namespace mirupon::render
