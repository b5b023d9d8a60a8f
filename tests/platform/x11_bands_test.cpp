// The X11 band frame shows every piece it is handed, in order, whether the
// server reads the bands from shared memory or takes them through the
// connection, and never draws into a band the server has yet to read.
#include "platform/x11_bands.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_renderer.h"
#include "tests/support/xvfb.h"

// Xlib last: its macros would rename names in the headers above.
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None

namespace mirupon::render {
namespace {

constexpr int kWidth = 320, kHeight = 200;

struct Fill {
  SDL_Rect rect;
  std::uint32_t argb;
};

// The whole window, then rectangles that cross bands and start mid-row, in
// colours of their own: more pieces than a ring of bands holds.
const std::vector<Fill> kFills = {
    {{0, 0, kWidth, kHeight}, 0xFF102030}, {{5, 3, 100, 150}, 0xFFFF0000}, {{60, 60, 250, 10}, 0xFF00FF00},
    {{0, 120, 320, 80}, 0xFF0000FF},       {{200, 0, 7, 200}, 0xFFFFFF00}, {{31, 64, 64, 64}, 0xFF00FFFF},
    {{300, 190, 20, 10}, 0xFFFF00FF},      {{1, 1, 1, 1}, 0xFFFFFFFF},     {{100, 100, 120, 70}, 0xFF808080},
};

Image expected_image() {
  Image image;
  image.width = kWidth;
  image.height = kHeight;
  image.pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
  for (const Fill& fill : kFills) {
    for (int y = fill.rect.y; y < fill.rect.y + fill.rect.h; ++y) {
      for (int x = fill.rect.x; x < fill.rect.x + fill.rect.w; ++x) {
        image.pixels[static_cast<std::size_t>(y) * kWidth + x] = fill.argb;
      }
    }
  }
  return image;
}

struct Server {
  const char* what;
  std::vector<std::string> arguments;
  bool over_tcp;
  bool shared;
};

TEST(X11Bands, EveryPieceShowsInOrderThroughSharedMemoryOrTheConnection) {
  const Server servers[] = {
      {"with MIT-SHM", {"-nolisten", "tcp"}, false, true},
      {"without MIT-SHM", {"-nolisten", "tcp", "-extension", "MIT-SHM"}, false, false},
      // The server cannot see a TCP client's memory and refuses its segment,
      // as one on another host does.
      {"over TCP", {"-listen", "tcp", "-ac"}, true, false},
  };
  setenv("SDL_VIDEODRIVER", "x11", 1);
  for (const Server& server : servers) {
    SCOPED_TRACE(server.what);
    std::vector<std::string> arguments = {"-screen", "0", "640x480x24", "-noreset"};
    arguments.insert(arguments.end(), server.arguments.begin(), server.arguments.end());
    testing::XServer x_server("Xvfb", arguments);
    if (server.over_tcp) setenv("DISPLAY", ("127.0.0.1" + x_server.display()).c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("bands", 0, 0, kWidth, kHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
      std::unique_ptr<X11Bands> bands = X11Bands::open(window);
      ASSERT_NE(bands, nullptr);
      EXPECT_EQ(bands->shared(), server.shared);
      DeviceRenderer renderer;
      renderer.renderer = SDL_CreateSoftwareRenderer(bands->surface());
      ASSERT_NE(renderer.renderer, nullptr) << SDL_GetError();

      // Another client holds the server while the pieces are drawn, so that
      // none is read before the ring of bands comes round again.
      ::Display* holder = XOpenDisplay(nullptr);
      ASSERT_NE(holder, nullptr);
      XGrabServer(holder);
      XSync(holder, False);
      std::thread release([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XUngrabServer(holder);
        XFlush(holder);
      });
      for (const Fill& fill : kFills) bands->draw(renderer, fill.rect, fill.argb, false, {}, {}, {});
      bands->flush();
      release.join();
      XCloseDisplay(holder);

      const Image shown = bands->read(kWidth, kHeight);
      const Image expected = expected_image();
      ASSERT_EQ(shown.pixels.size(), expected.pixels.size());
      for (std::size_t i = 0; i < shown.pixels.size(); ++i) {
        ASSERT_EQ(shown.pixels[i] & 0xFFFFFF, expected.pixels[i] & 0xFFFFFF)
            << "at " << i % kWidth << "," << i / kWidth;
      }
      if (server.shared) {
        EXPECT_GT(bands->waits(), 0);
      }
      SDL_DestroyRenderer(renderer.renderer);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

}  // namespace
}  // namespace mirupon::render
