// Our own blending of letters and plates into a band, byte for byte against
// what SDL's software renderer writes for the same requests into an RGB888
// surface: every coverage and every destination value under the colours
// and fades the engine draws with, every plate colour and alpha over every
// destination value, and whole requests placed, cut and clipped in a band.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/band_blend.h"
#include "platform/band_frame.h"
#include "platform/device_renderer.h"
#include "platform/image.h"
#include "platform/scene.h"
#include "platform/sprite_drawing.h"
#include "platform/texture.h"

namespace mirupon::render {
namespace {

constexpr int kSide = 256;
constexpr std::uint32_t kShown = 0x00FFFFFFu;  // the band's fourth byte is never shown

// A band that keeps what it is given: only its surface is used here.
class KeptBand final : public BandFrame {
 public:
  explicit KeptBand(SDL_Surface* surface) : BandFrame(surface) {}
  void flush() override {}
  Image read(int, int) const override { return {}; }

 private:
  void send(const SDL_Rect&) override {}
};

// SDL's software renderer drawing into an RGB888 surface, set up as a band
// device is, beside a second surface of the same size for our own code.
class BandBlend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sdl_blends_alike()) GTEST_SKIP() << "this SDL is not 2.26: bands are drawn by SDL alone";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    sdl_surface = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_RGB888);
    own_surface = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(sdl_surface, nullptr);
    ASSERT_NE(own_surface, nullptr);
    for (auto [made, surface] : {std::pair{&sdl, sdl_surface}, std::pair{&own, own_surface}}) {
      made->renderer = SDL_CreateSoftwareRenderer(surface);
      ASSERT_NE(made->renderer, nullptr) << SDL_GetError();
      made->token = std::make_shared<RendererToken>(RendererToken{made->renderer});
      made->software = true;
      made->window_format = SDL_PIXELFORMAT_RGB888;
    }
    // Only a band device keeps letters as coverage.
    own.bands = std::make_unique<KeptBand>(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGB888));
    own.presentation = Presentation::kBands;
  }
  void TearDown() override {
    if (!sdl_surface) return;
    for (DeviceRenderer* made : {&sdl, &own}) {
      made->bands.reset();
      made->token.reset();
      if (made->renderer) SDL_DestroyRenderer(made->renderer);
    }
    SDL_FreeSurface(sdl_surface);
    SDL_FreeSurface(own_surface);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  static std::uint32_t* pixels(SDL_Surface* surface) { return static_cast<std::uint32_t*>(surface->pixels); }
  static BandPixels band(SDL_Surface* surface) { return BandPixels{pixels(surface), surface->pitch / 4}; }
  // Both surfaces start as `start` (kSide x kSide).
  void start_from(const std::vector<std::uint32_t>& start) {
    for (SDL_Surface* surface : {sdl_surface, own_surface}) {
      for (int y = 0; y < kSide; ++y) {
        std::memcpy(static_cast<char*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch,
                    start.data() + static_cast<std::ptrdiff_t>(y) * kSide, kSide * 4);
      }
    }
  }
  void sdl_draw(const DrawRequest& request) { draw_request(sdl, request); }
  void sdl_finish() { ASSERT_EQ(SDL_RenderFlush(sdl.renderer), 0) << SDL_GetError(); }
  // The first shown difference between the surfaces, described; empty when equal.
  std::string difference(SDL_Surface* mine, const std::function<std::string(int, int)>& what) const {
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const std::uint32_t want = pixels(sdl_surface)[y * sdl_surface->pitch / 4 + x] & kShown;
        const std::uint32_t got = pixels(mine)[y * mine->pitch / 4 + x] & kShown;
        if (got != want) {
          std::ostringstream out;
          out << "at (" << x << ", " << y << ") " << what(x, y) << ": SDL wrote " << std::hex << want << ", ours "
              << got;
          return out.str();
        }
      }
    }
    return {};
  }

  DeviceRenderer sdl;  // SDL draws everything into sdl_surface
  DeviceRenderer own;  // a band device on own_surface
  SDL_Surface* sdl_surface = nullptr;
  SDL_Surface* own_surface = nullptr;
};

