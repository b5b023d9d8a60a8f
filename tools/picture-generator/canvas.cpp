/*
 * Implements the float-RGB Canvas and its drawing operations and filters. Disc, ellipse and stroke
 * each compute an antialiased coverage for every pixel in a box clipped to the canvas and hand it
 * to blend, which mixes toward the colour; glow adds light instead, with no cap. blurred shrinks,
 * box-blurs and upsamples a copy, and to_rgb8 turns the canvas into 8-bit bytes with ordered
 * dithering, clamping any value outside 0 to 1.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>

namespace mirupon::pictures {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The edges may come in either order: disc passes them swapped to get a curve that falls from 1 to
// 0 as x grows.
float smoothstep(float edge0, float edge1, float x) {
  const float t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

namespace {

struct Box {
  int x0, y0, x1, y1;  // inclusive
};

// floor and ceil widen the box to whole pixels; a shape entirely off the canvas gives x0 > x1 or
// y0 > y1, and the callers' loops then never run.
Box bounds(const Canvas& canvas, float left, float top, float right, float bottom) {
  return {std::max(0, static_cast<int>(std::floor(left))), std::max(0, static_cast<int>(std::floor(top))),
          std::min(canvas.width() - 1, static_cast<int>(std::ceil(right))),
          std::min(canvas.height() - 1, static_cast<int>(std::ceil(bottom)))};
}

}  // namespace

Canvas::Canvas(int width, int height, Rgb fill)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

// Bilinear sampling; coordinates outside the canvas are clamped, so they read edge pixels. At x =
// 2.25 it mixes columns 2 and 3 by 0.25.
Rgb Canvas::sample(float x, float y) const {
  x = std::clamp(x, 0.0f, static_cast<float>(width_ - 1));
  y = std::clamp(y, 0.0f, static_cast<float>(height_ - 1));
  const int x0 = static_cast<int>(x);
  const int y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, width_ - 1);
  const int y1 = std::min(y0 + 1, height_ - 1);
  const float fx = x - static_cast<float>(x0);
  const float fy = y - static_cast<float>(y0);
  return mix(mix(at(x0, y0), at(x1, y0), fx), mix(at(x0, y1), at(x1, y1), fx), fy);
}

// Pixels outside the canvas and zero or negative alpha are ignored; alpha above 1 is treated as 1.
void Canvas::blend(int x, int y, Rgb colour, float alpha) {
  if (!contains(x, y) || alpha <= 0.0f) return;
  Rgb& p = at(x, y);
  p = mix(p, colour, std::min(alpha, 1.0f));
}

void Canvas::disc(float cx, float cy, float radius, Rgb colour, float alpha, float feather) {
  const Box box = bounds(*this, cx - radius - 1, cy - radius - 1, cx + radius + 1, cy + radius + 1);
  // A feather of at least 0.5 keeps the smoothstep edges apart.
  feather = std::max(feather, 0.5f);
  for (int y = box.y0; y <= box.y1; ++y) {
    const float dy = static_cast<float>(y) + 0.5f - cy;
    for (int x = box.x0; x <= box.x1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float d = std::sqrt(dx * dx + dy * dy);
      // Full cover up to radius + 0.5 - feather, none from radius + 0.5: for radius 10 and feather
      // 1, full to distance 9.5, none from 10.5.
      const float cover = smoothstep(radius + 0.5f, radius + 0.5f - feather, d);
      if (cover > 0.0f) blend(x, y, colour, alpha * cover);
    }
  }
}

void Canvas::ellipse(float cx, float cy, float rx, float ry, float angle, Rgb colour, float alpha) {
  const float reach = std::max(rx, ry) + 1.0f;
  const Box box = bounds(*this, cx - reach, cy - reach, cx + reach, cy + reach);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float small = std::max(std::min(rx, ry), 0.3f);
  for (int y = box.y0; y <= box.y1; ++y) {
    const float dy = static_cast<float>(y) + 0.5f - cy;
    for (int x = box.x0; x <= box.x1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      // u and v rotate the pixel's offset onto the ellipse's axes and scale by the radii, so q is
      // 1 on the outline.
      const float u = (dx * c + dy * s) / rx;
      const float v = (-dx * s + dy * c) / ry;
      const float q = std::sqrt(u * u + v * v);
      // Cover is 0.5 on the outline and ramps over about a pixel along the smaller axis: with rx =
      // ry = 4, q = 1 gives 0.5 and q = 1.125 gives 0.
      const float cover = clamp01((1.0f - q) * small + 0.5f);
      if (cover > 0.0f) blend(x, y, colour, alpha * cover);
    }
  }
}

void Canvas::glow(float cx, float cy, float radius, Rgb colour) {
  const Box box = bounds(*this, cx - radius, cy - radius, cx + radius, cy + radius);
  for (int y = box.y0; y <= box.y1; ++y) {
    const float dy = (static_cast<float>(y) + 0.5f - cy) / radius;
    for (int x = box.x0; x <= box.x1; ++x) {
      const float dx = (static_cast<float>(x) + 0.5f - cx) / radius;
      const float t = 1.0f - (dx * dx + dy * dy);
      // Light falls off as t² from the centre to zero at the radius; the sum may exceed 1 until
      // to_rgb8 clamps it.
      if (t > 0.0f) at(x, y) = at(x, y) + colour * (t * t);
    }
  }
}

void Canvas::stroke(float x0, float y0, float r0, float x1, float y1, float r1, Rgb colour, float alpha) {
  const float reach = std::max(r0, r1) + 1.0f;
  const Box box = bounds(*this, std::min(x0, x1) - reach, std::min(y0, y1) - reach, std::max(x0, x1) + reach,
                         std::max(y0, y1) + reach);
  const float ex = x1 - x0;
  const float ey = y1 - y0;
  // The floor keeps a zero-length segment from dividing by zero; it then draws a disc of radius
  // r0.
  const float length2 = std::max(ex * ex + ey * ey, 1e-6f);
  for (int y = box.y0; y <= box.y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f - y0;
    for (int x = box.x0; x <= box.x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f - x0;
      // t is the pixel's projection onto the segment, clamped to its ends, which gives rounded
      // caps; the radius tapers from r0 to r1 along it.
      const float t = std::clamp((px * ex + py * ey) / length2, 0.0f, 1.0f);
      const float dx = px - ex * t;
      const float dy = py - ey * t;
      const float r = r0 + (r1 - r0) * t;
      const float cover = clamp01(r + 0.5f - std::sqrt(dx * dx + dy * dy));
      if (cover > 0.0f) blend(x, y, colour, alpha * cover);
    }
  }
}

std::vector<std::uint8_t> Canvas::to_rgb8() const {
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(pixels_.size() * 3);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // The Bayer cell gives a threshold (k + 0.5) / 16 that varies over each 4×4 tile.
      const float dither = (static_cast<float>(kBayer[y & 3][x & 3]) + 0.5f) / 16.0f;
      const Rgb& p = at(x, y);
      for (float v : {p.r, p.g, p.b}) {
        // A value of 0.5 gives 127.5 plus the threshold: cells with k of 8 or more round up to
        // 128, the rest down to 127, so the tile averages 127.5.
        const float level = std::floor(clamp01(v) * 255.0f + dither);
        bytes.push_back(static_cast<std::uint8_t>(std::min(level, 255.0f)));
      }
    }
  }
  return bytes;
}

namespace {

// One pass of a running-sum box blur along rows (horizontal) or columns.
void box_pass(Canvas& image, int radius, bool horizontal) {
  const int lines = horizontal ? image.height() : image.width();
  const int length = horizontal ? image.width() : image.height();
  std::vector<Rgb> line(static_cast<std::size_t>(length));
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  for (int l = 0; l < lines; ++l) {
    auto pixel = [&](int i) -> Rgb& {
      // Indices past either end clamp, so the edge pixel repeats.
      i = std::clamp(i, 0, length - 1);
      return horizontal ? image.at(i, l) : image.at(l, i);
    };
    Rgb sum{};
    for (int i = -radius; i <= radius; ++i) sum = sum + pixel(i);
    for (int i = 0; i < length; ++i) {
      // Results go to a separate buffer because the running sum still reads pixels behind i, which
      // writing in place would already have changed.
      line[static_cast<std::size_t>(i)] = sum * scale;
      // The window slides by one: the pixel entering on the right is added, the one leaving on the
      // left removed.
      sum = sum + pixel(i + radius + 1) - pixel(i - radius);
    }
    for (int i = 0; i < length; ++i) pixel(i) = line[static_cast<std::size_t>(i)];
  }
}

}  // namespace

Canvas blurred(const Canvas& source, int shrink, int radius) {
  const int w = std::max(1, source.width() / shrink);
  const int h = std::max(1, source.height() / shrink);
  Canvas small(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb sum{};
      for (int sy = 0; sy < shrink; ++sy) {
        for (int sx = 0; sx < shrink; ++sx) sum = sum + source.at(x * shrink + sx, y * shrink + sy);
      }
      // Each small pixel averages a shrink × shrink block; pixels beyond the last whole block are
      // left out.
      small.at(x, y) = sum * (1.0f / static_cast<float>(shrink * shrink));
    }
  }
  // Three box passes in each direction approach a Gaussian blur.
  for (int pass = 0; pass < 3; ++pass) {
    box_pass(small, radius, true);
    box_pass(small, radius, false);
  }
  Canvas result(source.width(), source.height());
  const float scale = 1.0f / static_cast<float>(shrink);
  for (int y = 0; y < result.height(); ++y) {
    for (int x = 0; x < result.width(); ++x) {
      result.at(x, y) =
          small.sample((static_cast<float>(x) + 0.5f) * scale - 0.5f, (static_cast<float>(y) + 0.5f) * scale - 0.5f);
    }
  }
  return result;
}

void dim_corners(Canvas& canvas, float strength) {
  const float width = static_cast<float>(canvas.width());
  const float height = static_cast<float>(canvas.height());
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x)
      canvas.at(x, y) = canvas.at(x, y) * vignette(x, y, width, height, strength);
  }
}

}  // namespace mirupon::pictures
