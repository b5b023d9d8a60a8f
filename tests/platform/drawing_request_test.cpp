// The drawing request on SDL's software renderer, checked pixel by pixel
// against result = source x source alpha + destination x (1 - source alpha),
// the source being the nearest texel times the request's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/debug_log.h"
#include "platform/render_device.h"
#include "platform/scene.h"
#include "tests/support/temp_folder.h"

namespace mirupon::render {
namespace {

// Every frame is cleared to this opaque colour, and any pixel no request covers must still hold
// it.
constexpr std::uint32_t kBackground = 0xFF204060;

// Takes one 8-bit channel from a packed ARGB value: shift 24 gives alpha, 16 red, 8 green, 0 blue.
int channel(std::uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 255u); }

// The formula, per colour channel.
std::uint32_t expected_pixel(std::uint32_t texel, std::uint32_t color, std::uint32_t destination) {
  // The effective alpha multiplies the texel's alpha by the colour's: texel 0x80 with colour 0xC0
  // gives 0.502 × 0.753 ≈ 0.378.
  const double alpha = channel(texel, 24) / 255.0 * (channel(color, 24) / 255.0);
  // The result's alpha is fixed at 0xFF because the background is opaque; only red, green and blue
  // are computed.
  std::uint32_t result = 0xFF000000u;
  for (int shift : {16, 8, 0}) {
    const double source = channel(texel, shift) / 255.0 * (channel(color, shift) / 255.0);
    const double value = source * alpha + channel(destination, shift) / 255.0 * (1 - alpha);
    // Adding 0.5 rounds to the nearest level: for example, opaque full red over the background's
    // red of 0x20 gives 1.0 × 255 + 0.5, which stays 255.
    result |= static_cast<std::uint32_t>(value * 255.0 + 0.5) << shift;
  }
  return result;
}

::testing::AssertionResult near(std::uint32_t got, std::uint32_t want, int x, int y) {
  // Each colour channel may differ by up to 2 of 255 and still pass; alpha is not compared.
  for (int shift : {16, 8, 0}) {
    if (std::abs(channel(got, shift) - channel(want, shift)) > 2) {
      return ::testing::AssertionFailure()
             << "pixel (" << x << ", " << y << ") is " << std::hex << got << ", expected " << want;
    }
  }
  return ::testing::AssertionSuccess();
}

class DrawingRequest : public ::testing::Test {
 protected:
  DrawingRequest() {
    DeviceConfig config;
    // A 40 × 30 offscreen device. Every test reads its frames back with read_pixels.
    config.kind = DeviceConfig::Kind::kOffscreen;
    config.width = 40;
    config.height = 30;
    device = RenderDevice::create(config);
    scene = std::make_unique<DeviceScene>(*device);
    // 4 x 2 texels: opaque, half and quarter transparent, fully transparent.
    const std::vector<std::uint32_t> texels = {0xFFFF0000, 0x80FFFFFF, 0x00123456, 0xC0408020,
                                               0xFF00FF00, 0x400000FF, 0xFFFFFFFF, 0x20F0E0D0};
    Image image{4, 2, texels};
    texture.assign(image);
  }

  // Clears, queues the requests in the given order and renders, then reads back the whole frame.
  Image draw(std::initializer_list<DrawRequest> requests) {
    scene->clear(kBackground);
    for (const DrawRequest& r : requests) scene->queue(r);
    scene->render();
    return device->read_pixels();
  }

