/*
 * Paints a banner of a dusk sky with a moon, a cherry twig with blossom and drifting petals,
 * drawing back to front so each later shape blends over what is already there. The sky is set
 * pixel by pixel with fractal noise for cloud; everything after goes through the Canvas shape
 * calls, with positions scattered by a Random seeded with a constant. Sizes scale with the height,
 * spacing along the twig with the width.
 */
#include <cmath>

#include "noise.h"
#include "random.h"
#include "scenes.h"

namespace mirupon::pictures {

Canvas paint_banner(int width, int height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  Canvas canvas(width, height);

  // Dusk from deep blue on the left to the last rose light on the right,
  // with a faint veil of cloud.
  const Rgb night = hex(0x1d2452);
  const Rgb dusk = hex(0x7a4f8a);
  const Rgb glow = hex(0xf2b5b8);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float t = static_cast<float>(x) / w;
      // t runs from 0 to 1 across the width: the first 60% goes night to dusk, the rest dusk to
      // glow; at t = 0.8 the sky is halfway from dusk to glow.
      Rgb sky = t < 0.6f ? mix(night, dusk, t / 0.6f) : mix(dusk, glow, (t - 0.6f) / 0.4f);
      const float cloud = fractal_noise(static_cast<float>(x) / (h * 2.5f), static_cast<float>(y) / h, 4, 11);
      // The cloud tint is capped at 0.18, since clamp01 gives at most 1.
      sky = mix(sky, hex(0xe8d8e8), clamp01(cloud * 0.5f + 0.05f) * 0.18f);
      canvas.at(x, y) = sky;
    }
  }

  // A rising moon near the right end.
  canvas.glow(w * 0.86f, h * 0.42f, h * 1.1f, hex(0x40303a));
  // The glow drawn above adds light around the moon, and this disc then covers its centre.
  canvas.disc(w * 0.86f, h * 0.42f, h * 0.22f, hex(0xfff4e0), 1.0f, 1.2f);

  // A cherry twig along the top edge with its blossom, and petals drifting.
  Random random(2024);
  // The twig starts left of the canvas, so it enters from the edge; drawing clips what lies
  // outside.
  float x0 = -h * 0.2f, y0 = h * 0.1f;
  for (int i = 0; i < 14; ++i) {
    const float x1 = x0 + w * 0.045f;
    // Each segment advances 4.5% of the width while its end rises and falls on a sine.
    const float y1 = h * (0.12f + 0.1f * std::sin(static_cast<float>(i) * 0.9f));
    canvas.stroke(x0, y0, h * 0.05f, x1, y1, h * 0.04f, hex(0x2a1c22), 1.0f);
    for (int b = 0; b < 3; ++b) {
      const float bx = x1 + random.uniform(-h * 0.3f, h * 0.3f);
      const float by = y1 + random.uniform(0.0f, h * 0.35f);
      const Rgb colour = mix(hex(0xfbe0e8), hex(0xd27a9c), random.unit() * 0.6f);
      for (int p = 0; p < 5; ++p) {
        // Five petals spaced about a fifth of a turn apart (5 × 1.2566 ≈ 6.283), each nudged by up
        // to 0.2 radians.
        const float angle = static_cast<float>(p) * 1.2566f + random.uniform(-0.2f, 0.2f);
        canvas.ellipse(bx + std::cos(angle) * h * 0.06f, by + std::sin(angle) * h * 0.06f, h * 0.07f, h * 0.045f, angle,
                       colour, 0.9f);
      }
      canvas.disc(bx, by, h * 0.025f, hex(0xc0506e), 0.9f);
    }
    x0 = x1;
    y0 = y1;
    // The twig stops once it passes 55% of the width, leaving the moon's side bare.
    if (x0 > w * 0.55f) break;
  }
  for (int i = 0; i < 60; ++i) {
    // Petals fall over the left 80% of the width and the lower 65% of the height.
    const float px = random.uniform(0.0f, w * 0.8f);
    const float py = random.uniform(h * 0.35f, h);
    canvas.ellipse(px, py, h * 0.04f, h * 0.022f, random.uniform(0.0f, 3.14f), hex(0xf6cad6),
                   random.uniform(0.4f, 0.9f));
  }
  // Dimming comes last so it darkens petals and moon along with the sky.
  dim_corners(canvas, 0.25f);
  return canvas;
}

}  // namespace mirupon::pictures
