#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "noise.h"
#include "random.h"
#include "scenes.h"

namespace mirupon::pictures {

namespace {

constexpr float kPi = 3.14159265f;

struct Point {
  float x = 0, y = 0;
};

// Something of the tree, drawn back to front by depth z (-1 behind the
// trunk, +1 in front of it).
struct Piece {
  float z = 0;
  bool wood = false;
  Point a, b;            // wood: the segment; blossom: a is the centre
  float ra = 0, rb = 0;  // wood: radius at a and b; blossom: ra is the radius
  Rgb colour;
  float alpha = 1;
};

const Rgb kBark = hex(0x1e1518);
const Rgb kBarkLight = hex(0x6e5a58);
const Rgb kBlossomLight = hex(0xfbe0e8);
const Rgb kBlossomMid = hex(0xeeaac0);
const Rgb kBlossomDeep = hex(0xd27a9c);
const Rgb kBlossomShadow = hex(0x5e4a78);

class TreeGrower {
 public:
  TreeGrower(std::uint64_t seed, float scale, float crown_top, float ground)
      : random_(seed), scale_(scale), crown_top_(crown_top), ground_(ground) {}

  std::vector<Piece>& pieces() { return pieces_; }
  Random& random() { return random_; }

  void wood(Point a, Point b, float ra, float rb, float z, Rgb colour) {
    pieces_.push_back({z, true, a, b, ra, rb, colour, 1.0f});
  }

  // Walks a limb forward: gravity bows it more the thinner it gets, so thick
  // limbs rise, the middle ones arch over and the twigs hang straight down,
  // which is what makes the tree weep.
  void branch(Point p, float angle, float radius, float length, float z, int depth, float sag = 0.26f) {
    const float step = 5.0f * scale_;
    const int steps = std::max(1, static_cast<int>(length / step));
    const float taper = std::pow(0.22f, 1.0f / static_cast<float>(steps));
    float dx = std::cos(angle);
    float dy = std::sin(angle);
    for (int i = 0; i < steps; ++i) {
      const float bend = (depth == 0 ? sag : 0.26f) / (radius / scale_ + 1.5f);
      dy += bend;
      const float wobble = random_.bell() * 0.09f;
      const float rx = dx * std::cos(wobble) - dy * std::sin(wobble);
      const float ry = dx * std::sin(wobble) + dy * std::cos(wobble);
      const float norm = std::sqrt(rx * rx + ry * ry);
      dx = rx / norm;
      dy = ry / norm;
      const Point next{p.x + dx * step, p.y + dy * step};
      if (next.y > ground_ - 30.0f * scale_) break;
      // The wood sits just behind its own blossom.
      wood(p, next, radius, radius * taper, z - 0.12f, mix(kBark, kBarkLight, 0.25f * std::max(0.0f, -dy)));
      radius *= taper;
      const float remaining = length - static_cast<float>(i) * step;
      if (depth < 3 && i > 3 && random_.chance(depth == 0 ? 0.07f : 0.05f)) {
        const float side = random_.chance(0.5f) ? 1.0f : -1.0f;
        const float child = std::atan2(dy, dx) + side * random_.uniform(0.35f, 0.8f);
        branch(next, child, radius * 0.62f, remaining * random_.uniform(0.6f, 0.95f),
               std::clamp(z + random_.bell() * 0.5f, -1.0f, 1.0f), depth + 1);
      }
      if (dy > -0.6f && random_.chance(0.13f)) strand(next, z + random_.bell() * 0.3f);
      if (radius < 7.0f * scale_ || random_.chance(0.35f)) cluster(next, 1.0f + random_.unit() * 0.6f, z, 3);
      p = next;
    }
    strand(p, z);
  }

  // A thin shoot hanging from the arch, covered in blossom to its tip.
  void strand(Point p, float z) {
    const float room = ground_ - 45.0f * scale_ - p.y;
    const float length = room * random_.uniform(0.3f, 0.9f);
    const float step = 3.5f * scale_;
    const int steps = static_cast<int>(length / step);
    const float sway = random_.uniform(-0.25f, 0.25f);
    const float phase = random_.uniform(0, 2 * kPi);
    for (int i = 0; i < steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(std::max(steps, 1));
      const Point next{p.x + (sway + 0.12f * std::sin(phase + t * 5.0f)) * step, p.y + step};
      wood(p, next, 1.2f * scale_, 1.0f * scale_, z - 0.12f, kBark);
      // Thinner towards the tip, as the buds there open last.
      const float fullness = 1.0f - 0.55f * t * t;
      cluster(next, fullness, z, 2);
      p = next;
    }
  }