  std::unique_ptr<RenderDevice> device;
  // The scene is built on *device; declaring device first means the scene is destroyed before the
  // device it uses.
  std::unique_ptr<DeviceScene> scene;
  Texture texture;
};

TEST_F(DrawingRequest, WholeTextureAtItsOwnSizeFollowsTheBlendingFormula) {
  // The colours are: no change, a tint with partial alpha, an opaque tint, and half alpha alone.
  for (const std::uint32_t color : {0xFFFFFFFFu, 0xC0C08040u, 0xFF3AE748u, 0x80FFFFFFu}) {
    // At (5, 7) the 4 × 2 texture covers x 5–8 and y 7–8, which is the inside test below.
    const Image frame = draw({whole_texture_request(texture, 5, 7, color)});
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 5 && x < 9 && y >= 7 && y < 9;
        const std::uint32_t want =
            inside ? expected_pixel(texture.image().at(x - 5, y - 7), color, kBackground) : kBackground;
        ASSERT_TRUE(near(frame.at(x, y), want, x, y)) << "colour " << std::hex << color;
      }
    }
  }
}

TEST_F(DrawingRequest, StretchedRequestPicksTheNearestTexel) {
  DrawRequest request = whole_texture_request(texture, 10, 4, 0xFFFFFFFF);
  // Scaling the corner offsets by 3 gives a 12 × 6 quad, so each texel covers a 3 × 3 block and
  // pixel x maps to texel x / 3.
  for (Corner& corner : request.corners) {
    corner.x *= 3;
    corner.y *= 3;
  }
  const Image frame = draw({request});
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 12; ++x) {
      ASSERT_TRUE(near(frame.at(10 + x, 4 + y),
                       expected_pixel(texture.image().at(x / 3, y / 3), 0xFFFFFFFF, kBackground), x, y));
    }
  }
}

TEST_F(DrawingRequest, PartOfTheTextureShowsOnlyThatPart) {
  // The top half at its own size, and the left half, as the docking and
  // scatter displays ask for them.
  DrawRequest top = whole_texture_request(texture, 2, 2, 0xFFFFFFFF);
  // Corners are x, y, u, v, with x and y relative to the request. Moving the bottom corners to y 1
  // and v 0.5 puts texel row 0 into a single pixel row.
  top.corners[2] = Corner{0, 1, 0, 0.5f};
  top.corners[3] = Corner{4, 1, 1, 0.5f};
  DrawRequest bottom = whole_texture_request(texture, 2, 10, 0xFFFFFFFF);
  // All four corners span v 0.5–1, so texel row 1 is drawn at the top of the quad.
  bottom.corners = {Corner{0, 0, 0, 0.5f}, Corner{4, 0, 1, 0.5f}, Corner{0, 1, 0, 1}, Corner{4, 1, 1, 1}};
  DrawRequest left = whole_texture_request(texture, 20, 20, 0xFFFFFFFF);
  // The right corners at x 2 and u 0.5 keep only texel columns 0–1, at their own size.
  left.corners[1] = Corner{2, 0, 0.5f, 0};
  left.corners[3] = Corner{2, 2, 0.5f, 1};
  const Image frame = draw({top, bottom, left});
  for (int x = 0; x < 4; ++x) {
    EXPECT_TRUE(near(frame.at(2 + x, 2), expected_pixel(texture.image().at(x, 0), 0xFFFFFFFF, kBackground), x, 0));
    // The row under each one-row quad must still show the background.
    EXPECT_TRUE(near(frame.at(2 + x, 3), kBackground, x, 1));
    EXPECT_TRUE(near(frame.at(2 + x, 10), expected_pixel(texture.image().at(x, 1), 0xFFFFFFFF, kBackground), x, 1));
    EXPECT_TRUE(near(frame.at(2 + x, 11), kBackground, x, 2));
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t want =
          x < 2 ? expected_pixel(texture.image().at(x, y), 0xFFFFFFFF, kBackground) : kBackground;
      EXPECT_TRUE(near(frame.at(20 + x, 20 + y), want, x, y));
    }
  }
}