// Row y holds destination value y in red, 255 - y in green and a
// permutation of y in blue, the same across the row.
std::vector<std::uint32_t> destinations_by_row() {
  std::vector<std::uint32_t> start(kSide * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    const std::uint32_t pixel = 0xFF000000u | y << 16 | (255 - y) << 8 | ((y * 7 + 11) & 255);
    for (std::uint32_t x = 0; x < kSide; ++x) start[y * kSide + x] = pixel;
  }
  return start;
}

TEST_F(BandBlend, LettersBlendAsSdlBlendsEveryCoverageOverEveryDestination) {
  // White textures whose column x has coverage x: one copied one texel to
  // one pixel, one a row higher that SDL scales to the surface's height.
  Texture letters, taller;
  for (auto [texture, rows] : {std::pair{&letters, kSide}, std::pair{&taller, kSide + 1}}) {
    Image image{kSide, rows, std::vector<std::uint32_t>(static_cast<std::size_t>(kSide) * rows)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
      image.pixels[i] = static_cast<std::uint32_t>(i % kSide) << 24 | 0x00FFFFFFu;
    }
    texture->assign(image);
  }
  std::vector<std::uint8_t> coverage(kSide * kSide);
  for (std::size_t i = 0; i < coverage.size(); ++i) coverage[i] = static_cast<std::uint8_t>(i % kSide);
  // Every fade of white, black and a colour; every value of each channel
  // opaque and half faded. Scaled, a few of them.
  struct Blit {
    std::uint32_t colour;
    TexelCopy copy;
  };
  std::vector<Blit> blits;
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t rgb : {0xFFFFFFu, 0x000000u, 0xE05A13u}) blits.push_back({a << 24 | rgb, TexelCopy::kOneToOne});
  }
  for (std::uint32_t v = 0; v < 256; ++v) {
    for (std::uint32_t a : {255u, 128u}) {
      blits.push_back({a << 24 | v << 16 | (255 - v) << 8 | ((v * 29 + 7) & 255), TexelCopy::kOneToOne});
    }
  }
  for (std::uint32_t colour : {0xFFFFFFFFu, 0x80FFFFFFu, 0xFF3AE748u, 0x40E05A13u})
    blits.push_back({colour, TexelCopy::kScaled});
  SDL_Surface* plain_surface = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_RGB888);
  ASSERT_NE(plain_surface, nullptr);
  const std::vector<std::uint32_t> start = destinations_by_row();
  for (const Blit& blit : blits) {
    start_from(start);
    std::memcpy(plain_surface->pixels, own_surface->pixels, static_cast<std::size_t>(own_surface->pitch) * kSide);
    DrawRequest request = whole_texture_request(letters, 0, 0, blit.colour);
    if (blit.copy == TexelCopy::kScaled) {
      request = whole_texture_request(taller, 0, 0, blit.colour);
      request.corners[2].y = request.corners[3].y = kSide;
    }
    sdl_draw(request);
    sdl_finish();
    blend_coverage(band(own_surface), 0, 0, kSide, kSide, coverage.data(), kSide, blit.colour, blit.copy);
    plain::blend_coverage(band(plain_surface), 0, 0, kSide, kSide, coverage.data(), kSide, blit.colour, blit.copy);
    const auto what = [&](int x, int y) {
      std::ostringstream out;
      out << "coverage " << x << " colour " << std::hex << blit.colour
          << (blit.copy == TexelCopy::kScaled ? " scaled" : "") << " over "
          << start[static_cast<std::size_t>(y) * kSide];
      return out.str();
    };
    ASSERT_EQ(difference(own_surface, what), "");
    ASSERT_EQ(difference(plain_surface, what), "") << "(plain)";
  }
  SDL_FreeSurface(plain_surface);
}

