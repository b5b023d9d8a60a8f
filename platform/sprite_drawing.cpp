#include "platform/sprite_drawing.h"

#include <cmath>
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
  if (!device_copy(renderer, *request.texture).opaque) return false;
  // An axis-aligned rectangle: top-left, top-right, bottom-left, bottom-right.
  const auto& c = request.corners;
  const float left = request.x + c[0].x, top = request.y + c[0].y;
  const float right = request.x + c[3].x, bottom = request.y + c[3].y;
  return c[1].x == c[3].x && c[1].y == c[0].y && c[2].x == c[0].x && c[2].y == c[3].y && left <= 0 && top <= 0 &&
         right >= static_cast<float>(width) && bottom >= static_cast<float>(height);
}

namespace {

// A one-coloured texture's colour times the request's.
SDL_Color fill_color(const DrawRequest& request, std::uint32_t argb) {
  const auto times = [&](int shift) {
    return static_cast<Uint8>(((argb >> shift) & 255) * ((request.color >> shift) & 255) / 255);
  };
  return SDL_Color{times(16), times(8), times(0), times(24)};
}

// A one-coloured texture needs no texels: its quad is filled with the colour
// times the request's, blended like any sprite.
void fill_quad(DeviceRenderer& renderer, const DrawRequest& request, std::uint32_t argb) {
  const SDL_Color color = fill_color(request, argb);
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

// `value` as a whole number of pixels or texels, when it is one that a
// float holds exactly.
std::optional<int> whole(double value) {
  constexpr double kLimit = 1 << 24;
  if (!(value >= -kLimit && value <= kLimit) || std::floor(value) != value) return std::nullopt;
  return static_cast<int>(value);
}

// The first texel and the number of texels SDL copies along one side of a
// texture for coordinates `from` to `to`: each edge is the coordinate times
// the size, worked out in floats and cut to a whole texel.
struct Texels {
  int first = 0, count = 0;
};
std::optional<Texels> texels_between(float from, float to, int size) {
  if (!(from >= 0.0f && from <= to && to <= 1.0f)) return std::nullopt;
  const auto first = static_cast<int>(from * static_cast<float>(size));
  return Texels{first, static_cast<int>(to * static_cast<float>(size)) - first};
}

}  // namespace

std::optional<DirectDrawing> direct_drawing(DeviceRenderer& renderer, const DrawRequest& request,
                                            const SDL_Rect& clip) {
  if (!request.texture || request.texture->empty()) return std::nullopt;
  const auto& c = request.corners;
  if (c[1].y != c[0].y || c[2].x != c[0].x || c[3].x != c[1].x || c[3].y != c[2].y) return std::nullopt;
  // The corners as draw_request hands them to SDL, in floats.
  const std::optional<int> left = whole(request.x + c[0].x), top = whole(request.y + c[0].y);
  const std::optional<int> right = whole(request.x + c[3].x), bottom = whole(request.y + c[3].y);
  if (!left || !top || !right || !bottom || *right <= *left || *bottom <= *top) return std::nullopt;
  DirectDrawing drawing;
  drawing.place = SDL_Rect{*left, *top, *right - *left, *bottom - *top};
  if (const auto solid = request.texture->solid_color()) {
    const SDL_Color color = fill_color(request, *solid);
    drawing.argb = static_cast<std::uint32_t>(color.a) << 24 | static_cast<std::uint32_t>(color.r) << 16 |
                   static_cast<std::uint32_t>(color.g) << 8 | color.b;
    return drawing;
  }
  if (c[1].v != c[0].v || c[2].u != c[0].u || c[3].u != c[1].u || c[3].v != c[2].v) return std::nullopt;
  const SdlCopy& copy = device_copy(renderer, *request.texture);
  if (copy.coverage().empty()) return std::nullopt;
  const std::optional<Texels> across = texels_between(c[0].u, c[1].u, copy.width());
  const std::optional<Texels> down = texels_between(c[0].v, c[2].v, copy.height());
  // SDL scales what it copies to any other size; rows scaled are ours when
  // no clip cuts them (SDL would scale what the clip leaves).
  if (!across || !down || across->count != drawing.place.w || down->count <= 0) return std::nullopt;
  SDL_Rect shown;
  if (down->count != drawing.place.h &&
      (down->count >= 1 << 15 || SDL_IntersectRect(&drawing.place, &clip, &shown) != SDL_TRUE ||
       !SDL_RectEquals(&shown, &drawing.place))) {
    return std::nullopt;
  }
  if (request.color == 0xFFFFFFFFu && down->count == drawing.place.h && !sdl_copies_unmodulated_alike())
    return std::nullopt;
  drawing.texel_rows = down->count;
  drawing.coverage = copy.coverage().data() + static_cast<std::ptrdiff_t>(down->first) * copy.width() + across->first;
  drawing.coverage_pitch = copy.width();
  drawing.argb = request.color;
  return drawing;
}

void draw_direct(const DirectDrawing& drawing, BandPixels band, const SDL_Rect& clip) {
  SDL_Rect shown;
  if (SDL_IntersectRect(&drawing.place, &clip, &shown) != SDL_TRUE) return;
  if (!drawing.coverage) {
    blend_fill(band, shown.x, shown.y, shown.w, shown.h, drawing.argb);
    return;
  }
  const int skipped = shown.x - drawing.place.x;
  if (drawing.texel_rows != drawing.place.h) {
    // SDL's nearest rows: a 16.16 step from half a step in (never cut,
    // see direct_drawing).
    const int step = (drawing.texel_rows << 16) / drawing.place.h;
    for (int j = 0; j < drawing.place.h; ++j) {
      const int texel_row = (step / 2 + j * step) >> 16;
      blend_coverage(band, shown.x, shown.y + j, shown.w, 1,
                     drawing.coverage + static_cast<std::ptrdiff_t>(texel_row) * drawing.coverage_pitch + skipped,
                     drawing.coverage_pitch, drawing.argb, TexelCopy::kScaled);
    }
    return;
  }
  const std::uint8_t* first =
      drawing.coverage + static_cast<std::ptrdiff_t>(shown.y - drawing.place.y) * drawing.coverage_pitch + skipped;
  blend_coverage(band, shown.x, shown.y, shown.w, shown.h, first, drawing.coverage_pitch, drawing.argb);
}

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
  const SdlCopy& copy = device_copy(renderer, *request.texture);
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
