// A window that is sent only what changed shows, frame for frame, exactly
// what a frame drawn and sent whole shows: through all six display methods,
// a picture change, and a window laid over it and taken away.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/display_engine.h"
#include "engine/engine_settings.h"
#include "engine/random.h"
#include "platform/font_lookup.h"
#include "platform/picture.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "store/saver_settings.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb.h"
#include "tools/mirupon-sim/picture_files.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef Bool
#undef None

namespace mirupon::render {
namespace {

constexpr int kWidth = 640, kHeight = 480;

class StepClock final : public Clock {
 public:
  std::uint32_t now() override { return time; }
  std::uint32_t time = 1000;
};

// One saver display: a device, its engine and everything the engine uses.
struct Display {
  Display(DeviceConfig config, const std::vector<std::string>& pictures, StepClock& clock)
      : device(RenderDevice::create(config)), scene(*device), loader(kWidth, kHeight, false) {
    engine::EngineSettings settings;
    settings.ScreenWidth = kWidth;
    settings.ScreenHeight = kHeight;
    settings.MessageLines = {"これはミルポンです。", "簡単な音声記号を書くだけで"};
    settings.ShowMethods = {true, true, true, true, true, true, false};
    settings.MoveSpeed = 9;
    settings.UsePicture = true;
    settings.PictureFiles = pictures;
    settings.BackgroundR = 20;
    settings.TextColor = 0xFF3AE748;
    settings.TextR = 58;
    settings.TextG = 231;
    settings.TextB = 72;
    settings.SpeechEnabled = true;
    FontAttributes font;
    font.name = "ＭＳ ゴシック";
    font.size_points = 21;  // an odd line height: the docking halves are resampled
    font.bold = font.italic = true;
    writer = std::make_unique<FontTextWriter>(font);
    FontAttributes hint_font = font;
    hint_font.size_points = 12;
    hint_font.italic = false;
    hint_writer = std::make_unique<FontTextWriter>(hint_font);
    engine::DisplayPorts ports;
    ports.scene = &scene;
    ports.text_writer = writer.get();
    ports.hint_writer = hint_writer.get();
    ports.pictures = &loader;
    ports.clock = &clock;
    ports.random = &random;
    ports.display_started = [this](int method) { methods.insert(method); };
    // The window's events are taken in mid-frame, as the saver does.
    ports.dispatch_messages = [] { SDL_PumpEvents(); };
    display = std::make_unique<engine::DisplayEngine>(settings, ports);
    display->start_up();
  }

  void frame() {
    ASSERT_TRUE(display->DrawFrame().ok());
    scene.render();
    device->present();
  }

