// The SDL renderer a device draws with, and how its frames reach the
// screen: which renderer is made for a window (a GPU's, SDL's software one,
// or the software one drawing X11 or Wayland bands) or an offscreen surface, and what
// it takes. Made again whenever the device is reset.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/band_frame.h"
#include "platform/render_device.h"
#include "platform/texture.h"

namespace mirupon::render {

// Identifies one incarnation of a renderer; a texture's device copy made
// for another incarnation (another device, or before a reset) is stale.
struct RendererToken {
  SDL_Renderer* renderer = nullptr;
};

// How a frame reaches the screen, chosen once for each renderer.
enum class Presentation {
  kWholeFrames,    // every frame drawn whole and presented
  kBands,          // software: changed rectangles drawn band by band and handed on as drawn
  kKeptFrame,      // a GPU: the frame kept in a texture, changed in place, copied to the back buffer
  kWindowSurface,  // software: changed rectangles drawn into the window's surface and sent
  kOffscreen,      // an offscreen surface: changed rectangles drawn, nothing sent
};

struct DeviceRenderer {
  SDL_Renderer* renderer = nullptr;
  std::shared_ptr<RendererToken> token;
  // The format textures are held in, and the largest side taken (0: any).
  PixelFormat format = PixelFormat::kArgb8888;
  int max_texture = 0;
  bool software = false;
  Uint32 window_format = SDL_PIXELFORMAT_UNKNOWN;  // a software window's surface format
  bool release_drawn_pixels = false;               // DeviceConfig's
  std::unique_ptr<BandFrame> bands;                // kBands only
  Presentation presentation = Presentation::kWholeFrames;
};

// Whether a native Wayland window for `config` is drawn in shared memory
// (WaylandBands) and so made without OpenGL: where OpenGL would draw on the
// processor, or the software renderer is asked for, and only what changed
// is presented.
bool draws_wayland_in_shared_memory(const DeviceConfig& config);
// What try_create_renderer says where a Wayland window's OpenGL turned out
// to draw on the processor: the window is to be made again without OpenGL,
// and drawn in shared memory.
extern const char* const kOpenGlOnProcessor;

// Makes the renderer for `window`, or for the offscreen `surface` when
// there is no window, or says why none could be made.
std::optional<std::string> try_create_renderer(const DeviceConfig& config, SDL_Window* window, SDL_Surface* surface,
                                               DeviceRenderer& made);
// The same; a failure ends the program.
void create_renderer(const DeviceConfig& config, SDL_Window* window, SDL_Surface* surface, DeviceRenderer& made);
// Every texture's device copy is stale from here on.
void destroy_renderer(DeviceRenderer& made);

}  // namespace mirupon::render