  // A few overlapping dabs of blossom around p.
  void cluster(Point p, float size, float z, int dabs) {
    for (int i = 0; i < dabs; ++i) {
      const float r = random_.uniform(2.4f, 5.2f) * size * scale_;
      const Point c{p.x + random_.bell() * 5.0f * scale_ * size, p.y + random_.bell() * 5.0f * scale_ * size};
      const float height = std::clamp((c.y - crown_top_) / (ground_ - crown_top_), 0.0f, 1.0f);
      // Lit from above and in front, with soft patches of light and shade
      // so that the crown has volume.
      const float patches = fractal_noise(c.x / (160.0f * scale_), c.y / (160.0f * scale_), 3, 41);
      float light = 0.85f - 0.6f * height + 0.35f * z + 0.35f * patches + random_.bell() * 0.3f;
      light = std::clamp(light, 0.0f, 1.0f);
      Rgb colour = light > 0.5f ? mix(kBlossomMid, kBlossomLight, (light - 0.5f) * 2.0f)
                                : mix(kBlossomShadow, kBlossomMid, light * 2.0f);
      if (random_.chance(0.2f)) colour = mix(colour, kBlossomDeep, 0.5f);
      pieces_.push_back({z + random_.bell() * 0.1f, false, c, c, r, r, colour, random_.uniform(0.75f, 1.0f)});
    }
  }

