/*
 * Draws a changed rectangle of a software frame as band-sized pieces. Each piece is drawn at the
 * band surface's top left and handed to the subclass's send(). Within a piece, the clear and each
 * request go either to this program's own blending or to the SDL renderer. Own blending needs SDL
 * 2.26 and an RGB888 band, and direct_drawing() must accept the request. Whatever SDL has queued
 * is flushed before any direct write, so the requests stay in order.
 */
#include "platform/band_frame.h"

#include <cstddef>
#include <optional>

#include "platform/band_blend.h"
#include "platform/changed_regions.h"
#include "platform/device_renderer.h"
#include "platform/sdl_failure.h"
#include "platform/sprite_drawing.h"

namespace mirupon::render {
namespace {

// Lets a piece skip requests whose bounds miss it.
bool meet(const SDL_Rect& a, const SDL_Rect& b) { return SDL_HasIntersection(&a, &b) == SDL_TRUE; }

}  // namespace

// The band surface passed to the constructor is owned here.
BandFrame::~BandFrame() { SDL_FreeSurface(surface_); }

void BandFrame::draw(DeviceRenderer& renderer, const SDL_Rect& rect, std::uint32_t clear, bool cleared_by_picture,
                     const std::vector<const DrawRequest*>& drawable, const std::vector<SDL_Rect>& reach,
                     const std::vector<bool>& whole_only) {
  std::vector<PixelRect> drawn_whole;
  // Bounds of requests that must never be cut, so that band_pieces() ends bands around them.
  for (std::size_t i = 0; i < drawable.size(); ++i) {
    if (whole_only[i]) drawn_whole.push_back(PixelRect{reach[i].x, reach[i].y, reach[i].w, reach[i].h});
  }
  const PixelRect whole{rect.x, rect.y, rect.w, rect.h};
  for (const PixelRect& piece : band_pieces(whole, surface_->w, surface_->h, drawn_whole)) {
    draw_piece(renderer, SDL_Rect{piece.x, piece.y, piece.w, piece.h}, clear, cleared_by_picture, drawable, reach);
  }
}

// One piece of the frame, drawn at the band's top left and handed on.
void BandFrame::draw_piece(DeviceRenderer& renderer, const SDL_Rect& piece, std::uint32_t clear,
                           bool cleared_by_picture, const std::vector<const DrawRequest*>& drawable,
                           const std::vector<SDL_Rect>& reach) {
  // The piece is drawn at the band's origin, so the clip is in band coordinates.
  const SDL_Rect clip{0, 0, piece.w, piece.h};
  if (SDL_RenderSetClipRect(renderer.renderer, &clip) != 0) halt_sdl("Cannot clip the frame", "SDL_RenderSetClipRect");
  // Letters and plates are blended by our own code, the rest by SDL, in
  // the requests' order: what SDL has queued is drawn before our code
  // draws over it.
  static const bool alike = sdl_blends_alike();
  const bool own = alike && surface_->format->format == SDL_PIXELFORMAT_RGB888;
  const BandPixels band{static_cast<std::uint32_t*>(surface_->pixels), surface_->pitch / 4};
  bool queued = false;
  if (!cleared_by_picture && own) {
    fill_pixels(band, 0, 0, piece.w, piece.h,
                SDL_MapRGBA(surface_->format, static_cast<Uint8>(clear >> 16), static_cast<Uint8>(clear >> 8),
                            static_cast<Uint8>(clear), static_cast<Uint8>(clear >> 24)));
  } else if (!cleared_by_picture) {
    fill_rect(renderer, clip, clear);
    queued = true;
  }
  for (std::size_t i = 0; i < drawable.size(); ++i) {
    if (!meet(reach[i], piece)) continue;
    // A copy, shifted into band coordinates: a request at y 140 in a piece starting at y 128 is
    // drawn at y 12.
    DrawRequest moved = *drawable[i];
    moved.x -= static_cast<float>(piece.x);
    moved.y -= static_cast<float>(piece.y);
    const std::optional<DirectDrawing> direct = own ? direct_drawing(renderer, moved, clip) : std::nullopt;
    if (!direct) {
      draw_request(renderer, moved);
      queued = true;
      continue;
    }
    // Without this flush, SDL's queued drawing would land over pixels written directly afterwards.
    if (queued && SDL_RenderFlush(renderer.renderer) != 0)
      halt_sdl("Cannot draw a piece of the frame", "SDL_RenderFlush");
    queued = false;
    draw_direct(*direct, band, clip);
  }
  // Everything is on the band before send() copies it out.
  if (SDL_RenderFlush(renderer.renderer) != 0) halt_sdl("Cannot finish a piece of the frame", "SDL_RenderFlush");
  send(piece);
}

}  // namespace mirupon::render
