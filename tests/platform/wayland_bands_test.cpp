// A native Wayland window drawn in the compositor's shared memory, under a
// headless sway: what its buffers hold, frame for frame, is what the same
// requests drawn whole give, through the display methods, a picture change
// and a new output size; the compositor shows exactly that; and a broken
// connection ends nothing but the showing.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/display_engine.h"
#include "engine/engine_settings.h"
#include "engine/random.h"
#include "platform/font_lookup.h"
#include "platform/picture.h"
#include "platform/render_device.h"
#include "platform/text_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/sway.h"
#include "tests/support/temp_folder.h"
#include "tools/mirupon-sim/picture_files.h"

namespace mirupon::render {
namespace {

using namespace std::chrono_literals;
using testing::Sway;

class StepClock final : public Clock {
 public:
  std::uint32_t now() override { return time; }
  std::uint32_t time = 1000;
};

// The scene on the window's device, keeping each frame's requests and the
// colour it was cleared to, so that they can be drawn whole elsewhere.
class KeptScene final : public Scene {
 public:
  explicit KeptScene(DeviceScene& scene) : scene_(scene) {}
  void clear(std::uint32_t argb) override {
    requests.clear();
    clear_color = argb;
    scene_.clear(argb);
  }
  void queue(const DrawRequest& request) override {
    requests.push_back(request);
    scene_.queue(request);
  }
  std::vector<DrawRequest> requests;
  std::uint32_t clear_color = 0xFF000000u;

 private:
  DeviceScene& scene_;
};

// The saver's display on a native Wayland window (only what changed is
// sent), drawing at the size the engine was made for.
struct WindowDisplay {
  WindowDisplay(int width, int height, const std::vector<std::string>& pictures, StepClock& clock)
      : device(RenderDevice::create(window_config())), scene(*device), kept(scene), loader(width, height, false) {
    engine::EngineSettings settings;
    settings.ScreenWidth = width;
    settings.ScreenHeight = height;
    settings.MessageLines = {"これはミルポンです。", "簡単な音声記号を書くだけで"};
    settings.ShowMethods = {true, true, true, true, true, true, false};
    settings.MoveSpeed = 9;
    settings.UsePicture = true;
    settings.PictureFiles = pictures;
    settings.TextColor = 0xFF3AE748;
    settings.TextR = 58;
    settings.TextG = 231;
    settings.TextB = 72;
    FontAttributes font;
    font.name = "ＭＳ ゴシック";
    font.size_points = 21;  // an odd line height: the docking halves are resampled
    font.bold = true;
    writer = std::make_unique<FontTextWriter>(font);
    FontAttributes hint_font = font;
    hint_font.size_points = 12;
    hint_writer = std::make_unique<FontTextWriter>(hint_font);
    engine::DisplayPorts ports;
    ports.scene = &kept;
    ports.text_writer = writer.get();
    ports.hint_writer = hint_writer.get();
    ports.pictures = &loader;
    ports.clock = &clock;
    ports.random = &random;
    ports.display_started = [this](int method) { methods.insert(method); };
    ports.dispatch_messages = [] { SDL_PumpEvents(); };
    display = std::make_unique<engine::DisplayEngine>(settings, ports);
    display->start_up();
  }

  static DeviceConfig window_config() {
    DeviceConfig config;
    config.kind = DeviceConfig::Kind::kWindow;
    config.full_screen = true;
    config.software = true;
    config.present_changes_only = true;
    config.title = "ミルポン";
    return config;
  }

  void frame() {
    auto drawn = display->DrawFrame();
    ASSERT_TRUE(drawn.ok()) << drawn.error().message;
    scene.render();
    device->present();
  }

  // The frame just drawn, drawn whole on an offscreen device of the
  // window's present size.
  Image drawn_whole() {
    if (!whole || whole->width() != device->width() || whole->height() != device->height()) {
      DeviceConfig config;
      config.width = device->width();
      config.height = device->height();
      whole = RenderDevice::create(config);
    }
    whole->clear(kept.clear_color);
    whole->draw(kept.requests);
    whole->present();
    return whole->read_pixels();
  }

  // Lets the compositor ask for and show what is still waiting for it.
  void settle() {
    for (int i = 0; i < 15; ++i) {
      SDL_PumpEvents();
      device->present();
      SDL_Delay(20);
    }
  }

  std::unique_ptr<RenderDevice> device;
  DeviceScene scene;
  KeptScene kept;
  FilePictureLoader loader;
  engine::SeededRandom random{7};
  std::unique_ptr<FontTextWriter> writer, hint_writer;
  std::unique_ptr<engine::DisplayEngine> display;
  std::unique_ptr<RenderDevice> whole;
  std::set<int> methods;
};

// The first pixel where the two differ in colour, or -1.
long first_difference(const Image& shown, const Image& expected) {
  if (shown.width != expected.width || shown.height != expected.height) return 0;
  for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
    if ((shown.pixels[i] & 0xFFFFFF) != (expected.pixels[i] & 0xFFFFFF)) return static_cast<long>(i);
  }
  return -1;
}

// A binary PPM as grim writes it.
std::optional<Image> read_ppm(const std::string& path) {
  const std::string bytes = testing::read_bytes(path);
  if (bytes.rfind("P6", 0) != 0) return std::nullopt;
  std::size_t at = 2;
  auto number = [&] {
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    int value = 0;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
      value = value * 10 + (bytes[at++] - '0');
    return value;
  };
  Image image;
  image.width = number();
  image.height = number();
  if (number() != 255) return std::nullopt;
  ++at;
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  if (bytes.size() < at + count * 3) return std::nullopt;
  image.pixels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* rgb = reinterpret_cast<const unsigned char*>(bytes.data() + at + i * 3);
    image.pixels[i] = 0xFF000000u | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
  }
  return image;
}

class WaylandBandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Sway::available()) GTEST_SKIP() << "sway, swaymsg, wtype, grim or setpriv is not installed";
    sway_ = std::make_unique<Sway>(Sway::Options{.xwayland = false, .resolution = "640x480"});
    // This process is a client of the session, natively.
    setenv("XDG_RUNTIME_DIR", sway_->runtime_folder().c_str(), 1);
    setenv("WAYLAND_DISPLAY", sway_->wayland_display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "wayland", 1);
    unsetenv("DISPLAY");
    unsetenv("SDL_RENDER_DRIVER");
    pictures_ = {folder_ / "a.jpg", folder_ / "b.jpg"};
    ASSERT_TRUE(sim::write_jpeg(pictures_[0], sim::synthetic_photo(800, 600)).ok());
    ASSERT_TRUE(sim::write_jpeg(pictures_[1], sim::synthetic_photo(500, 700)).ok());
  }

  // What the compositor shows, as grim takes it.
  std::optional<Image> screen() {
    const std::string ppm = folder_ / "screen.ppm";
    if (!sway_->screenshot(ppm)) return std::nullopt;
    return read_ppm(ppm);
  }

  std::unique_ptr<Sway> sway_;
  testing::TempFolder folder_;
  std::vector<std::string> pictures_;
};

TEST_F(WaylandBandsTest, TheBuffersHoldWhatWholeFramesShowAndTheCompositorShowsIt) {
  StepClock clock;
  WindowDisplay window(640, 480, pictures_, clock);
  ASSERT_EQ(window.device->width(), 640);
  ASSERT_TRUE(window.device->is_software());
  int partial = 0, unchanged = 0;
  // Frames of 25 ms through three display methods, and then a minute
  // passes in one frame, so that the picture changes.
  for (int frame = 1; frame <= 1000; ++frame) {
    if (frame == 950) clock.time += 60000;
    window.frame();
    const auto& presented = window.device->last_presented();
    if (!presented.whole) (presented.rects.empty() ? unchanged : partial)++;
    if (frame % 5 == 0 || frame < 5 || (frame >= 950 && frame < 955)) {
      ASSERT_EQ(first_difference(window.device->read_pixels(), window.drawn_whole()), -1) << "frame " << frame;
    }
    clock.time += 25;
  }
  EXPECT_GE(window.methods.size(), 3u);
  EXPECT_GT(partial, 400);
  EXPECT_GT(unchanged, 10);

  window.settle();
  const auto shown = screen();
  ASSERT_TRUE(shown.has_value()) << "grim took no picture";
  EXPECT_EQ(first_difference(*shown, window.drawn_whole()), -1) << "the compositor shows another frame";
}

TEST_F(WaylandBandsTest, ANewOutputSizeIsFollowedAndDrawnWhole) {
  StepClock clock;
  WindowDisplay window(640, 480, pictures_, clock);
  for (int frame = 0; frame < 40; ++frame, clock.time += 25) window.frame();
  struct Case {
    int width, height;
  };
  // Larger, smaller than the first, and back.
  for (const Case& size : {Case{800, 600}, Case{512, 384}, Case{640, 480}}) {
    const std::string mode = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(mode);
    ASSERT_EQ(sway_->run({"swaymsg", "output HEADLESS-1 resolution " + mode}, 5s), 0);
    for (int wait = 0; wait < 100 && window.device->width() != size.width; ++wait) {
      SDL_PumpEvents();
      SDL_Delay(20);
    }
    ASSERT_EQ(window.device->width(), size.width);
    ASSERT_EQ(window.device->height(), size.height);
    for (int frame = 0; frame < 30; ++frame, clock.time += 25) {
      window.frame();
      ASSERT_EQ(first_difference(window.device->read_pixels(), window.drawn_whole()), -1) << "frame " << frame;
    }
    window.settle();
    const auto shown = screen();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(first_difference(*shown, window.drawn_whole()), -1) << "the compositor shows another frame";
  }
}

TEST_F(WaylandBandsTest, ABrokenConnectionEndsTheShowingAndNothingElse) {
  StepClock clock;
  WindowDisplay window(640, 480, pictures_, clock);
  for (int frame = 0; frame < 20; ++frame, clock.time += 25) window.frame();
  const Image before = window.device->read_pixels();
  ASSERT_EQ(kill(sway_->pid(), SIGKILL), 0);
  SDL_Delay(200);
  bool quit = false;
  for (int frame = 0; frame < 40; ++frame, clock.time += 25) {
    window.frame();
    SDL_Event event;
    while (SDL_PollEvent(&event)) quit = quit || event.type == SDL_QUIT;
  }
  EXPECT_TRUE(quit) << "SDL did not tell the program that the compositor is gone";
  // The frame last drawn is still there to read.
  EXPECT_EQ(window.device->read_pixels().width, before.width);
}

}  // namespace
}  // namespace mirupon::render
