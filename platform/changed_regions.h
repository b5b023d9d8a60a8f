// Which parts of a frame must be drawn again: the rule that compares the
// requests of the frame on screen with those of the next one and gives the
// rectangles to clear and redraw, or says the frame is drawn whole. Plain
// arithmetic on the requests, with no device behind it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/scene.h"

namespace mirupon::render {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;

  bool empty() const { return w <= 0 || h <= 0; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What one drawing request drew, as far as the rule needs to know it.
struct DrawnRequest {
  const void* texture = nullptr;  // the texture's identity
  std::uint64_t revision = 0;     // a texture is the same only at the same revision
  std::array<Corner, 4> corners{};
  std::uint32_t color = 0;
  float x = 0, y = 0;
  // The request samples its texture other than one texel to one pixel: it is
  // drawn whole or not at all, never cut by a clip (a clip through it might
  // pick other texels). The screen's own edges cut it alike in every frame.
  bool resampled = false;
};

// Whether two requests draw the same pixels over the same background.
bool draws_alike(const DrawnRequest& a, const DrawnRequest& b);

// The pixels a quad may touch, with a pixel to spare on every side.
PixelRect reach(const std::array<Corner, 4>& corners, float x, float y);
inline PixelRect reach(const DrawnRequest& request) { return reach(request.corners, request.x, request.y); }

bool overlap(const PixelRect& a, const PixelRect& b);
// The smallest rectangle holding both; an empty one adds nothing.
PixelRect unite(const PixelRect& a, const PixelRect& b);
PixelRect intersect(const PixelRect& a, const PixelRect& b);

struct ChangedRegions {
  bool whole = false;            // the frame is drawn and sent whole
  std::vector<PixelRect> rects;  // otherwise: disjoint, on the screen; empty when nothing changed
};

// The rectangles of a `width` x `height` screen where `current` draws other
// pixels than `previous` did, grown over every resampled request of
// `current` they reach and joined where they touch or nearly do. The frame
// is whole when `redraw_whole` says so, or when redrawing the pieces would
// cost about as much (most of the screen, or many pieces). Always ends, and
// within a bounded number of rounds, whatever the requests.
ChangedRegions changed_regions(const std::vector<DrawnRequest>& previous, const std::vector<DrawnRequest>& current,
                               int width, int height, bool redraw_whole);

// The pieces `rect` is drawn in through a band of `band_width` x
// `band_height` pixels, top to bottom and left to right. A band ends above a
// request that is only ever drawn whole (`whole_only`: their reach, in
// drawing order) rather than through it, so that no clip cuts one that
// begins inside the band; one taller than a band is still cut.
std::vector<PixelRect> band_pieces(const PixelRect& rect, int band_width, int band_height,
                                   const std::vector<PixelRect>& whole_only);

}  // namespace mirupon::render
