// A window that is sent only what changed shows, frame for frame, exactly
// what a frame drawn and sent whole shows: through all six display methods,
// a picture change, and a window laid over it and taken away.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "engine/display_engine.h"
#include "engine/random.h"
#include "platform/picture.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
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

}  // namespace
}  // namespace mirupon::render