TEST_F(DrawingRequest, AOneColouredTextureIsDrawnAsAFilledRectangle) {
  // A plate: one colour, no pixels kept, drawn whole, faded, and in part
  // (the scatter display's piece of a plate), stretched like any texture.
  Texture plate;
  // set_solid keeps a size and a colour only; the pixels vector stays empty, as the next line
  // checks.
  plate.set_solid(6, 4, 0xBB123456);
  ASSERT_TRUE(plate.image().pixels.empty());
  DrawRequest whole = whole_texture_request(plate, 1, 1, 0xFFFFFFFF);
  DrawRequest faded = whole_texture_request(plate, 10, 1, 0x80FFFFFF);
  DrawRequest piece = whole_texture_request(plate, 20, 1, 0xFFFFFFFF);
  // The right corners go to x 3 and u 0.5, and the bottom corners to y 8: half the plate's width,
  // drawn twice its height, giving a 3 × 8 block of the one colour.
  piece.corners[1] = Corner{3, 0, 0.5f, 0};
  piece.corners[3] = Corner{3, 8, 0.5f, 1};
  piece.corners[2] = Corner{0, 8, 0, 1};
  const Image frame = draw({whole, faded, piece});
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      std::uint32_t want = kBackground;
      // Each block follows the formula with the plate's colour as the texel; anywhere else the
      // background stays.
      if (x >= 1 && x < 7 && y >= 1 && y < 5) want = expected_pixel(0xBB123456, 0xFFFFFFFF, kBackground);
      if (x >= 10 && x < 16 && y >= 1 && y < 5) want = expected_pixel(0xBB123456, 0x80FFFFFF, kBackground);
      if (x >= 20 && x < 23 && y >= 1 && y < 9) want = expected_pixel(0xBB123456, 0xFFFFFFFF, kBackground);
      ASSERT_TRUE(near(frame.at(x, y), want, x, y));
    }
  }
  // fill() recolours it; set_size() makes it an ordinary texture again.
  plate.fill(0xFF00FF00);
  EXPECT_EQ(plate.solid_color(), 0xFF00FF00u);
  EXPECT_TRUE(near(draw({whole_texture_request(plate, 1, 1, 0xFFFFFFFF)}).at(3, 3), 0xFF00FF00, 3, 3));
  // After set_size the plate is no longer solid, and its new 2 × 2 pixels leave the background at
  // (1, 1) showing.
  plate.set_size(2, 2);
  EXPECT_FALSE(plate.solid_color());
  EXPECT_TRUE(near(draw({whole_texture_request(plate, 1, 1, 0xFFFFFFFF)}).at(1, 1), kBackground, 1, 1));
}

TEST_F(DrawingRequest, RequestsBlendInTheOrderQueuedAndAreForgottenAfterTheFrame) {
  // Red is opaque and blue has half alpha. Blue's square at (2, 2) overlaps red's at (1, 1) on
  // pixels 2–3.
  Texture red, blue;
  red.set_size(3, 3);
  red.fill(0xFFFF0000);
  blue.set_size(3, 3);
  blue.fill(0x800000FF);
  const Image frame =
      draw({whole_texture_request(red, 1, 1, 0xFFFFFFFF), whole_texture_request(blue, 2, 2, 0xFFFFFFFF)});
  EXPECT_TRUE(near(frame.at(1, 1), 0xFFFF0000, 1, 1));
  // At (2, 2) blue blends over red, not over the background, which shows red was drawn first.
  EXPECT_TRUE(near(frame.at(2, 2), expected_pixel(0x800000FF, 0xFFFFFFFF, 0xFFFF0000), 2, 2));
  // (4, 4) lies inside blue's square only, so there blue blends over the background.
  EXPECT_TRUE(near(frame.at(4, 4), expected_pixel(0x800000FF, 0xFFFFFFFF, kBackground), 4, 4));
  // The queue is empty after render, so the next frame starts with no requests.
  EXPECT_EQ(scene->queued(), 0u);
  const Image next = draw({});
  EXPECT_TRUE(near(next.at(2, 2), kBackground, 2, 2));
}