 private:
  Random random_;
  std::vector<Piece> pieces_;
  float scale_;
  float crown_top_;
  float ground_;
};

Rgb sky_colour(float t) {
  // Top of the picture to the horizon: deep blue dusk into a warm glow.
  struct Stop {
    float at;
    Rgb colour;
  };
  static const Stop stops[] = {{0.0f, hex(0x141a3c)},  {0.35f, hex(0x2c3166)}, {0.62f, hex(0x5b4f86)},
                               {0.80f, hex(0xb27e9c)}, {0.90f, hex(0xe9b0a0)}, {1.0f, hex(0xf6cfa6)}};
  for (std::size_t i = 1; i < std::size(stops); ++i) {
    if (t <= stops[i].at) {
      return mix(stops[i - 1].colour, stops[i].colour, (t - stops[i - 1].at) / (stops[i].at - stops[i - 1].at));
    }
  }
  return stops[std::size(stops) - 1].colour;
}

void paint_sky(Canvas& canvas, float horizon, float scale, Random& random) {
  const float w = static_cast<float>(canvas.width());
  for (int y = 0; y < canvas.height(); ++y) {
    const float fy = static_cast<float>(y);
    for (int x = 0; x < canvas.width(); ++x) {
      const float fx = static_cast<float>(x);
      // Thin streaks of cloud catching the last light low in the sky.
      const float streak = fractal_noise(fx / w * 3.0f, fy / horizon * 14.0f, 4, 11);
      const float lowness = smoothstep(0.35f, 0.85f, fy / horizon);
      const float cloud = smoothstep(0.15f, 0.7f, streak) * lowness * 0.35f;
      const Rgb base = sky_colour(std::min(fy / horizon, 1.0f));
      canvas.at(x, y) = mix(base, hex(0xf0b3b8), cloud);
    }
  }
  // The first stars, fading out where the sky is still light.
  for (int i = 0; i < 220; ++i) {
    const float x = random.uniform(0, w);
    const float y = random.unit() * random.unit() * horizon * 0.6f;
    const float fade = 1.0f - y / (horizon * 0.6f);
    const float brightness = random.uniform(0.15f, 0.6f) * fade;
    canvas.disc(x, y, random.uniform(0.5f, 1.1f) * scale, hex(0xe8ecff), brightness, 1.0f);
  }
  // A young crescent moon low in the west.
  const float mx = w * 0.16f;
  const float my = horizon * 0.28f;
  const float mr = 26.0f * scale;
  canvas.glow(mx, my, mr * 5.0f, hex(0x1c1826));
  const int x0 = static_cast<int>(mx - mr - 2);
  const int y0 = static_cast<int>(my - mr - 2);
  for (int y = y0; y <= static_cast<int>(my + mr + 2); ++y) {
    for (int x = x0; x <= static_cast<int>(mx + mr + 2); ++x) {
      const float dx = static_cast<float>(x) + 0.5f - mx;
      const float dy = static_cast<float>(y) + 0.5f - my;
      const float inside = clamp01(mr + 0.5f - std::sqrt(dx * dx + dy * dy));
      const float sx = dx - mr * 0.42f;
      const float sy = dy + mr * 0.18f;
      const float shadow = clamp01(mr * 0.92f + 0.5f - std::sqrt(sx * sx + sy * sy));
      canvas.blend(x, y, hex(0xfff2d6), inside * (1.0f - shadow));
    }
  }
}

void paint_hills(Canvas& canvas, float horizon, float scale) {
  const float w = static_cast<float>(canvas.width());
  const Rgb far = hex(0x6a5a8a);
  const Rgb near = hex(0x2c2a4c);
  const Rgb mist = hex(0xc99aae);
  for (int x = 0; x < canvas.width(); ++x) {
    const float fx = static_cast<float>(x) / w;
    const float ridge_far =
        horizon - (18.0f + 90.0f * smoothstep(-0.7f, 0.9f, fractal_noise(fx * 2.0f, 0.5f, 4, 21))) * scale;
    // A line of distant woods along the near hills.
    const float woods = 9.0f * scale * std::abs(noise(fx * w / (22.0f * scale), 2.5f, 23));
    const float ridge_near =
        horizon + (14.0f - 30.0f * smoothstep(-0.8f, 0.8f, fractal_noise(fx * 3.0f + 4.0f, 1.5f, 5, 22))) * scale -
        woods;
    for (int y = std::max(0, static_cast<int>(ridge_far)); y < canvas.height(); ++y) {
      const float fy = static_cast<float>(y);
      if (fy >= ridge_near) {
        // Mist lying in the valley fades the foot of the near hills.
        const float haze = std::exp(-(fy - ridge_near) / (40.0f * scale)) * 0.25f;
        canvas.blend(x, y, mix(near, mist, haze), std::clamp(fy - ridge_near, 0.0f, 1.0f));
      } else {
        const float haze = smoothstep(ridge_far, ridge_near + 20.0f * scale, fy);
        canvas.blend(x, y, mix(far, mist, haze * 0.6f), 0.7f * std::clamp(fy - ridge_far, 0.0f, 1.0f));
      }
    }
  }
}

Rgb ground_colour(float x, float y, float ground, float tree_x, float w, float h) {
  const float depth = (y - ground) / (h - ground);
  Rgb c = mix(hex(0x1e2232), hex(0x0f121b), depth);
  // The glow of the blossom and its fallen petals on the grass beneath.
  const float dx = (x - tree_x) / (w * 0.42f);
  const float under = std::exp(-(dx * dx * 2.2f + depth * depth * 1.2f));
  return mix(c, hex(0x6a4a6c), under * 0.6f);
}

// The grass behind the tree, up to the far edge of the lawn.
void paint_ground(Canvas& canvas, float ground, float tree_x, float scale) {
  const float w = static_cast<float>(canvas.width());
  const float h = static_cast<float>(canvas.height());
  for (int y = static_cast<int>(ground - 20.0f * scale); y < canvas.height(); ++y) {
    const float fy = static_cast<float>(y);
    for (int x = 0; x < canvas.width(); ++x) {
      const float fx = static_cast<float>(x);
      const float edge = ground + 10.0f * scale * fractal_noise(fx / w * 12.0f, 0.3f, 3, 31);
      if (fy < edge) continue;
      canvas.blend(x, y, ground_colour(fx, fy, ground, tree_x, w, h), clamp01(fy - edge));
    }
  }
}

// The near grass, drawn over the foot of the trunk and the tips of the
// lowest shoots, with the petals that have fallen on it.
void paint_foreground(Canvas& canvas, float ground, float tree_x, float scale, Random& random) {
  const float w = static_cast<float>(canvas.width());
  const float h = static_cast<float>(canvas.height());
  const float near = ground + 24.0f * scale;
  for (int x = 0; x < canvas.width(); ++x) {
    const float fx = static_cast<float>(x);
    const float blades = 7.0f * scale * std::abs(noise(fx / (3.0f * scale), 0.5f, 33));
    const float edge = near + 6.0f * scale * fractal_noise(fx / w * 9.0f, 0.8f, 3, 32) - blades;
    for (int y = std::max(0, static_cast<int>(edge)); y < canvas.height(); ++y) {
      const float fy = static_cast<float>(y);
      canvas.blend(x, y, ground_colour(fx, fy, ground, tree_x, w, h), clamp01(fy - edge));
    }
  }
  // Fallen petals, thick under the tree and thinning out.
  for (int i = 0; i < 2400; ++i) {
    const float x = tree_x + random.bell() * w * 0.75f;
    const float y = near + random.unit() * (h - near);
    const float dx = (x - tree_x) / (w * 0.4f);
    if (random.unit() > std::exp(-dx * dx * 1.5f)) continue;
    const float depth = (y - ground) / (h - ground);
    const float r = (0.8f + depth * 1.8f) * scale;
    canvas.ellipse(x, y, r * 1.4f, r * 0.7f, random.uniform(-0.4f, 0.4f),
                   mix(kBlossomShadow, kBlossomMid, random.uniform(0.3f, 0.9f)), random.uniform(0.2f, 0.5f));
  }
}

// Five round petals round a deeper centre; small ones are just a dab.
void paint_flower(Canvas& canvas, const Piece& piece, Random& random) {
  const float r = piece.ra;
  if (r < 3.0f) {
    canvas.disc(piece.a.x, piece.a.y, r, piece.colour, piece.alpha, 1.5f);
    return;
  }
  const float turn = random.uniform(0, 2 * kPi / 5);
  for (int i = 0; i < 5; ++i) {
    const float a = turn + 2 * kPi * static_cast<float>(i) / 5.0f;
    const Rgb shade = mix(piece.colour, kBlossomLight, 0.1f * static_cast<float>(i % 2));
    canvas.disc(piece.a.x + std::cos(a) * r * 0.5f, piece.a.y + std::sin(a) * r * 0.5f, r * 0.55f, shade, piece.alpha,
                1.2f);
  }
  canvas.disc(piece.a.x, piece.a.y, r * 0.22f, mix(piece.colour, kBlossomDeep, 0.7f), piece.alpha, 1.0f);
}

void paint_trunk(TreeGrower& tree, Point base, Point top, float base_radius, float top_radius) {
  Random random(7);
  // An old cherry's trunk is a bundle of twisted fibres: each fibre winds
  // round the axis, lit where it faces the light from the front left, and
  // the fibres spread into roots at the foot.
  const int fibres = 9;
  const int steps = 110;
  for (int f = 0; f < fibres; ++f) {
    const float phase = 2.0f * kPi * static_cast<float>(f) / static_cast<float>(fibres) + random.uniform(0, 0.5f);
    const float twist = random.uniform(2.0f, 3.0f);
    Point previous{};
    float previous_radius = 0;
    for (int i = 0; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      const float bow = std::sin(t * kPi) * (top.x - base.x + 40.0f * (top.y - base.y) / 600.0f);
      const Point axis{base.x + (top.x - base.x) * t + bow * 0.5f, base.y + (top.y - base.y) * t};
      const float roots = std::exp(-t * 9.0f);
      const float radius = base_radius + (top_radius - base_radius) * std::sqrt(t) + base_radius * 0.9f * roots;
      const float angle = phase + t * twist;
      const Point p{axis.x + std::sin(angle) * radius * (0.68f + 0.3f * roots), axis.y};
      const float facing = std::cos(angle);
      const float light = clamp01(0.6f * facing - 0.5f * std::sin(angle));
      const float grain = 0.75f + 0.35f * noise(t * 24.0f, static_cast<float>(f) * 3.1f, 35);
      const float fibre_radius = radius * 0.42f;
      if (i > 0) {
        const Rgb colour = mix(kBark, kBarkLight, light * 0.85f) * grain;
        tree.wood(previous, p, previous_radius, fibre_radius, facing * 0.05f, colour);
      }
      previous = p;
      previous_radius = fibre_radius;
    }
  }
}

void paint_falling_petals(Canvas& canvas, float tree_x, float ground, float scale, Random& random) {
  const float w = static_cast<float>(canvas.width());
  for (int i = 0; i < 90; ++i) {
    const float x = tree_x + random.bell() * w * 0.7f;
    const float y = random.uniform(0.15f, 1.0f) * ground;
    const float r = random.uniform(2.0f, 3.6f) * scale;
    canvas.ellipse(x, y, r * 1.3f, r * 0.75f, random.uniform(0, kPi), mix(kBlossomMid, kBlossomLight, random.unit()),
                   random.uniform(0.6f, 0.95f));
  }
  // A few close to the eye, out of focus.
  for (int i = 0; i < 8; ++i) {
    const float x = random.uniform(0, w);
    const float y = random.uniform(0.1f, 0.95f) * static_cast<float>(canvas.height());
    const float r = random.uniform(8.0f, 18.0f) * scale;
    canvas.disc(x, y, r, kBlossomLight, 0.22f, r * 0.8f);
  }
}

}  // namespace

Canvas paint_weeping_cherry(int width, int height) {
  Canvas canvas(width, height);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float scale = h / 1080.0f;
  const float horizon = h * 0.80f;
  const float ground = h * 0.86f;
  const float tree_x = w * 0.5f;

  // Each part draws its own numbers, so that changing one part leaves the
  // others as they were.
  Random sky_random(3);
  paint_sky(canvas, horizon, scale, sky_random);
  paint_hills(canvas, horizon, scale);
  paint_ground(canvas, ground, tree_x, scale);

  const Point base{tree_x, ground + 45.0f * scale};
  const Point top{tree_x - 20.0f * scale, h * 0.45f};
  // Of the trees this grower makes, this one has the fullest, most even dome.
  TreeGrower tree(13, scale, h * 0.1f, ground + 40.0f * scale);
  Random& random = tree.random();
  paint_trunk(tree, base, top, 44.0f * scale, 26.0f * scale);

  // The main limbs leave the top of the trunk fanning out and upwards; two
  // lower ones reach out sideways.
  const float limb_angles[] = {-2.5f, -2.15f, -1.8f, -1.45f, -1.15f, -0.85f, -0.55f};
  for (float angle : limb_angles) {
    // Limbs that set off straight up are shorter, so that the crown stays a
    // dome instead of growing spires.
    const float upright = std::abs(std::cos(angle));
    const Point start{top.x + random.bell() * 18.0f * scale, top.y + random.uniform(0.0f, 60.0f) * scale};
    tree.branch(start, angle + random.bell() * 0.1f, 17.0f * scale,
                random.uniform(560.0f, 680.0f) * (0.6f + 0.4f * upright) * scale, random.bell(), 0);
  }
  const Point fork{tree_x - 10.0f * scale, h * 0.58f};
  tree.branch(fork, -2.85f, 15.0f * scale, 700.0f * scale, 0.3f, 0, 0.14f);
  tree.branch(fork, -0.3f, 15.0f * scale, 700.0f * scale, -0.3f, 0, 0.14f);

  std::vector<Piece>& pieces = tree.pieces();
  Random flower_random(5);
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.z < b.z; });
  for (const Piece& piece : pieces) {
    if (piece.wood) {
      canvas.stroke(piece.a.x, piece.a.y, piece.ra, piece.b.x, piece.b.y, piece.rb, piece.colour, piece.alpha);
    } else {
      paint_flower(canvas, piece, flower_random);
    }
  }

  Random petal_random(9);
  paint_foreground(canvas, ground, tree_x, scale, petal_random);
  paint_falling_petals(canvas, tree_x, ground, scale, petal_random);

  // A soft bloom round the blossom, and the corners dimmed.
  const Canvas bloom = blurred(canvas, 4, 10);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb b = bloom.at(x, y);
      const float bright = smoothstep(0.5f, 0.95f, (b.r + b.g + b.b) / 3.0f);
      canvas.at(x, y) = (canvas.at(x, y) + b * (bright * 0.22f)) * vignette(x, y, w, h, 0.35f);
    }
  }
  return canvas;
}

}  // namespace mirupon::pictures