  std::unique_ptr<RenderDevice> device;
  DeviceScene scene;
  FilePictureLoader loader;
  engine::SeededRandom random{7};
  std::unique_ptr<FontTextWriter> writer, hint_writer;
  std::unique_ptr<engine::DisplayEngine> display;
  std::set<int> methods;
};

// The first pixel where the two differ in colour (a window's alpha means
// nothing), or -1.
long first_difference(const std::vector<std::uint32_t>& shown, const Image& expected) {
  if (shown.size() != expected.pixels.size()) return 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if ((shown[i] & 0xFFFFFF) != (expected.pixels[i] & 0xFFFFFF)) return static_cast<long>(i);
  }
  return -1;
}

TEST(ChangedRegions, WindowShowsWhatWholeFramesShowThroughEveryMethodAndPictureChange) {
  testing::Xvfb server("640x480x24");
  testing::TempFolder folder;
  const std::vector<std::string> pictures = {folder / "a.jpg", folder / "b.jpg"};
  ASSERT_TRUE(sim::write_jpeg(pictures[0], sim::synthetic_photo(800, 600)).ok());
  ASSERT_TRUE(sim::write_jpeg(pictures[1], sim::synthetic_photo(500, 700)).ok());

  StepClock clock;
  DeviceConfig window_config;
  window_config.kind = DeviceConfig::Kind::kWindow;
  window_config.full_screen = true;
  window_config.software = true;
  window_config.present_changes_only = true;
  Display changes(window_config, pictures, clock);
  DeviceConfig whole_config;
  whole_config.width = kWidth;
  whole_config.height = kHeight;
  Display whole(whole_config, pictures, clock);

  ::Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  int partial = 0, unchanged = 0, whole_later = 0;
  // Frames of 25 ms: every method in turn by frame 1800, and then a minute
  // passes in one frame, so that the picture changes.
  for (int frame = 1; frame <= 1850; ++frame) {
    if (frame == 1800) clock.time += 60000;
    changes.frame();
    whole.frame();
    const auto& presented = changes.device->last_presented();
    if (!presented.whole) (presented.rects.empty() ? unchanged : partial)++;
    if (presented.whole && frame > 1) ++whole_later;
    // The window's frame is on the X server alone: looked at every few
    // frames, as a region left unsent stays wrong until drawn over.
    if (frame % 5 == 0 || frame < 5 || (frame >= 1800 && frame < 1805)) {
      ASSERT_EQ(first_difference(changes.device->read_pixels().pixels, whole.device->read_pixels()), -1)
          << "frame " << frame;
    }
    clock.time += 25;
  }
  EXPECT_EQ(changes.methods, (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_GE(whole_later, 1);  // the picture change
  EXPECT_GT(partial, 800);
  EXPECT_GT(unchanged, 50);

  // A window laid over the saver's and taken away again: what it covered
  // is drawn anew even where nothing changed.
  const Window cover = XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 100, 300, 200, 0, 0, 0xFF00FF);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(x, cover, CWOverrideRedirect, &attributes);
  XMapRaised(x, cover);
  XSync(x, False);
  XUnmapWindow(x, cover);
  XDestroyWindow(x, cover);
  XSync(x, False);
  SDL_Delay(50);  // the server's events on their way to SDL
  for (int frame = 0; frame < 3; ++frame) {
    changes.frame();
    whole.frame();
    clock.time += 25;
  }
  EXPECT_EQ(first_difference(changes.device->read_pixels().pixels, whole.device->read_pixels()), -1);
  XCloseDisplay(x);
}

TEST(ChangedRegions, PicturesBroughtToTheScreenAsTheDeviceTakesThemInShowAsWholeFramesDo) {
  testing::Xvfb server("640x480x24");
  testing::TempFolder folder;
  struct Case {
    const char* what;
    int width, height;
  };
  // Smaller than the screen both ways and in area only (scaled as taken
  // in), the screen's size and one that libjpeg reduces to it (decoded as
  // taken in), and a larger one (scaled beside the frames).
  for (const Case& c : {Case{"small", 320, 200}, Case{"wide", 700, 300}, Case{"exact", 640, 480},
                        Case{"reduced", 1280, 960}, Case{"large", 900, 700}}) {
    // One picture: every change after the first loads it again.
    const std::vector<std::string> pictures = {folder / (std::string(c.what) + ".jpg")};
    ASSERT_TRUE(sim::write_jpeg(pictures[0], sim::synthetic_photo(c.width, c.height)).ok());
    StepClock clock;
    DeviceConfig window_config;
    window_config.kind = DeviceConfig::Kind::kWindow;
    window_config.full_screen = true;
    window_config.software = true;
    window_config.present_changes_only = true;
    window_config.release_drawn_pixels = true;
    Display changes(window_config, pictures, clock);
    changes.loader.set_rows_on_demand(true);
    DeviceConfig whole_config;
    whole_config.width = kWidth;
    whole_config.height = kHeight;
    Display whole(whole_config, pictures, clock);
    for (int frame = 1; frame <= 24; ++frame) {
      if (frame % 8 == 0) clock.time += 60000;
      changes.frame();
      whole.frame();
      ASSERT_EQ(first_difference(changes.device->read_pixels().pixels, whole.device->read_pixels()), -1)
          << c.what << ", frame " << frame;
      clock.time += 25;
    }
  }
}

// A band device keeps an opaque picture in three bytes a texel and copies
// it into the bands itself; drawn any other way than texel for pixel it is
// handed to SDL, and every frame still shows what whole frames show.
TEST(ChangedRegions, APictureKeptPackedShowsAsWholeFramesDoHoweverItIsDrawn) {
  testing::Xvfb server("640x480x24");
  DeviceConfig window_config;
  window_config.kind = DeviceConfig::Kind::kWindow;
  window_config.full_screen = true;
  window_config.software = true;
  window_config.present_changes_only = true;
  window_config.release_drawn_pixels = true;
  DeviceConfig whole_config;
  whole_config.width = kWidth;
  whole_config.height = kHeight;
  struct Side {
    explicit Side(const DeviceConfig& config) : device(RenderDevice::create(config)), scene(*device) {
      picture.assign(sim::synthetic_photo(kWidth - 2, kHeight - 1), true);
      sprite.assign(Image{3, 2, {0x80FF0000, 0xFF00FF00, 0x400000FF, 0xFFFFFFFF, 0x00000000, 0xC0102030}});
    }
    std::unique_ptr<RenderDevice> device;
    DeviceScene scene;
    Texture picture, sprite;
  };
  Side changes(window_config), whole(whole_config);
  struct Step {
    const char* what;
    int x, y;
    std::uint32_t color;
    float scale;
  };
  // Texel for pixel at whole-pixel places (drawn by our own copy), partly
  // off the frame, then tinted and scaled (drawn by SDL), and
  // texel for pixel once more from SDL's texture.
  for (const Step& step : {Step{"in place", 0, 0, 0xFFFFFFFF, 1}, Step{"moved", -37, 11, 0xFFFFFFFF, 1},
                           Step{"off the bottom right", 500, 400, 0xFFFFFFFF, 1}, Step{"tinted", 5, -3, 0xFF80C0FF, 1},
                           Step{"halved", 100, 50, 0xFFFFFFFF, 0.5f}, Step{"in place again", 0, 0, 0xFFFFFFFF, 1}}) {
    for (Side* side : {&changes, &whole}) {
      side->scene.clear(0xFF102040);
      DrawRequest request = whole_texture_request(side->picture, step.x, step.y, step.color);
      for (Corner& corner : request.corners) {
        corner.x *= step.scale;
        corner.y *= step.scale;
      }
      side->scene.queue(request);
      side->scene.queue(whole_texture_request(side->sprite, 300 + step.x / 4, 200, 0xFFFFFFFF));
      side->scene.render();
      side->device->present();
    }
    ASSERT_EQ(first_difference(changes.device->read_pixels().pixels, whole.device->read_pixels()), -1) << step.what;
  }
}

TEST(ChangedRegions, WithAGpuTheKeptFrameIsWhatWholeFramesDraw) {
  testing::Xvfb server("640x480x24");
  testing::TempFolder folder;
  const std::vector<std::string> pictures = {folder / "a.jpg"};
  ASSERT_TRUE(sim::write_jpeg(pictures[0], sim::synthetic_photo(800, 600)).ok());
  StepClock clock;
  DeviceConfig config;
  config.kind = DeviceConfig::Kind::kWindow;
  config.width = kWidth;
  config.height = kHeight;
  config.opengl_on_processor = true;
  DeviceConfig changes_config = config;
  changes_config.present_changes_only = true;
  Display changes(changes_config, pictures, clock);
  Display whole(config, pictures, clock);
  if (changes.device->is_software() || whole.device->is_software()) GTEST_SKIP() << "no OpenGL on this server";
  // The same renderer draws both, so the frames agree to the bit; the
  // whole one is read before its present, which leaves no back buffer.
  int partial = 0;
  for (int frame = 1; frame <= 400; ++frame) {
    ASSERT_TRUE(changes.display->DrawFrame().ok());
    changes.scene.render();
    ASSERT_TRUE(whole.display->DrawFrame().ok());
    whole.scene.render();
    if (frame % 5 == 0 || frame < 5) {
      ASSERT_EQ(first_difference(changes.device->read_pixels().pixels, whole.device->read_pixels()), -1)
          << "frame " << frame;
    }
    changes.device->present();
    whole.device->present();
    if (!changes.device->last_presented().whole) ++partial;
    clock.time += 25;
  }
  EXPECT_GT(partial, 300);
  EXPECT_GE(changes.methods.size(), 3u);  // sideways, diagonal, vertical and more
}

// The scene the engine draws into, keeping a copy of each frame's requests.
class KeptScene final : public Scene {
 public:
  explicit KeptScene(DeviceScene& scene) : scene_(scene) {}
  void clear(std::uint32_t argb) override {
    requests.clear();
    scene_.clear(argb);
  }
  void queue(const DrawRequest& request) override {
    requests.push_back(request);
    scene_.queue(request);
  }
  std::vector<DrawRequest> requests;

 private:
  DeviceScene& scene_;
};

// The built-in settings (an empty data folder, the sample pictures) full
// screen at `width` x `height`, as `/s` shows them.
struct BuiltInDisplay {
  BuiltInDisplay(DeviceConfig config, int width, int height, const std::string& data_folder, StepClock& clock)
      : device(RenderDevice::create(config)), scene(*device), kept(scene), loader(width, height, false) {
    store::LoadRequest request;
    request.data_folder = data_folder;
    request.program_folder = MIRUPON_DIST_DIR "/";  // the sample pictures
    request.screen_width = width;
    request.font_installed = font_family_installed;
    auto loaded = store::load_saver_settings(request);
    EXPECT_TRUE(loaded.ok());
    const store::SaverSettings saved = loaded ? std::move(loaded).value() : store::SaverSettings{};
    writer = std::make_unique<FontTextWriter>(engine::font_attributes(saved.MessageFont));
    hint_writer = std::make_unique<FontTextWriter>(engine::hint_font(saved.HintFontName));
    engine::DisplayPorts ports;
    ports.scene = &kept;
    ports.text_writer = writer.get();
    ports.hint_writer = hint_writer.get();
    ports.pictures = &loader;
    ports.clock = &clock;
    ports.random = &random;
    ports.dispatch_messages = [] { SDL_PumpEvents(); };
    display = std::make_unique<engine::DisplayEngine>(engine::engine_settings(saved, width, height), ports);
    display->start_up();
  }

  void frame() {
    {
      auto drawn = display->DrawFrame();
      ASSERT_TRUE(drawn.ok()) << drawn.error().message;
    }
    scene.render();
    device->present();
  }

  std::unique_ptr<RenderDevice> device;
  DeviceScene scene;
  KeptScene kept;
  FilePictureLoader loader;
  engine::SeededRandom random{11};
  std::unique_ptr<FontTextWriter> writer, hint_writer;
  std::unique_ptr<engine::DisplayEngine> display;
};

// Whether a request samples its texture other than one texel to a pixel
// and reaches past an edge of the screen while showing on it: a piece that
// meets it can hold only the part on the screen.
bool resampled_across_an_edge(const DrawRequest& request, int width, int height) {
  if (!request.texture || request.texture->empty() || request.texture->solid_color()) return false;
  const auto& c = request.corners;
  const bool scaled = c[1].y != c[0].y || c[2].x != c[0].x || c[3].x != c[1].x || c[3].y != c[2].y ||
                      (c[1].u - c[0].u) * static_cast<float>(request.texture->width()) != c[1].x - c[0].x ||
                      (c[2].v - c[0].v) * static_cast<float>(request.texture->height()) != c[2].y - c[0].y;
  const float left = request.x + std::min({c[0].x, c[1].x, c[2].x, c[3].x});
  const float right = request.x + std::max({c[0].x, c[1].x, c[2].x, c[3].x});
  const float top = request.y + std::min({c[0].y, c[1].y, c[2].y, c[3].y});
  const float bottom = request.y + std::max({c[0].y, c[1].y, c[2].y, c[3].y});
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  const bool shows = right > 0 && left < w && bottom > 0 && top < h;
  const bool crosses = left < 0 || top < 0 || right > w || bottom > h;
  return scaled && shows && crosses && !(left <= 0 && top <= 0 && right >= w && bottom >= h);
}

// At the screen sizes of common laptops, with the built-in settings, where
// the saver once froze half a minute in (the frame's pieces grew over a
// resampled request past the screen's edge and were cut back, without end):
// the window that is sent only what changed shows what whole frames show,
// frame for frame, while such requests cross the edges.
TEST(ChangedRegions, AtLaptopSizesTheBuiltInSettingsShowWhatWholeFramesShow) {
  // Frames of 25 ms: the first such requests come about 20 s in at 1280x720
  // and 34 s in at 1024x768.
  struct Size {
    int width, height, frames;
  };
  for (const auto& [width, height, frames] : std::vector<Size>{{1280, 720, 900}, {1024, 768, 1450}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    testing::Xvfb server(std::to_string(width) + "x" + std::to_string(height) + "x24");
    testing::TempFolder folder;
    StepClock clock;
    DeviceConfig window_config;
    window_config.kind = DeviceConfig::Kind::kWindow;
    window_config.full_screen = true;
    window_config.software = true;
    window_config.present_changes_only = true;
    BuiltInDisplay changes(window_config, width, height, folder / "", clock);
    DeviceConfig whole_config;
    whole_config.width = width;
    whole_config.height = height;
    BuiltInDisplay whole(whole_config, width, height, folder / "", clock);
    int across = 0, partial = 0;
    for (int frame = 1; frame <= frames; ++frame) {
      changes.frame();
      whole.frame();
      const auto& presented = changes.device->last_presented();
      const bool pieces = !presented.whole && !presented.rects.empty();
      if (pieces) ++partial;
      bool crossing = false;
      for (const DrawRequest& request : changes.kept.requests) {
        crossing = crossing || resampled_across_an_edge(request, width, height);
      }
      if (crossing && pieces) ++across;
      if (frame % 10 == 0 || (crossing && pieces)) {
        ASSERT_EQ(first_difference(changes.device->read_pixels().pixels, whole.device->read_pixels()), -1)
            << "frame " << frame;
      }
      clock.time += 25;
    }
    EXPECT_GT(partial, frames / 4);
    EXPECT_GT(across, 0) << "no frame sent in pieces had a resampled request across an edge";
  }
}

}  // namespace
}  // namespace mirupon::render