TEST_F(DrawingRequest, ColourOfOneRequestDoesNotLeakIntoTheNext) {
  // The software renderer leaves a copied quad's colour as the texture's
  // modulation; the next request of the same texture must not inherit it.
  const Image frame =
      draw({whole_texture_request(texture, 0, 0, 0x80102030), whole_texture_request(texture, 10, 10, 0xFFFFFFFF)});
  // The second request, in opaque white, must match the plain formula; a tint carried over from
  // 0x80102030 would darken it.
  EXPECT_TRUE(near(frame.at(10, 10), expected_pixel(texture.image().at(0, 0), 0xFFFFFFFF, kBackground), 10, 10));
}

TEST_F(DrawingRequest, PartlyOffScreenIsClipped) {
  // At (-2, -1), screen pixel (0, 0) is texel (2, 1). At (38, 29) only a 2 × 1 corner fits, so
  // (39, 29) is texel (1, 0).
  const Image frame =
      draw({whole_texture_request(texture, -2, -1, 0xFFFFFFFF), whole_texture_request(texture, 38, 29, 0xFFFFFFFF)});
  EXPECT_TRUE(near(frame.at(0, 0), expected_pixel(texture.image().at(2, 1), 0xFFFFFFFF, kBackground), 0, 0));
  EXPECT_TRUE(near(frame.at(39, 29), expected_pixel(texture.image().at(1, 0), 0xFFFFFFFF, kBackground), 39, 29));
}

TEST_F(DrawingRequest, ChangedTextureIsDrawnWithItsNewContentAndSurvivesAReset) {
  const DrawRequest request = whole_texture_request(texture, 5, 5, 0xFFFFFFFF);
  draw({request});
  // The texture is changed after being drawn once, so the next frame must show its new content
  // rather than what the device drew before.
  texture.fill(0xFF00FFFF);
  Image frame = draw({request});
  EXPECT_TRUE(near(frame.at(6, 6), 0xFF00FFFF, 6, 6));
  // After reset the device must report kReady, and the same request must still draw the filled
  // colour.
  device->reset();
  EXPECT_EQ(device->state(), DeviceState::kReady);
  frame = draw({request});
  EXPECT_TRUE(near(frame.at(6, 6), 0xFF00FFFF, 6, 6));
}

TEST_F(DrawingRequest, AnOpaqueFullFramePictureStandsInForTheClear) {
  Texture photo;
  photo.assign(Image{2, 2, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC}});
  DrawRequest full = whole_texture_request(photo, 0, 0, 0xFFFFFFFF);
  for (auto& corner : full.corners) {
    corner.x *= 20;  // 2 x 2 texels stretched over the 40 x 30 frame
    corner.y *= 15;
  }
  const Image covered = draw({full});
  // Exact equality at both corners: with an opaque picture over the whole frame, nothing of the
  // background shows through.
  EXPECT_EQ(covered.at(0, 0) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(covered.at(39, 29) & 0xFFFFFF, 0xAABBCCu);

  // A picture that leaves a margin, or a translucent one, keeps the clear.
  DrawRequest margin = full;
  // Shifted one pixel right, column 0 is left uncovered and must show the clear colour.
  margin.x = 1;
  const Image framed = draw({margin});
  EXPECT_TRUE(near(framed.at(0, 10), kBackground, 0, 10));
  DrawRequest faded = full;
  // At half alpha the result must blend with the clear colour, which shows the clear still
  // happened.
  faded.color = 0x80FFFFFF;
  const Image blended = draw({faded});
  EXPECT_TRUE(near(blended.at(0, 0), expected_pixel(0xFF112233, 0x80FFFFFF, kBackground), 0, 0));
}

TEST_F(DrawingRequest, EmptyTextureDrawsNothing) {
  Texture empty;
  // A default Texture has no size, so its request leaves the frame as cleared.
  const Image frame = draw({whole_texture_request(empty, 0, 0, 0xFFFFFFFF)});
  EXPECT_TRUE(near(frame.at(0, 0), kBackground, 0, 0));
}