TEST_F(BandBlend, PlatesBlendAsSdlFillsEveryColourAndAlphaOverEveryDestination) {
  // Column x holds destination value x in red, 255 - x in green and a
  // permutation of x in blue; row r is filled with value r in each channel.
  std::vector<std::uint32_t> start(kSide * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      start[y * kSide + x] = 0xFF000000u | x << 16 | (255 - x) << 8 | ((x * 7 + 11) & 255);
    }
  }
  SDL_Surface* plain_surface = SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_RGB888);
  ASSERT_NE(plain_surface, nullptr);
  std::vector<Texture> plates(kSide);
  for (std::uint32_t a = 0; a < 256; ++a) {
    start_from(start);
    std::memcpy(plain_surface->pixels, own_surface->pixels, static_cast<std::size_t>(own_surface->pitch) * kSide);
    for (std::uint32_t r = 0; r < 256; ++r) {
      const std::uint32_t colour = a << 24 | r << 16 | (255 - r) << 8 | (r ^ 0xA5u);
      plates[r].set_solid(kSide, 1, colour);
      sdl_draw(whole_texture_request(plates[r], 0, static_cast<int>(r), 0xFFFFFFFF));
      blend_fill(band(own_surface), 0, static_cast<int>(r), kSide, 1, colour);
      plain::blend_fill(band(plain_surface), 0, static_cast<int>(r), kSide, 1, colour);
    }
    sdl_finish();
    const auto what = [&](int x, int y) {
      std::ostringstream out;
      out << "alpha " << a << " value " << y << " over " << std::hex << start[static_cast<std::size_t>(x)];
      return out.str();
    };
    ASSERT_EQ(difference(own_surface, what), "");
    ASSERT_EQ(difference(plain_surface, what), "") << "(plain)";
  }
  SDL_FreeSurface(plain_surface);
}

// A texture of `width` x `height` white texels of varied coverage (0 and
// 255 among them), or of one other colour when `white` is false.
Image letter_texels(int width, int height, bool white) {
  Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  std::uint32_t seed = 12345;
  for (std::uint32_t& texel : image.pixels) {
    seed = seed * 1103515245u + 12345u;
    const std::uint32_t pick = (seed >> 16) % 4;
    const std::uint32_t alpha = pick == 0 ? 0 : pick == 1 ? 255 : (seed >> 8) & 255;
    texel = alpha << 24 | (white ? 0xFFFFFFu : 0x80C040u);
  }
  return image;
}

// White texels in strokes: runs of clear, opaque and partly covered texels,
// longer and shorter than the sixteen a vector loop takes at once.
Image stroke_texels(int width, int height) {
  Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int run = (x + 5 * y) / 19 % 3;
      const std::uint32_t alpha = run == 0 ? 0 : run == 1 ? 255 : static_cast<std::uint32_t>(x * 37 + y) & 255;
      image.pixels[static_cast<std::size_t>(y * width + x)] = alpha << 24 | 0xFFFFFFu;
    }
  }
  return image;
}

