#include <algorithm>
#include <cmath>
#include <iterator>

#include "noise.h"
#include "scenes.h"

namespace mirupon::pictures {

namespace {

struct Stop {
  float at;
  Rgb colour;
};

template <std::size_t N>
Rgb gradient(const Stop (&stops)[N], float t) {
  if (t <= stops[0].at) return stops[0].colour;
  for (std::size_t i = 1; i < N; ++i) {
    if (t <= stops[i].at) {
      return mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    }
  }
  return stops[N - 1].colour;
}

// From the top of the sky down to the shore.
const Stop kDawnSky[] = {{0.0f, hex(0x1b2450)},  {0.3f, hex(0x3d437c)}, {0.55f, hex(0x8a6c98)},
                         {0.75f, hex(0xd89aa2)}, {0.9f, hex(0xf3bb95)}, {1.0f, hex(0xf8d3a0)}};

struct Layout {
  float w, h, scale;
  float shore;     // where the land meets the water
  float summit_x;  // the middle of the crater
  float summit_y;
  float crater;  // half the width of the flat top
  float slope;   // how quickly the flanks flatten out
  float sun_x;
};

// Height of the mountain's outline at x, as a y coordinate.
float mountain_top(const Layout& l, float x) {
  const float d = std::max(0.0f, std::abs(x - l.summit_x) - l.crater);
  const float rise = (l.shore - l.summit_y) * std::exp(-d / l.slope);
  // A few notches on the crater rim and bumps on the shoulders.
  const float rim = 4.0f * l.scale * noise(x / (18.0f * l.scale), 0.5f, 51) * std::exp(-d / (40.0f * l.scale));
  const float shoulder = 6.0f * l.scale * fractal_noise(x / (90.0f * l.scale), 2.5f, 3, 52);
  return l.shore - rise + rim + shoulder * (1.0f - std::exp(-d / (60.0f * l.scale)));
}

void paint_sky(Canvas& canvas, const Layout& l) {
  for (int y = 0; y < static_cast<int>(l.shore) + 2; ++y) {
    const float fy = static_cast<float>(y);
    const float t = fy / l.shore;
    for (int x = 0; x < canvas.width(); ++x) {
      const float fx = static_cast<float>(x);
      Rgb c = gradient(kDawnSky, t);
      // Long thin clouds, dark above and lit pink and gold from beneath.
      const float band = fractal_noise(fx / l.w * 2.2f, fy / l.h * 16.0f, 5, 61);
      const float cover =
          smoothstep(-0.05f, 0.45f, band) * smoothstep(0.08f, 0.3f, t) * (1.0f - smoothstep(0.7f, 0.85f, t));
      const float underside =
          smoothstep(-0.2f, 0.6f, fractal_noise(fx / l.w * 2.2f, fy / l.h * 16.0f - 0.6f, 4, 61) - band);
      const float near_sun = std::exp(-std::abs(fx - l.sun_x) / (l.w * 0.5f));
      const Rgb lit = mix(hex(0xe58fa0), hex(0xffc89a), near_sun * t);
      const Rgb cloud = mix(mix(c, hex(0x3a3366), 0.5f), lit, 0.35f + 0.65f * underside);
      c = mix(c, cloud, cover * 0.8f);
      canvas.at(x, y) = c;
    }
  }
  // The sun about to rise behind the hills on the left.
  canvas.glow(l.sun_x, l.shore, l.w * 0.45f, hex(0x4a2a1c));
  canvas.glow(l.sun_x, l.shore, l.w * 0.16f, hex(0x6a4a28));
}

void paint_mountain(Canvas& canvas, const Layout& l) {
  const Rgb snow_lit = hex(0xfbdcd6);
  const Rgb snow_shade = hex(0x8d8fc0);
  const Rgb rock_lit = hex(0x7a4d63);
  const Rgb rock_shade = hex(0x2f3160);
  for (int x = 0; x < canvas.width(); ++x) {
    const float fx = static_cast<float>(x);
    const float top = mountain_top(l, fx);
    const float dx = fx - l.summit_x;
    for (int y = std::max(0, static_cast<int>(top)); y < static_cast<int>(l.shore) + 2; ++y) {
      const float fy = static_cast<float>(y);
      const float below = (fy - l.summit_y) / (l.shore - l.summit_y);
      // Gullies run straight down the flanks from the summit, so the noise
      // is stretched along lines that fan out from it.
      const float fan = dx / (fy - l.summit_y + 60.0f * l.scale);
      const float gully = fractal_noise(fan * 9.0f, below * 2.5f, 5, 71);
      // Dawn light from the left: the left flank glows, the right is in shade;
      // the ridges between gullies catch a little light on either side.
      const float side = smoothstep(0.25f, -0.35f, fan + 0.1f * gully);
      const float light = clamp01(0.08f + 0.85f * side + 0.3f * gully);
      const float snowline = 0.36f + 0.16f * gully + 0.06f * noise(fan * 30.0f, below * 8.0f, 72);
      const float snow = smoothstep(snowline + 0.015f, snowline - 0.015f, below);
      Rgb c = mix(mix(rock_shade, rock_lit, light), mix(snow_shade, snow_lit, light), snow);
      // The foot of the mountain fades into the morning haze.
      const Rgb haze = gradient(kDawnSky, fy / l.shore);
      c = mix(c, haze, smoothstep(0.4f, 1.05f, below) * 0.75f + 0.08f);
      canvas.blend(x, y, c, clamp01(fy - top + 0.5f));
    }
  }
}

// Low wooded hills along the shore, nearer ones darker.
void paint_hills(Canvas& canvas, const Layout& l) {
  struct Ridge {
    float height;  // of the hills above the shore
    float spread;  // 0 keeps them at the edges, 1 lets them cross
    float detail;
    Rgb colour;
    std::uint32_t seed;
  };
  const Ridge ridges[] = {{70.0f, 0.9f, 1.0f, hex(0x6a5a86), 81},
                          {95.0f, 0.55f, 1.6f, hex(0x38365e), 82},
                          {120.0f, 0.35f, 2.4f, hex(0x1d1e3a), 83}};
  for (const Ridge& ridge : ridges) {
    for (int x = 0; x < canvas.width(); ++x) {
      const float fx = static_cast<float>(x) / l.w;
      // Highest at the picture's edges, so the mountain stays free.
      const float edge =
          std::max(smoothstep(ridge.spread * 0.5f, 0.0f, fx), smoothstep(1.0f - ridge.spread * 0.5f, 1.0f, fx));
      const float outline = ridge.height * l.scale * (0.15f + 0.85f * edge) *
                            (0.75f + 0.35f * fractal_noise(fx * 4.0f, 0.3f, 3, ridge.seed));
      // Treetops roughen the line.
      const float trees = 4.0f * ridge.detail * l.scale * std::abs(noise(fx * 260.0f, 0.7f, ridge.seed + 7));
      const float top = l.shore - outline - trees;
      for (int y = std::max(0, static_cast<int>(top)); y < static_cast<int>(l.shore) + 2; ++y) {
        const float fy = static_cast<float>(y);
        canvas.blend(x, y, ridge.colour, clamp01(fy - top + 0.5f));
      }
    }
  }
}

// The lake mirrors everything above the shore, broken by slow ripples.
void paint_lake(Canvas& canvas, const Layout& l) {
  for (int y = static_cast<int>(l.shore) + 1; y < canvas.height(); ++y) {
    const float fy = static_cast<float>(y);
    const float depth = (fy - l.shore) / (l.h - l.shore);
    for (int x = 0; x < canvas.width(); ++x) {
      const float fx = static_cast<float>(x);
      const float wave = fractal_noise(fx / (300.0f * l.scale), fy / (6.0f * l.scale) / (0.3f + depth), 3, 91);
      const float sway = wave * (2.0f + 26.0f * depth) * l.scale;
      const float source = 2.0f * l.shore - fy + wave * 4.0f * l.scale * depth;
      Rgb c = canvas.sample(fx + sway, std::max(0.0f, source));
      c = mix(c * 0.82f, hex(0x1e2850), 0.12f + 0.3f * depth);
      // Fine ripple lines, wider apart nearer the eye.
      const float lines = noise(fx / (700.0f * l.scale), fy / ((1.2f + 5.0f * depth) * l.scale), 92);
      c = c * (1.0f + 0.07f * lines);
      // Glints where ripples face the bright sky.
      const float glint = smoothstep(0.55f, 0.9f, wave) * (1.0f - depth) * 0.25f;
      c = c + hex(0xffd8b0) * glint * std::exp(-std::abs(fx - l.sun_x) / (l.w * 0.3f));
      canvas.at(x, y) = c;
    }
  }
}

void paint_mist(Canvas& canvas, const Layout& l) {
  const Rgb mist = hex(0xe6b8b8);
  for (int y = static_cast<int>(l.shore - 80.0f * l.scale); y < static_cast<int>(l.shore + 40.0f * l.scale); ++y) {
    const float fy = static_cast<float>(y);
    const float band = std::exp(-std::pow((fy - l.shore + 10.0f * l.scale) / (28.0f * l.scale), 2.0f));
    for (int x = 0; x < canvas.width(); ++x) {
      const float fx = static_cast<float>(x);
      const float drift =
          smoothstep(-0.3f, 0.6f, fractal_noise(fx / (400.0f * l.scale), fy / (30.0f * l.scale), 4, 95));
      canvas.blend(x, y, mist, band * drift * 0.55f);
    }
  }
}

}  // namespace

Canvas paint_mountain_dawn(int width, int height) {
  Canvas canvas(width, height);
  Layout l{};
  l.w = static_cast<float>(width);
  l.h = static_cast<float>(height);
  l.scale = l.h / 1080.0f;
  l.shore = l.h * 0.62f;
  l.summit_x = l.w * 0.56f;
  l.summit_y = l.h * 0.2f;
  l.crater = l.w * 0.035f;
  l.slope = l.w * 0.16f;
  l.sun_x = l.w * 0.16f;

  paint_sky(canvas, l);
  paint_mountain(canvas, l);
  paint_hills(canvas, l);
  paint_mist(canvas, l);
  paint_lake(canvas, l);

  dim_corners(canvas, 0.3f);
  return canvas;
}

}  // namespace mirupon::pictures