TEST(RenderDevice, OffscreenDeviceReportsItsSizeAndFormat) {
  // The kind is left at its default; the checks below show that default is an offscreen, software,
  // ARGB8888 device.
  DeviceConfig config;
  config.width = 64;
  config.height = 48;
  auto device = RenderDevice::create(config);
  EXPECT_EQ(device->width(), 64);
  EXPECT_EQ(device->height(), 48);
  EXPECT_TRUE(device->is_software());
  EXPECT_EQ(device->texture_format(), PixelFormat::kArgb8888);
}

}  // namespace
}  // namespace mirupon::render

namespace mirupon::render {
namespace {

TEST(RenderDevice, TextureLargerThanTheDeviceTakesIsDrawnReducedOverItsWholeRectangle) {
  DeviceConfig config;
  config.width = 40;
  config.height = 20;
  // A 4-texel limit forces the 16 × 2 texture to be reduced, yet it must still be drawn over its
  // full 16 × 2 rectangle at (2, 3).
  config.max_texture_size = 4;
  auto device = RenderDevice::create(config);
  EXPECT_EQ(device->max_texture_size(), 4);
  DeviceScene scene(*device);
  Texture wide;  // 16 x 2: left half red, right half green
  wide.set_size(16, 2);
  std::uint32_t* pixels = wide.mutable_pixels();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 16; ++x) pixels[y * 16 + x] = x < 8 ? 0xFFFF0000 : 0xFF00FF00;
  }
  scene.clear(0xFF000000);
  scene.queue(whole_texture_request(wide, 2, 3, 0xFFFFFFFF));
  scene.render();
  const Image frame = device->read_pixels();
  // (2, 3) is the first red column; (17, 4) is the last green column in the last row; (18, 3) is
  // just past the right edge and stays black.
  EXPECT_EQ(frame.at(2, 3) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(frame.at(17, 4) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(frame.at(18, 3) & 0xFFFFFF, 0x000000u);
}

// Rows handed over a few at a time from a picture kept whole.
class RowsOf final : public Texture::RowSource {
 public:
  explicit RowsOf(const Image& image) : image_(image) {}
  // Copies count full rows, starting where the last call stopped, so rows come out top to bottom
  // and are never rewound.
  void next_rows(int count, std::uint32_t* out) override {
    const auto begin = image_.pixels.begin() + static_cast<std::ptrdiff_t>(next_) * image_.width;
    std::copy(begin, begin + static_cast<std::ptrdiff_t>(count) * image_.width, out);
    next_ += count;
  }

 private:
  // Held by value, so the rows do not depend on the caller's image staying alive.
  Image image_;
  int next_ = 0;
};

TEST(RenderDevice, RowsMadeOnDemandDrawAsTheWholePictureDoes) {
  // Each pixel gets an opaque colour derived from its index, so neighbouring rows differ and a
  // misplaced strip would show.
  Image picture{70, 150, std::vector<std::uint32_t>(70 * 150)};
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  struct Case {
    const char* what;
    bool release;
    int max_texture_size;
  };
  // Taken in strip by strip; made whole first where the pixels are kept,
  // and where the device takes the picture only reduced.
  for (const Case& c : {Case{"strips", true, 0}, Case{"kept", false, 0}, Case{"reduced", true, 64}}) {
    DeviceConfig config;
    config.width = 70;
    config.height = 150;
    // The three cases: rows fed strip by strip into a device that releases drawn pixels; rows made
    // whole first when pixels are kept; and a reduced upload under a 64-texel limit.
    config.release_drawn_pixels = c.release;
    config.max_texture_size = c.max_texture_size;
    auto device = RenderDevice::create(config);
    DeviceScene scene(*device);
    const auto frame_of = [&](const Texture& texture) {
      scene.clear(0xFF000000);
      scene.queue(whole_texture_request(texture, 0, 0, 0xFFFFFFFF));
      scene.render();
      return device->read_pixels();
    };
    Texture whole, rows;
    whole.assign(picture, true);
    // assign_rows takes only the size and a RowSource, and the rows are read from it later.
    rows.assign_rows(picture.width, picture.height, std::make_unique<RowsOf>(picture), true);
    EXPECT_EQ(rows.width(), 70);
    EXPECT_EQ(rows.height(), 150);
    const Image want = frame_of(whole);
    // The texture fed from rows must draw pixel for pixel as the whole picture does.
    EXPECT_TRUE(frame_of(rows).pixels == want.pixels) << c.what;
    // Once drawn, the texture no longer holds a row source.
    EXPECT_FALSE(rows.has_row_source()) << c.what;
    // A second picture into the same device copy.
    rows.assign_rows(picture.width, picture.height, std::make_unique<RowsOf>(picture), true);
    EXPECT_TRUE(frame_of(rows).pixels == want.pixels) << c.what;
  }
  // Asked for its pixels, a texture has its rows made there and then.
  Texture rows;
  rows.assign_rows(picture.width, picture.height, std::make_unique<RowsOf>(picture), true);
  // image() asks for every row at once and must match the picture exactly.
  EXPECT_TRUE(rows.image().pixels == picture.pixels);
  EXPECT_FALSE(rows.has_row_source());
  rows.assign_rows(picture.width, picture.height, std::make_unique<RowsOf>(picture), true);
  // fill replaces whatever the row source would have supplied, as far as the last pixel.
  rows.fill(0xFF102030);
  EXPECT_EQ(rows.image().at(69, 149), 0xFF102030u);
}

TEST(RenderDevice, WindowDeviceDrawsLikeTheOffscreenOne) {
  // SDL's dummy video driver gives a window without a display.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Full screen may change the size, so only a positive width is checked there.
  for (const bool full_screen : {false, true}) {
    DeviceConfig config;
    config.kind = DeviceConfig::Kind::kWindow;
    config.full_screen = full_screen;
    config.width = 320;
    config.height = 200;
    config.software = true;
    auto device = RenderDevice::create(config);
    EXPECT_NE(device->window_id(), 0u);
    if (!full_screen) {
      EXPECT_EQ(device->width(), 320);
      EXPECT_EQ(device->height(), 200);
    }
    EXPECT_GT(device->width(), 0);
    DeviceScene scene(*device);
    Texture texture;
    texture.set_size(4, 4);
    texture.fill(0xFF00FF00);
    scene.clear(0xFF000080);
    scene.queue(whole_texture_request(texture, 10, 10, 0xFFFFFFFF));
    scene.render();
    const Image frame = device->read_pixels();
    // The frame is read back before present, and the device must be ready after presenting.
    device->present();
    EXPECT_EQ(frame.at(11, 11) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(frame.at(0, 0) & 0xFFFFFF, 0x000080u);
    EXPECT_EQ(device->state(), DeviceState::kReady);
  }
}

TEST(RenderDeviceDeathTest, FailureIsLoggedWithTheErrorsNameAndEndsTheProgram) {
  mirupon::testing::TempFolder folder;
  const std::string program_folder = folder.path().string() + "/";
  // EXPECT_EXIT runs the block in a separate process; afterwards this process checks for
  // EXIT_FAILURE and reads the log that process wrote.
  EXPECT_EXIT(
      {
        set_debug_log_folder(program_folder);
        DeviceConfig config;
        config.width = 0;
        (void)RenderDevice::create(config);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "");
  // The log line carries the error's name in parentheses and ends in CR LF.
  const std::string log = mirupon::testing::read_bytes(folder / kDebugLogName);
  EXPECT_NE(log.find("Offscreen device without a size (E_INVALIDARG)\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace mirupon::render