TEST_F(BandBlend, RequestsDrawnByOurCodeLandWhereSdlDrawsThem) {
  Texture letters, odd, strokes, coloured, plate;
  letters.assign(letter_texels(24, 16, true));
  strokes.assign(stroke_texels(101, 9));
  odd.assign(letter_texels(5, 15, true));
  coloured.assign(letter_texels(9, 7, false));
  plate.set_solid(30, 50, 0xBB204080);
  DrawRequest top_half = whole_texture_request(letters, 100, 40, 0xFFFFFFFF);
  top_half.corners[2] = Corner{0, 8, 0, 0.5f};
  top_half.corners[3] = Corner{24, 8, 1, 0.5f};
  DrawRequest right_part = whole_texture_request(letters, 130, 60, 0xC0FFE0A0);
  right_part.corners = {Corner{0, 0, 0.25f, 0.25f}, Corner{18, 0, 1, 0.25f}, Corner{0, 12, 0.25f, 1},
                        Corner{18, 12, 1, 1}};
  // Texels cut at no whole texel: SDL cuts each edge down to one, and
  // scales what it copies when that is not the request's size (here the
  // 4.8 rows come to 4, drawn as 5, and 8 rows of the odd texture's bottom
  // half as 7; 7.68 texels in, the part starts at 7).
  DrawRequest cut_part = whole_texture_request(letters, 30, 110, 0x80FFFFFF);
  cut_part.corners = {Corner{0, 0, 0.32f, 0}, Corner{17, 0, 1, 0}, Corner{0, 8, 0.32f, 0.5f}, Corner{17, 8, 1, 0.5f}};
  DrawRequest odd_top_half = whole_texture_request(odd, 200, 100, 0xFF3AE748);
  odd_top_half.corners[2] = Corner{0, 7, 0, 0.5f};
  odd_top_half.corners[3] = Corner{5, 7, 1, 0.5f};
  DrawRequest odd_bottom_half = whole_texture_request(odd, 200, 110, 0xFF3AE748);
  odd_bottom_half.corners = {Corner{0, 0, 0, 0.5f}, Corner{5, 0, 1, 0.5f}, Corner{0, 7, 0, 1}, Corner{5, 7, 1, 1}};
  DrawRequest clipped_scaled = odd_bottom_half;
  clipped_scaled.x = 237;
  DrawRequest uneven_rows = whole_texture_request(letters, 160, 20, 0xFFFFFFFF);
  uneven_rows.corners[2] = Corner{0, 5, 0, 0.3f};
  uneven_rows.corners[3] = Corner{24, 5, 1, 0.3f};
  DrawRequest stretched = whole_texture_request(letters, 10, 150, 0xFFFFFFFF);
  for (Corner& corner : stretched.corners) corner.x *= 2;
  DrawRequest half_pixel = whole_texture_request(letters, 60, 150, 0xFFFFFFFF);
  half_pixel.x += 0.5f;
  DrawRequest tilted = whole_texture_request(letters, 120, 150, 0xFFFFFFFF);
  tilted.corners[1].y += 3;
  DrawRequest stretched_plate = whole_texture_request(plate, 180, 120, 0x80FFFFFF);
  stretched_plate.corners[1].x = 60;
  stretched_plate.corners[3].x = 60;
  struct Case {
    const char* name;
    DrawRequest request;
    bool ours;
  };
  // The clip below cuts the first three and the plate at the band's edges.
  const std::vector<Case> cases = {
      {"letters over the left edge", whole_texture_request(letters, -5, 3, 0xFFFFFFFF), true},
      {"faded letters over the top", whole_texture_request(letters, 40, -9, 0x60FFFFFF), true},
      {"coloured letters past the clip", whole_texture_request(letters, 235, 190, 0xFF3AE748), true},
      {"strokes", whole_texture_request(strokes, 3, 120, 0xFFFFFFFF), true},
      {"strokes in an opaque colour", whole_texture_request(strokes, 110, 130, 0xFF3AE748), true},
      {"faded strokes", whole_texture_request(strokes, 120, 140, 0x9FE05A13), true},
      {"a plate over the corner", whole_texture_request(plate, -3, -2, 0xFFFFFFFF), true},
      {"a faded plate, stretched", stretched_plate, true},
      {"the top half of the letters", top_half, true},
      {"a part from a quarter in", right_part, true},
      {"a part cut at no whole texel", cut_part, true},
      {"the top half of an odd number of rows", odd_top_half, true},
      {"the bottom half of an odd number of rows, scaled", odd_bottom_half, true},
      {"rows scaled to the request's height", uneven_rows, true},
      {"rows scaled and cut by the clip", clipped_scaled, false},
      {"letters stretched", stretched, false},
      {"letters at half a pixel", half_pixel, false},
      {"letters tilted", tilted, false},
      {"a texture of another colour", whole_texture_request(coloured, 70, 70, 0xFFFFFFFF), false},
  };
  const SDL_Rect clip{0, 0, 240, 200};
  std::vector<std::uint32_t> start(kSide * kSide);
  for (std::size_t i = 0; i < start.size(); ++i)
    start[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  start_from(start);
  ASSERT_EQ(SDL_RenderSetClipRect(sdl.renderer, &clip), 0);
  ASSERT_EQ(SDL_RenderSetClipRect(own.renderer, &clip), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sdl_draw(c.request);
    sdl_finish();
    const std::optional<DirectDrawing> direct = direct_drawing(own, c.request, clip);
    EXPECT_EQ(direct.has_value(), c.ours);
    if (direct) {
      draw_direct(*direct, band(own_surface), clip);
    } else {
      // What our code leaves to SDL, SDL draws into our surface too.
      draw_request(own, c.request);
      ASSERT_EQ(SDL_RenderFlush(own.renderer), 0);
    }
    EXPECT_EQ(difference(own_surface, [](int, int) { return std::string(); }), "");
  }
}

}  // namespace
}  // namespace mirupon::render
