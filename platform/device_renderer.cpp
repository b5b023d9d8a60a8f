#include "platform/device_renderer.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/debug_log.h"
#include "platform/device_window.h"
#include "platform/sdl_failure.h"
#include "platform/wayland_bands.h"
#include "platform/x11_bands.h"

namespace mirupon::render {
namespace {

bool has_graphics_device() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ignored)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0 ||
        entry.path().filename().string().rfind("card", 0) == 0) {
      return true;
    }
  }
  return false;
}

// Whether an "accelerated" renderer is an OpenGL driver that rasterizes
// on the processor.
bool rasterizes_in_software(SDL_Renderer* candidate) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(candidate, &info) != 0 || std::string_view(info.name).rfind("opengl", 0) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
  if (!name) return false;
  const std::string_view renderer(reinterpret_cast<const char*>(name));
  return renderer.find("llvmpipe") != std::string_view::npos || renderer.find("softpipe") != std::string_view::npos ||
         renderer.find("Software Rasterizer") != std::string_view::npos;
}

Presentation presentation_for(const DeviceConfig& config, const DeviceRenderer& made, SDL_Window* window) {
  if (!config.present_changes_only) return Presentation::kWholeFrames;
  if (made.bands) return Presentation::kBands;
  if (!window) return Presentation::kOffscreen;
  return made.software ? Presentation::kWindowSurface : Presentation::kKeptFrame;
}

void describe_renderer(const DeviceConfig& config, SDL_Window* window, DeviceRenderer& made) {
  SDL_Renderer* renderer = made.renderer;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0)
    halt_sdl("Cannot read the renderer's capabilities", "SDL_GetRendererInfo");
  made.software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  made.window_format = made.bands                ? made.bands->surface()->format->format
                       : made.software && window ? SDL_GetWindowPixelFormat(window)
                                                 : static_cast<Uint32>(SDL_PIXELFORMAT_UNKNOWN);
  int max_texture = static_cast<int>(std::min(info.max_texture_width ? info.max_texture_width : 0x7FFFFFFF,
                                              info.max_texture_height ? info.max_texture_height : 0x7FFFFFFF));
  if (max_texture == 0x7FFFFFFF) max_texture = 0;
  if (config.max_texture_size > 0 && (max_texture == 0 || config.max_texture_size < max_texture)) {
    max_texture = config.max_texture_size;
  }
  made.max_texture = max_texture;
  made.format = PixelFormat::kArgb8888;
  bool has8888 = info.num_texture_formats == 0, has4444 = false, has1555 = false;
  for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
    has8888 |= info.texture_formats[i] == SDL_PIXELFORMAT_ARGB8888;
    has4444 |= info.texture_formats[i] == SDL_PIXELFORMAT_ARGB4444;
    has1555 |= info.texture_formats[i] == SDL_PIXELFORMAT_ARGB1555;
  }
  if (!has8888 && has4444)
    made.format = PixelFormat::kArgb4444;
  else if (!has8888 && has1555)
    made.format = PixelFormat::kArgb1555;
  if (SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE) != 0)
    halt_sdl("Cannot set the clear mode", "SDL_SetRenderDrawBlendMode");
  made.token = std::make_shared<RendererToken>(RendererToken{renderer});
  made.release_drawn_pixels = config.release_drawn_pixels;
  made.presentation = presentation_for(config, made, window);
}

// Whether a Wayland window for `config` may be drawn in shared memory
// rather than through OpenGL.
bool may_draw_wayland_in_shared_memory(const DeviceConfig& config) {
  if (!config.present_changes_only || config.opengl_on_processor) return false;
  // A renderer named in SDL_RENDER_DRIVER is the one asked for.
  const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  return !named || !*named || SDL_strcasecmp(named, "software") == 0;
}

}  // namespace

const char* const kOpenGlOnProcessor = "OpenGL draws on the processor here";

bool draws_wayland_in_shared_memory(const DeviceConfig& config) {
  // Without a graphics device node OpenGL could only draw on the processor,
  // at many times the cost of drawing the changed bands.
  return may_draw_wayland_in_shared_memory(config) && (config.software || !has_graphics_device());
}

std::optional<std::string> try_create_renderer(const DeviceConfig& config, SDL_Window* window, SDL_Surface* surface,
                                               DeviceRenderer& made) {
  SDL_Renderer*& renderer = made.renderer;
  if (surface) {
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) return std::string("SDL_CreateSoftwareRenderer: ") + SDL_GetError();
  } else if (on_wayland_driver() && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
    // A window made without OpenGL: SDL's software renderer draws the bands,
    // and the frame is kept in the compositor's shared memory.
    made.bands = WaylandBands::open(window);
    if (!made.bands) return std::string("the compositor offers no shared memory for the window's frame");
    renderer = SDL_CreateSoftwareRenderer(made.bands->surface());
    if (!renderer) {
      made.bands.reset();
      return std::string("SDL_CreateSoftwareRenderer: ") + SDL_GetError();
    }
  } else if (on_wayland_driver()) {
    // A Wayland window has no software frame buffer of SDL's own: one made
    // with OpenGL is drawn through it, on the graphics card.
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer) return std::string("SDL_CreateRenderer: ") + SDL_GetError();
    if (may_draw_wayland_in_shared_memory(config) && rasterizes_in_software(renderer)) {
      // A device node without OpenGL of its own (a virtual machine's
      // display): the window is to be made again without OpenGL.
      SDL_DestroyRenderer(renderer);
      renderer = nullptr;
      return std::string(kOpenGlOnProcessor);
    }
  } else {
    // Without a graphics device node OpenGL can only draw on the processor;
    // not even trying spares the driver's start-up time and memory.
    if (!config.software && (has_graphics_device() || config.opengl_on_processor)) {
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    }
    if (renderer && !config.opengl_on_processor && rasterizes_in_software(renderer)) {
      // An OpenGL driver that draws on the processor (Mesa's llvmpipe on a
      // machine without a graphics card, or under Xvfb) costs several times
      // what SDL's own software renderer does for these frames.
      SDL_DestroyRenderer(renderer);
      renderer = nullptr;
    }
    if (!renderer && config.present_changes_only) made.bands = X11Bands::open(window);
    if (!renderer && made.bands) {
      renderer = SDL_CreateSoftwareRenderer(made.bands->surface());
      if (!renderer) made.bands.reset();
    }
    if (!renderer) {
      // Without this hint SDL shows a software window through an OpenGL
      // context, and every clear costs many times more. It is set here, not
      // at the program's start: only this fall-back wants it, and which
      // device the renderer gets is known only now; set earlier it would
      // reach every window surface, the accelerated device's included.
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!renderer) return std::string("SDL_CreateRenderer: ") + SDL_GetError();
  }
  describe_renderer(config, window, made);
  return std::nullopt;
}

void create_renderer(const DeviceConfig& config, SDL_Window* window, SDL_Surface* surface, DeviceRenderer& made) {
  if (auto failure = try_create_renderer(config, window, surface, made)) {
    halt_on_error(surface ? "Cannot create the offscreen renderer" : "Cannot create the renderer", *failure);
  }
}

void destroy_renderer(DeviceRenderer& made) {
  made.token.reset();                                     // every device copy is stale from here on
  if (made.renderer) SDL_DestroyRenderer(made.renderer);  // the kept frame's texture with it
  made.renderer = nullptr;
  made.bands.reset();
}

}  // namespace mirupon::render
