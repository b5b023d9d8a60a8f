/*
 * Paints a moonlit seascape. paint_moonlit_sea derives a Layout once from the canvas size, fixing
 * the horizon, the moon's place and radius, and a scale relative to 1080 rows, and every painter
 * reads it. The painters run in a set order: sky and stars, clouds, moon, headland, then sea, each
 * blending over or overwriting what came before, and the corners are dimmed last. night_sky gives
 * the sky colour at any point and is reused by paint_sea for the reflection. Stars come from a
 * Random seeded with a constant, and each noise call uses its own fixed seed.
 */
#include <algorithm>
#include <cmath>

#include "noise.h"
#include "random.h"
#include "scenes.h"

namespace mirupon::pictures {

namespace {

// All lengths are in pixels; scale is h / 1080, so sizes written for 1080 rows grow and shrink
// with the picture.
struct Layout {
  float w, h, scale;
  float horizon;
  float moon_x, moon_y, moon_r;
};

Rgb night_sky(const Layout& l, float x, float y) {
  // t is 0 at the top and 1 at the horizon, with a colour stop at 0.6. For example, at 1080 rows
  // the horizon is 648, so y = 324 gives t = 0.5 and a mix of 0.833 between the first two colours.
  const float t = y / l.horizon;
  Rgb c = t < 0.6f ? mix(hex(0x060a1c), hex(0x112050), t / 0.6f) : mix(hex(0x112050), hex(0x2d4677), (t - 0.6f) / 0.4f);
  // The moon lights the air around it.
  const float dx = (x - l.moon_x) / l.w;
  // Both offsets are divided by the width, so the halo stays round instead of stretching with the
  // canvas's aspect.
  const float dy = (y - l.moon_y) / l.w;
  const float d = std::sqrt(dx * dx + dy * dy);
  // Two exponential falloffs: a wide faint halo and a tight bright one close to the moon.
  c = c + hex(0x2a3656) * std::exp(-d * 4.0f) + hex(0x303438) * std::exp(-d * 18.0f);
  return c;
}

void paint_sky(Canvas& canvas, const Layout& l, Random& random) {
  for (int y = 0; y <= static_cast<int>(l.horizon) + 1; ++y) {
    const float fy = static_cast<float>(y);
    for (int x = 0; x < canvas.width(); ++x) {
      canvas.at(x, y) = night_sky(l, static_cast<float>(x), fy);
    }
  }
  // Stars, fewer and fainter near the moon and the hazy horizon.
  for (int i = 0; i < 1400; ++i) {
    const float x = random.uniform(0, l.w);
    // Stars are placed only above the horizon.
    const float y = random.unit() * l.horizon;
    const float dx = (x - l.moon_x) / l.w;
    const float dy = (y - l.moon_y) / l.w;
    const float moonlight = std::exp(-std::sqrt(dx * dx + dy * dy) * 5.0f);
    // Moonlight thins the stars near the moon, and the smoothstep removes them between 55% of the
    // way down and the horizon.
    const float fade = (1.0f - moonlight) * (1.0f - smoothstep(0.55f, 1.0f, y / l.horizon));
    // Cubing a uniform value skews the stars towards faint: about 27% fall under 0.02 even before
    // fade, so fewer than 1400 are drawn.
    const float brightness = std::pow(random.unit(), 3.0f) * fade;
    if (brightness < 0.02f) continue;
    const Rgb tint = mix(hex(0xc8d4ff), hex(0xffe8c8), random.unit());
    // Radius runs from 0.6 to 1.5 scaled pixels; alpha is 1.6 times the brightness, capped at 1.
    canvas.disc(x, y, (0.6f + 0.9f * brightness) * l.scale, tint, std::min(1.0f, brightness * 1.6f), 1.0f);
  }
}

void paint_moon(Canvas& canvas, const Layout& l) {
  // The glow is laid down before the face so that the disc covers its bright centre.
  canvas.glow(l.moon_x, l.moon_y, l.moon_r * 4.0f, hex(0x3a4050));
  // The bounding box is padded by 2 pixels so that the anti-aliased rim fits inside it.
  const int x0 = static_cast<int>(l.moon_x - l.moon_r - 2);
  const int y0 = static_cast<int>(l.moon_y - l.moon_r - 2);
  const int size = static_cast<int>(2 * l.moon_r + 4);
  for (int y = y0; y <= y0 + size; ++y) {
    for (int x = x0; x <= x0 + size; ++x) {
      if (!canvas.contains(x, y)) continue;
      const float dx = (static_cast<float>(x) + 0.5f - l.moon_x) / l.moon_r;
      const float dy = (static_cast<float>(y) + 0.5f - l.moon_y) / l.moon_r;
      const float d = std::sqrt(dx * dx + dy * dy);
      // (1 - d) * moon_r is how far in pixels a pixel centre lies inside the rim, and + 0.5
      // centres a one-pixel ramp on the rim: a centre 0.25 px outside gives 0.25 coverage.
      const float inside = clamp01((1.0f - d) * l.moon_r + 0.5f);
      if (inside <= 0.0f) continue;
      // Dark seas on a pale face, a little dimmer towards the rim.
      const float seas = smoothstep(-0.1f, 0.6f, fractal_noise(dx * 1.3f + 3.0f, dy * 1.3f + 1.0f, 3, 101));
      const float limb = 1.0f - 0.18f * d * d;
      // limb falls from 1 at the centre to 0.82 at the rim; with the 1.08 gain the centre goes
      // past 1, which the canvas keeps until its conversion to bytes.
      const Rgb face = mix(hex(0xfffef8), hex(0xdcdcd8), seas * 0.55f) * (limb * 1.08f);
      canvas.blend(x, y, face, inside);
    }
  }
}

// Thin clouds drifting across the sky, silver at their edges near the moon.
void paint_clouds(Canvas& canvas, const Layout& l) {
  for (int y = 0; y < static_cast<int>(l.horizon); ++y) {
    const float fy = static_cast<float>(y);
    for (int x = 0; x < canvas.width(); ++x) {
      const float fx = static_cast<float>(x);
      // x is divided by the width and y by the height, at 2.6 and 9 cycles, so the clouds form
      // wide, flat streaks.
      const float n = fractal_noise(fx / l.w * 2.6f, fy / l.h * 9.0f, 5, 111);
      // Cloud begins where n rises above 0; cover is at most 0.35 at the top of the sky and grows
      // towards the horizon.
      const float cover = smoothstep(0.0f, 0.5f, n) * (0.35f + 0.65f * smoothstep(0.15f, 0.7f, fy / l.horizon));
      if (cover <= 0.0f) continue;
      const float dx = (fx - l.moon_x) / l.w;
      const float dy = (fy - l.moon_y) / l.w;
      const float moonlight = std::exp(-std::sqrt(dx * dx + dy * dy) * 3.5f);
      // edge is 1 where n is 0 and 0 from n = 0.4 up, so the silver is strongest at the clouds'
      // thin margins.
      const float edge = 1.0f - smoothstep(0.0f, 0.4f, n);
      const Rgb cloud = mix(hex(0x1c2648), hex(0xaab4cc), clamp01(moonlight * (0.5f + 0.9f * edge) + 0.08f * edge));
      canvas.blend(x, y, cloud, cover * 0.75f);
    }
  }
}

// A low headland far off on the left, its top rough with pines.
void paint_headland(Canvas& canvas, const Layout& l) {
  const Rgb land = hex(0x0b1330);
  for (int x = 0; x < canvas.width(); ++x) {
    const float fx = static_cast<float>(x) / l.w;
    // The edges are given high first, so the land is tallest at the left and gone by 36% of the
    // width.
    const float body =
        smoothstep(0.36f, 0.05f, fx) * 70.0f * l.scale * (0.8f + 0.3f * fractal_noise(fx * 6.0f, 0.2f, 3, 121));
    // Columns with less than half a pixel of land are skipped.
    if (body <= 0.5f) continue;
    // Pines appear only where the land is taller than 8 scaled pixels, so the headland's low tail
    // stays smooth.
    const float pines = body > 8.0f * l.scale ? 7.0f * l.scale * std::abs(noise(fx * 180.0f, 0.4f, 122)) : 0.0f;
    const float top = l.horizon - body - pines;
    for (int y = std::max(0, static_cast<int>(top)); y <= static_cast<int>(l.horizon) + 1; ++y) {
      // Alpha ramps from 0 to 1 over about one pixel around top, anti-aliasing the outline.
      canvas.blend(x, y, land, clamp01(static_cast<float>(y) - top + 0.5f));
    }
  }
}

void paint_sea(Canvas& canvas, const Layout& l) {
  for (int y = static_cast<int>(l.horizon) + 1; y < canvas.height(); ++y) {
    const float fy = static_cast<float>(y);
    // 0 at the horizon, 1 at the bottom; waves grow as they come nearer.
    const float near = (fy - l.horizon) / (l.h - l.horizon);
    // The 0.04 floor keeps the wave divisors away from zero on the rows just under the horizon.
    const float size = 0.04f + near;
    for (int x = 0; x < canvas.width(); ++x) {
      const float fx = static_cast<float>(x);
      const float wave =
          fractal_noise(fx / (90.0f * l.scale * size), fy / (5.0f * l.scale * size) + fx / (400.0f * l.scale), 4, 131);
      // The sky mirrored, dark and tilted by the waves.
      const float mirror = l.horizon - (fy - l.horizon) * 1.3f - wave * 30.0f * l.scale;
      // night_sky is called directly rather than reading the canvas, so the reflection shows only
      // the gradient and moon halo, without stars, clouds or the moon's disc.
      Rgb c = night_sky(l, fx + wave * 20.0f * l.scale, std::max(0.0f, mirror)) * 0.55f;
      c = mix(c, hex(0x050a1c), 0.2f + 0.4f * near);
      // The moon's path: the wave faces tipped towards the moon glitter.
      const float across = (fx - l.moon_x) / (l.w * (0.035f + 0.13f * near));
      const float path = std::exp(-across * across) * (1.0f - 0.3f * near);
      const float sparkle = smoothstep(0.12f, 0.7f, wave);
      c = c + hex(0xf6eccf) * (path * sparkle * 1.3f) + hex(0x2a3450) * (path * 0.6f);
      // Ripples catch a little of the sky light everywhere.
      c = c + hex(0x2a3a64) * (smoothstep(0.25f, 0.8f, wave) * 0.45f);
      canvas.at(x, y) = c;
    }
  }
  // The haze where sea meets sky softens the horizon.
  for (int y = static_cast<int>(l.horizon - 6.0f * l.scale); y < static_cast<int>(l.horizon + 10.0f * l.scale); ++y) {
    const float band = 1.0f - std::abs(static_cast<float>(y) - l.horizon) / (10.0f * l.scale);
    for (int x = 0; x < canvas.width(); ++x) canvas.blend(x, y, hex(0x34486e), clamp01(band) * 0.35f);
  }
}

}  // namespace

Canvas paint_moonlit_sea(int width, int height) {
  Canvas canvas(width, height);
  Layout l{};
  l.w = static_cast<float>(width);
  l.h = static_cast<float>(height);
  l.scale = l.h / 1080.0f;
  l.horizon = l.h * 0.6f;
  l.moon_x = l.w * 0.68f;
  l.moon_y = l.h * 0.22f;
  l.moon_r = 52.0f * l.scale;
  // A constant seed, so the stars are placed from the same starting state on every run.
  Random random(20261015);

  // paint_sea overwrites every row from just under the horizon down, so it must come after the sky
  // and headland; the moon goes after the clouds so that it sits over them.
  paint_sky(canvas, l, random);
  paint_clouds(canvas, l);
  paint_moon(canvas, l);
  paint_headland(canvas, l);
  paint_sea(canvas, l);

  dim_corners(canvas, 0.3f);
  return canvas;
}

}  // namespace mirupon::pictures
