// A floating-point RGB picture that scenes are painted on, with the few soft
// brushes they need. Colours are linear-ish 0..1 values; nothing is clamped
// until the picture is turned into bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirupon::pictures {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }

// 0xRRGGBB, easier to read next to a colour picker than three fractions.
constexpr Rgb hex(std::uint32_t rgb) {
  return {static_cast<float>((rgb >> 16) & 0xff) / 255.0f, static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
          static_cast<float>(rgb & 0xff) / 255.0f};
}

float clamp01(float v);
float smoothstep(float edge0, float edge1, float x);

class Canvas {
 public:
  Canvas(int width, int height, Rgb fill = {});

  int width() const { return width_; }
  int height() const { return height_; }

  Rgb& at(int x, int y) { return pixels_[index(x, y)]; }
  const Rgb& at(int x, int y) const { return pixels_[index(x, y)]; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Bilinear read with the edges repeated.
  Rgb sample(float x, float y) const;

  void blend(int x, int y, Rgb colour, float alpha);

  // A round dab whose edge fades over `feather` pixels; feather near the
  // radius gives a soft glow, a small one a crisp anti-aliased disc.
  void disc(float cx, float cy, float radius, Rgb colour, float alpha, float feather = 1.0f);

  // An ellipse turned by `angle` radians, anti-aliased: a petal.
  void ellipse(float cx, float cy, float rx, float ry, float angle, Rgb colour, float alpha);

  // Light added on top, falling off smoothly to nothing at `radius`.
  void glow(float cx, float cy, float radius, Rgb colour);

  // A stroke of varying width from (x0, y0) to (x1, y1), drawn as
  // overlapping discs so that joined segments make a smooth limb.
  void stroke(float x0, float y0, float r0, float x1, float y1, float r1, Rgb colour, float alpha);

  // 8-bit RGB rows, top first, with a little ordered dither so that wide
  // gradients of sky do not break into bands.
  std::vector<std::uint8_t> to_rgb8() const;

 private:
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

// A blurred copy, made by repeated box blurs on a picture shrunk by `shrink`
// and then scaled back up: cheap enough for a wide bloom.
Canvas blurred(const Canvas& source, int shrink, int radius);

// How much a pixel keeps when the corners are dimmed: 1 at the centre,
// falling with the square of the distance from it.
inline float vignette(int x, int y, float width, float height, float strength) {
  const float dx = (static_cast<float>(x) / width - 0.5f) * 1.6f;
  const float dy = (static_cast<float>(y) / height - 0.5f) * 1.6f;
  return 1.0f - strength * (dx * dx + dy * dy);
}

// Dims the canvas's corners by `strength` (see vignette).
void dim_corners(Canvas& canvas, float strength);

}  // namespace mirupon::pictures
