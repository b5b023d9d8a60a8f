#include "platform/changed_regions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace mirupon::render {
namespace {

std::int64_t area(const PixelRect& rect) { return static_cast<std::int64_t>(rect.w) * rect.h; }

// Two pieces this close are redrawn as one.
constexpr int kJoinDistance = 8;
// Joining may redraw this many unchanged pixels to save a piece.
constexpr std::int64_t kJoinSlack = 4096;
// More pieces than this, or more than half the screen: one whole frame costs less.
constexpr std::size_t kMostPieces = 32;
// Every round but the last grows a piece or joins two, and a piece only
// grows within the screen, so the rounds are few; past this many the frame
// is drawn whole rather than searched further.
constexpr int kMostRounds = 64;

}  // namespace

bool draws_alike(const DrawnRequest& a, const DrawnRequest& b) {
  if (a.texture != b.texture || a.revision != b.revision || a.color != b.color || a.x != b.x || a.y != b.y)
    return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const Corner &p = a.corners[i], &q = b.corners[i];
    if (p.x != q.x || p.y != q.y || p.u != q.u || p.v != q.v) return false;
  }
  return true;
}

PixelRect reach(const std::array<Corner, 4>& corners, float x, float y) {
  float left = corners[0].x, right = left, top = corners[0].y, bottom = top;
  for (const Corner& corner : corners) {
    left = std::min(left, corner.x);
    right = std::max(right, corner.x);
    top = std::min(top, corner.y);
    bottom = std::max(bottom, corner.y);
  }
  // A corner that is not a number counts as the far end of the range.
  const auto clamp = [](double value) {
    return std::isnan(value) ? 1000000000 : static_cast<int>(std::clamp(value, -1e9, 1e9));
  };
  const int x0 = clamp(std::floor(static_cast<double>(x) + left)) - 1;
  const int y0 = clamp(std::floor(static_cast<double>(y) + top)) - 1;
  const int x1 = clamp(std::ceil(static_cast<double>(x) + right)) + 1;
  const int y1 = clamp(std::ceil(static_cast<double>(y) + bottom)) + 1;
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
  if (a.empty() || b.empty()) return false;
  return std::max(a.x, b.x) < std::min(a.x + a.w, b.x + b.w) && std::max(a.y, b.y) < std::min(a.y + a.h, b.y + b.h);
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  if (a.empty()) return b.empty() ? PixelRect{} : b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  if (!overlap(a, b)) return PixelRect{};
  const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return PixelRect{x0, y0, x1 - x0, y1 - y0};
}

// Outside the rectangles both frames draw the same requests over the same
// clear, so their pixels are the same there.
ChangedRegions changed_regions(const std::vector<DrawnRequest>& previous, const std::vector<DrawnRequest>& current,
                               int width, int height, bool redraw_whole) {
  ChangedRegions result;
  const PixelRect screen{0, 0, std::max(width, 0), std::max(height, 0)};
  if (redraw_whole) {
    result.whole = true;
    return result;
  }
  // Requests alike at the start and at the end of both lists draw alike;
  // everything between them may differ.
  std::size_t prefix = 0;
  while (prefix < current.size() && prefix < previous.size() && draws_alike(current[prefix], previous[prefix]))
    ++prefix;
  std::size_t suffix = 0;
  while (suffix < current.size() - prefix && suffix < previous.size() - prefix &&
         draws_alike(current[current.size() - 1 - suffix], previous[previous.size() - 1 - suffix])) {
    ++suffix;
  }
  std::vector<PixelRect>& rects = result.rects;
  const auto add = [&](const PixelRect& rect) {
    const PixelRect on_screen = intersect(rect, screen);
    if (!on_screen.empty()) rects.push_back(on_screen);
  };
  for (std::size_t i = prefix; i < previous.size() - suffix; ++i) add(reach(previous[i]));
  for (std::size_t i = prefix; i < current.size() - suffix; ++i) add(reach(current[i]));

  // Only the part of a resampled request on the screen can be redrawn; the
  // screen's edge cuts it in every frame alike. Growing over that part alone
  // keeps every piece on the screen, so pieces only ever grow, up to the
  // screen, and the rounds end.
  std::vector<PixelRect> held;
  for (const DrawnRequest& request : current) {
    if (!request.resampled) continue;
    const PixelRect on_screen = intersect(reach(request), screen);
    if (!on_screen.empty()) held.push_back(on_screen);
  }

  // Grow the pieces over every resampled request they reach, and join the
  // ones that touch or nearly do, until neither changes anything.
  bool changed = true;
  for (int round = 0; changed && !result.whole; ++round) {
    if (round == kMostRounds) {
      result.whole = true;
      break;
    }
    changed = false;
    for (PixelRect& rect : rects) {
      for (const PixelRect& request : held) {
        if (!overlap(rect, request)) continue;
        const PixelRect grown = unite(rect, request);
        if (!(grown == rect)) {
          rect = grown;
          changed = true;
        }
      }
    }
    for (std::size_t i = 0; i < rects.size(); ++i) {
      for (std::size_t j = i + 1; j < rects.size();) {
        const PixelRect joined = unite(rects[i], rects[j]);
        const PixelRect near{rects[i].x - kJoinDistance, rects[i].y - kJoinDistance, rects[i].w + 2 * kJoinDistance,
                             rects[i].h + 2 * kJoinDistance};
        if (overlap(near, rects[j]) || area(joined) <= area(rects[i]) + area(rects[j]) + kJoinSlack) {
          rects[i] = joined;
          rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
          changed = true;
          j = i + 1;
        } else {
          ++j;
        }
      }
    }
    std::int64_t covered = 0;
    for (const PixelRect& rect : rects) covered += area(rect);
    if (covered * 2 > area(screen) || rects.size() > kMostPieces) result.whole = true;
  }
  if (result.whole) rects.clear();
  return result;
}

std::vector<PixelRect> band_pieces(const PixelRect& rect, int band_width, int band_height,
                                   const std::vector<PixelRect>& whole_only) {
  std::vector<PixelRect> pieces;
  if (band_width <= 0 || band_height <= 0) return pieces;
  for (int top = rect.y; top < rect.y + rect.h;) {
    int bottom = std::min(top + band_height, rect.y + rect.h);
    // Raising the bottom above one request may put it through another that
    // begins higher up, whatever their order: raised until none is cut. It
    // only ever moves up and never reaches `top`, so this ends.
    for (bool raised = true; raised;) {
      raised = false;
      for (const PixelRect& r : whole_only) {
        if (r.y > top && r.y < bottom && r.y + r.h > bottom) {
          bottom = r.y;
          raised = true;
        }
      }
    }
    for (int left = rect.x; left < rect.x + rect.w; left += band_width) {
      pieces.push_back(PixelRect{left, top, std::min(band_width, rect.x + rect.w - left), bottom - top});
    }
    top = bottom;
  }
  return pieces;
}

}  // namespace mirupon::render
