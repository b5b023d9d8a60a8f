#include "platform/sprite_drawing.h"

#include <cstddef>

#include "platform/sdl_failure.h"
#include "platform/texture_upload.h"

namespace mirupon::render {

void clear_frame(DeviceRenderer& renderer, std::uint32_t argb) {
  if (SDL_SetRenderDrawColor(renderer.renderer, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                             static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24)) != 0 ||
      SDL_RenderClear(renderer.renderer) != 0) {
    halt_sdl("Cannot clear the frame", "SDL_RenderClear");
  }
}

bool covers_frame_opaquely(DeviceRenderer& renderer, const DrawRequest& request, int width, int height) {
  if (!request.texture || request.texture->empty() || request.texture->solid_color() || (request.color >> 24) != 0xFF) {
    return false;
  }
  upload(renderer, *request.texture);
  if (!uploaded_copy(*request.texture).opaque) return false;
  // An axis-aligned rectangle: top-left, top-right, bottom-left, bottom-right.
  const auto& c = request.corners;
  const float left = request.x + c[0].x, top = request.y + c[0].y;
  const float right = request.x + c[3].x, bottom = request.y + c[3].y;
  return c[1].x == c[3].x && c[1].y == c[0].y && c[2].x == c[0].x && c[2].y == c[3].y && left <= 0 && top <= 0 &&
         right >= static_cast<float>(width) && bottom >= static_cast<float>(height);
}

namespace {

// A one-coloured texture needs no texels: its quad is filled with the colour
// times the request's, blended like any sprite.
void fill_quad(DeviceRenderer& renderer, const DrawRequest& request, std::uint32_t argb) {
  const auto times = [&](int shift) {
    return static_cast<Uint8>(((argb >> shift) & 255) * ((request.color >> shift) & 255) / 255);
  };
  const SDL_Color color{times(16), times(8), times(0), times(24)};
  const auto& c = request.corners;
  if (SDL_SetRenderDrawBlendMode(renderer.renderer, SDL_BLENDMODE_BLEND) != 0)
    halt_sdl("Cannot set the fill blending", "SDL_SetRenderDrawBlendMode");
  if (c[1].y == c[0].y && c[2].x == c[0].x && c[3].x == c[1].x && c[3].y == c[2].y) {
    const SDL_FRect rect{request.x + c[0].x, request.y + c[0].y, c[3].x - c[0].x, c[3].y - c[0].y};
    if (SDL_SetRenderDrawColor(renderer.renderer, color.r, color.g, color.b, color.a) != 0 ||
        SDL_RenderFillRectF(renderer.renderer, &rect) != 0) {
      halt_sdl("Cannot fill a rectangle", "SDL_RenderFillRectF");
    }
  } else {
    static constexpr int kIndices[6] = {0, 1, 3, 0, 3, 2};
    SDL_Vertex vertices[4];
    for (int i = 0; i < 4; ++i) {
      const Corner& corner = c[static_cast<std::size_t>(i)];
      vertices[i].position = SDL_FPoint{request.x + corner.x, request.y + corner.y};
      vertices[i].color = color;
      vertices[i].tex_coord = SDL_FPoint{0, 0};
    }
    if (SDL_RenderGeometry(renderer.renderer, nullptr, vertices, 4, kIndices, 6) != 0)
      halt_sdl("Cannot fill a quad", "SDL_RenderGeometry");
  }
  if (SDL_SetRenderDrawBlendMode(renderer.renderer, SDL_BLENDMODE_NONE) != 0)
    halt_sdl("Cannot set the clear mode", "SDL_SetRenderDrawBlendMode");
}

}  // namespace

// Both triangles share the top-left corner: in this order SDL's software
// renderer recognises the quad and copies it (about 3 ms for a full HD
// frame); other orders go to its triangle filler, which is twenty times
// slower and writes past the frame for some sizes (1024x768, SDL 2.26).
void draw_request(DeviceRenderer& renderer, const DrawRequest& request) {
  static constexpr int kIndices[6] = {0, 1, 3, 0, 3, 2};
  if (!request.texture || request.texture->empty()) return;
  if (const auto solid = request.texture->solid_color()) {
    fill_quad(renderer, request, *solid);
    return;
  }
  if (draw_packed(renderer, request)) return;
  SDL_Texture* texture = upload(renderer, *request.texture);
  // The software renderer draws an axis-aligned quad as a copy and leaves
  // the request's colour set as the texture's modulation; undo it.
  if (SDL_SetTextureColorMod(texture, 255, 255, 255) != 0 || SDL_SetTextureAlphaMod(texture, 255) != 0) {
    halt_sdl("Cannot reset a texture's modulation", "SDL_SetTextureColorMod");
  }
  // Source alpha 1 everywhere makes the blend a plain copy: say so, and
  // the full-screen picture is copied instead of blended pixel by pixel.
  const bool opaque = uploaded_copy(*request.texture).opaque && (request.color >> 24) == 0xFF;
  if (SDL_SetTextureBlendMode(texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND) != 0) {
    halt_sdl("Cannot set a texture's blending", "SDL_SetTextureBlendMode");
  }
  const SDL_Color color{static_cast<Uint8>(request.color >> 16), static_cast<Uint8>(request.color >> 8),
                        static_cast<Uint8>(request.color), static_cast<Uint8>(request.color >> 24)};
  SDL_Vertex vertices[4];
  for (int i = 0; i < 4; ++i) {
    const Corner& corner = request.corners[static_cast<std::size_t>(i)];
    vertices[i].position = SDL_FPoint{request.x + corner.x, request.y + corner.y};
    vertices[i].color = color;
    vertices[i].tex_coord = SDL_FPoint{corner.u, corner.v};
  }
  if (SDL_RenderGeometry(renderer.renderer, texture, vertices, 4, kIndices, 6) != 0) {
    halt_sdl("Cannot draw a sprite", "SDL_RenderGeometry");
  }
}

bool resampled(DeviceRenderer& renderer, const DrawRequest& request) {
  if (request.texture->solid_color()) return false;
  const auto& c = request.corners;
  if (c[1].y != c[0].y || c[2].x != c[0].x || c[3].x != c[1].x || c[3].y != c[2].y || c[1].v != c[0].v ||
      c[2].u != c[0].u || c[3].u != c[1].u || c[3].v != c[2].v) {
    return true;
  }
  upload(renderer, *request.texture);
  const SdlCopy& copy = uploaded_copy(*request.texture);
  const double texels_wide = (static_cast<double>(c[1].u) - c[0].u) * copy.width();
  const double texels_high = (static_cast<double>(c[2].v) - c[0].v) * copy.height();
  return texels_wide != static_cast<double>(c[1].x) - c[0].x || texels_high != static_cast<double>(c[2].y) - c[0].y;
}

void fill_rect(DeviceRenderer& renderer, const SDL_Rect& rect, std::uint32_t argb) {
  if (SDL_SetRenderDrawColor(renderer.renderer, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                             static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24)) != 0 ||
      SDL_RenderFillRect(renderer.renderer, &rect) != 0) {
    halt_sdl("Cannot clear part of the frame", "SDL_RenderFillRect");
  }
}

}  // namespace mirupon::render
