#include "platform/render_device.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <sys/mman.h>
#include <unistd.h>
// Xlib's macros would rename names below.
#undef Status
#undef Bool
#undef None

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/debug_log.h"
#include "platform/keyboard_grab.h"
#include "platform/xwayland.h"

namespace mirupon::render {
namespace {

[[noreturn]] void halt_sdl(const std::string& what, const char* call) {
  halt_on_error(what, std::string(call) + ": " + SDL_GetError());
}

// SDL falls back to drivers that draw into memory when no display can be
// reached. A window there shows nothing and no key or pointer reaches it, so
// such a driver is taken only when SDL_VIDEODRIVER names it.
bool shows_nothing(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

bool named_in_environment(std::string_view driver) {
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if (!wanted) return false;
  std::string_view rest(wanted);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    if (name.size() == driver.size() && SDL_strncasecmp(name.data(), driver.data(), name.size()) == 0) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// Identifies one incarnation of a renderer; a texture's device copy made
// for another incarnation (another device, or before a reset) is stale.
struct RendererToken {
  SDL_Renderer* renderer = nullptr;
};

class SdlCopy final : public Texture::DeviceCopy {
 public:
  SdlCopy(std::weak_ptr<RendererToken> token, SDL_Texture* texture, int width, int height, int texel_size)
      : token_(std::move(token)),
        texture_(texture),
        width_(width),
        height_(height),
        bytes_(static_cast<std::int64_t>(width) * height * texel_size) {
    count_device_texels(bytes_);
  }
  ~SdlCopy() override {
    count_device_texels(-bytes_);
    // A renderer destroys its textures itself; only a live one needs telling.
    if (!token_.expired()) SDL_DestroyTexture(texture_);
  }
  bool belongs_to(const std::shared_ptr<RendererToken>& token) const {
    return !token_.expired() && token_.lock() == token;
  }
  SDL_Texture* texture() const { return texture_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint64_t revision = 0;
  bool opaque = false;  // every texel has alpha 255
  Uint32 pixel_format = 0;

 private:
  std::weak_ptr<RendererToken> token_;
  SDL_Texture* texture_;
  int width_, height_;
  std::int64_t bytes_;
};

Uint32 sdl_format(PixelFormat format) {
  switch (format) {
    case PixelFormat::kArgb4444: return SDL_PIXELFORMAT_ARGB4444;
    case PixelFormat::kArgb1555: return SDL_PIXELFORMAT_ARGB1555;
    case PixelFormat::kArgb8888: break;
  }
  return SDL_PIXELFORMAT_ARGB8888;
}

// The texels the device is given: the picture itself, or one reduced to the
// largest size the device accepts (drawn over the same content rectangle).
// A picture larger than the device takes, reduced to fit; std::nullopt when
// it fits as it is (and is used without a copy).
std::optional<Image> reduced_for_device(const Image& image, int max_size) {
  if (max_size <= 0 || (image.width <= max_size && image.height <= max_size)) return std::nullopt;
  return scale_image(image, std::min(image.width, max_size), std::min(image.height, max_size));
}

// What a request drew, enough to tell whether the next frame draws the same:
// a texture is the same only at the same revision.
struct Drawn {
  const Texture* texture = nullptr;
  std::uint64_t revision = 0;
  std::array<Corner, 4> corners{};
  std::uint32_t color = 0;
  float x = 0, y = 0;
};

bool same(const Drawn& a, const Drawn& b) {
  if (a.texture != b.texture || a.revision != b.revision || a.color != b.color || a.x != b.x || a.y != b.y)
    return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const Corner &p = a.corners[i], &q = b.corners[i];
    if (p.x != q.x || p.y != q.y || p.u != q.u || p.v != q.v) return false;
  }
  return true;
}

// The pixels a quad may touch, with a pixel to spare on every side.
SDL_Rect bounds(const std::array<Corner, 4>& corners, float x, float y) {
  float left = corners[0].x, right = left, top = corners[0].y, bottom = top;
  for (const Corner& corner : corners) {
    left = std::min(left, corner.x);
    right = std::max(right, corner.x);
    top = std::min(top, corner.y);
    bottom = std::max(bottom, corner.y);
  }
  const auto clamp = [](double value) { return static_cast<int>(std::clamp(value, -1e9, 1e9)); };
  const int x0 = clamp(std::floor(static_cast<double>(x) + left)) - 1;
  const int y0 = clamp(std::floor(static_cast<double>(y) + top)) - 1;
  const int x1 = clamp(std::ceil(static_cast<double>(x) + right)) + 1;
  const int y1 = clamp(std::ceil(static_cast<double>(y) + bottom)) + 1;
  return SDL_Rect{x0, y0, x1 - x0, y1 - y0};
}

SDL_Rect united(const SDL_Rect& a, const SDL_Rect& b) {
  SDL_Rect result;
  SDL_UnionRect(&a, &b, &result);
  return result;
}

bool meet(const SDL_Rect& a, const SDL_Rect& b) { return SDL_HasIntersection(&a, &b) == SDL_TRUE; }

std::int64_t area(const SDL_Rect& rect) { return static_cast<std::int64_t>(rect.w) * rect.h; }

bool every_pixel_opaque(const Image& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(),
                     [](std::uint32_t pixel) { return (pixel >> 24) == 0xFF; });
}

}  // namespace

struct RenderDevice::Impl {
  DeviceConfig config;
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::shared_ptr<RendererToken> token;
  PixelFormat format = PixelFormat::kArgb8888;
  int max_texture = 0;
  bool software = false;
  std::optional<std::uint32_t> pending_clear;
  void flush_clear(const DrawRequest* first);
  void fill_quad(const DrawRequest& request, std::uint32_t argb);
  bool covers_frame_opaquely(const DrawRequest& request);
  Uint32 window_format = SDL_PIXELFORMAT_UNKNOWN;  // a software window's surface format
  bool video_started = false;
  bool hidden = false;  // made with show_later, not shown yet
  std::atomic<bool> lost{false};

  // Presenting only what changed: the requests of the frame on screen and
  // the colour it was cleared to, and whether the next one is drawn whole.
  std::vector<Drawn> previous;
  std::optional<std::uint32_t> previous_clear;
  std::atomic<bool> whole_next{true};
  RenderDevice::Presented presented;
  // With a GPU the back buffer is gone after a present: the frame is kept
  // in a texture, changed in place and copied to the back buffer.
  SDL_Texture* frame = nullptr;
  bool drawn_this_frame = false;
  // A software window on X11 is drawn piece by piece in a band of rows and
  // each piece sent to the server as it is done: no copy of the whole
  // window is kept (the frame lives on the server alone).
  struct Bands {
    ::Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    SDL_Surface* surface = nullptr;
    XImage* image = nullptr;
  };
  std::optional<Bands> bands;
  bool open_bands();
  void close_bands();
  void frame_size(int& width, int& height);
  void draw_piece(const SDL_Rect& piece, std::uint32_t clear, bool cleared_by_picture,
                  const std::vector<const DrawRequest*>& drawable, const std::vector<SDL_Rect>& reach);
  void draw_changes(const std::vector<DrawRequest>& requests);
  void draw_request(const DrawRequest& request);
  // Whether the request samples its texture other than one texel to one
  // pixel; such a request is only ever drawn whole, never cut by a clip.
  bool resampled(const DrawRequest& request);
  void fill(const SDL_Rect& rect, std::uint32_t argb);
  void use_frame_texture();

  static int watch_events(void* data, SDL_Event* event) {
    auto* self = static_cast<Impl*>(data);
    if (event->type == SDL_RENDER_DEVICE_RESET || event->type == SDL_RENDER_TARGETS_RESET) self->lost = true;
    if (event->type == SDL_WINDOWEVENT && self->window && event->window.windowID == SDL_GetWindowID(self->window)) {
      switch (event->window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // What the window showed is gone, or its size is new.
          self->whole_next = true;
          break;
        default: break;
      }
    }
    return 0;
  }

  static bool has_graphics_device() {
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
  static bool rasterizes_in_software(SDL_Renderer* candidate) {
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

  // Makes the renderer, or says why none could be made.
  std::optional<std::string> try_create_renderer() {
    if (surface) {
      renderer = SDL_CreateSoftwareRenderer(surface);
      if (!renderer) return std::string("SDL_CreateSoftwareRenderer: ") + SDL_GetError();
    } else if (on_wayland()) {
      // A Wayland window has no software frame buffer of its own: whatever
      // draws it goes through OpenGL, on the graphics card or, where there is
      // none, on Mesa's processor rasterizer writing into shared memory.
      renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
      if (!renderer) return std::string("SDL_CreateRenderer: ") + SDL_GetError();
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
      if (!renderer && config.present_changes_only && open_bands()) {
        renderer = SDL_CreateSoftwareRenderer(bands->surface);
        if (!renderer) close_bands();
      }
      if (!renderer) {
        // Without this hint SDL shows a software window through an OpenGL
        // context, and every clear costs many times more.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
      }
      if (!renderer) return std::string("SDL_CreateRenderer: ") + SDL_GetError();
    }
    describe_renderer();
    return std::nullopt;
  }

  void create_renderer() {
    if (auto failure = try_create_renderer()) {
      halt_on_error(surface ? "Cannot create the offscreen renderer" : "Cannot create the renderer", *failure);
    }
  }

  bool on_wayland() const {
    const char* driver = SDL_GetCurrentVideoDriver();
    return !surface && driver && std::string_view(driver) == "wayland";
  }

  void describe_renderer() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0)
      halt_sdl("Cannot read the renderer's capabilities", "SDL_GetRendererInfo");
    software = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    window_format = bands                ? bands->surface->format->format
                    : software && window ? SDL_GetWindowPixelFormat(window)
                                         : static_cast<Uint32>(SDL_PIXELFORMAT_UNKNOWN);
    max_texture = static_cast<int>(std::min(info.max_texture_width ? info.max_texture_width : 0x7FFFFFFF,
                                            info.max_texture_height ? info.max_texture_height : 0x7FFFFFFF));
    if (max_texture == 0x7FFFFFFF) max_texture = 0;
    if (config.max_texture_size > 0 && (max_texture == 0 || config.max_texture_size < max_texture)) {
      max_texture = config.max_texture_size;
    }
    format = PixelFormat::kArgb8888;
    bool has8888 = info.num_texture_formats == 0, has4444 = false, has1555 = false;
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
      has8888 |= info.texture_formats[i] == SDL_PIXELFORMAT_ARGB8888;
      has4444 |= info.texture_formats[i] == SDL_PIXELFORMAT_ARGB4444;
      has1555 |= info.texture_formats[i] == SDL_PIXELFORMAT_ARGB1555;
    }
    if (!has8888 && has4444)
      format = PixelFormat::kArgb4444;
    else if (!has8888 && has1555)
      format = PixelFormat::kArgb1555;
    if (SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE) != 0)
      halt_sdl("Cannot set the clear mode", "SDL_SetRenderDrawBlendMode");
    token = std::make_shared<RendererToken>(RendererToken{renderer});
  }

  void start_video() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) halt_sdl("Cannot start the video system", "SDL_InitSubSystem");
    video_started = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && shows_nothing(driver) && !named_in_environment(driver)) {
      halt_on_error("No display to show the window on (is DISPLAY or WAYLAND_DISPLAY set?)",
                    std::string("SDL video driver ") + driver);
    }
  }

  // Whether a window manager announces itself on the window's X display
  // (the root names its check window), as every EWMH one does.
  static bool window_manager_running(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    const int read = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                                        &format, &count, &left, &data);
    if (data) XFree(data);
    return read == Success && type != 0 && count > 0;
  }

  // Makes the window, or says why none could be made.
  std::optional<std::string> try_open_window() {
    if (config.foreign_window != 0) {
      window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(config.foreign_window)));
      if (!window) halt_sdl("Cannot draw into the given window", "SDL_CreateWindowFrom");
      return std::nullopt;
    }
    int width = config.width, height = config.height;
    Uint32 flags = SDL_WINDOW_SHOWN;
    if (config.full_screen) {
      SDL_DisplayMode mode{};
      if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        halt_sdl("Cannot read the display's size", "SDL_GetDesktopDisplayMode");
      width = mode.w;
      height = mode.h;
      flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool later = config.show_later && config.full_screen && driver && std::string_view(driver) == "x11";
    if (later) flags = (flags & ~static_cast<Uint32>(SDL_WINDOW_SHOWN)) | SDL_WINDOW_HIDDEN;
    window =
        SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window) return std::string("SDL_CreateWindow: ") + SDL_GetError();
    if (later && !window_manager_running(window)) {
      // Nobody would answer the request to go full screen, and SDL waits a
      // tenth of a second for the answer when the window appears: without a
      // window manager, full screen is a borderless window over the display.
      SDL_Rect bounds{};
      if (SDL_GetDisplayBounds(0, &bounds) != 0) halt_sdl("Cannot read the display's bounds", "SDL_GetDisplayBounds");
      SDL_DestroyWindow(window);
      window = SDL_CreateWindow(config.title.c_str(), bounds.x, bounds.y, width, height,
                                SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
      if (!window) return std::string("SDL_CreateWindow: ") + SDL_GetError();
    }
    hidden = later;
    if (!hidden) take_keyboard();
    return std::nullopt;
  }

  void open_window() {
    if (auto failure = try_open_window()) halt_on_error("Cannot create the window", *failure);
  }

  // Where the Wayland desktop cannot draw our window (no OpenGL at all), the
  // X display its compositor keeps for X programs can: Xwayland shows a
  // window drawn by SDL's own software renderer. Without one the program
  // ends here, before anything is loaded or spoken.
  void show_through_xwayland(const std::string& wayland_failure) {
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
    const auto display = platform::compositor_x_display(
        platform::wayland_socket_path(SDL_getenv("WAYLAND_DISPLAY"), SDL_getenv("XDG_RUNTIME_DIR")));
    if (!display) {
      halt_on_error("Cannot show the saver on this Wayland desktop: its window can have no renderer, and " +
                        display.error().message,
                    wayland_failure);
    }
    std::fprintf(stderr, "mirupon: no renderer for a Wayland window (%s); showing the saver through Xwayland on %s\n",
                 wayland_failure.c_str(), display->c_str());
    // The display is put into the environment so that whatever the program
    // starts from here on (a message box's helper) finds the same server.
    setenv("DISPLAY", display->c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      halt_sdl("Cannot reach Xwayland on " + *display + " to show the saver", "SDL_InitSubSystem");
    }
    video_started = true;
    open_window();
    create_renderer();
  }

  // A saver shown by an idle tool started in the background must still see
  // the first key. On X11 (Xwayland too) the window asks for the input focus
  // itself and holds the keyboard as soon as it is mapped: the window
  // manager's own focus change may come later than the first key, or, where
  // it prevents stealing focus, never. Keys typed before the first frame
  // wait in the queue and are handled with it. A Wayland compositor gives a
  // new full-screen window the focus itself when its first frame maps it.
  void take_keyboard() {
    if (!window || config.foreign_window != 0 || !config.full_screen) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string_view(driver) != "x11") return;
    SDL_RaiseWindow(window);
    if (SDL_SetWindowInputFocus(window) != 0) {
      std::fprintf(stderr, "mirupon: SDL_SetWindowInputFocus: %s\n", SDL_GetError());
    }
    grab_x11_keyboard(window);
  }

  void destroy_renderer() {
    token.reset();                                // every device copy is stale from here on
    if (renderer) SDL_DestroyRenderer(renderer);  // the frame texture with it
    renderer = nullptr;
    frame = nullptr;
    whole_next = true;
    close_bands();
  }

  // The device's copy of a texture of this size and format: the one it has,
  // or a new one in its place.
  SdlCopy* device_copy_for(const Texture& texture, SdlCopy* copy, int width, int height, Uint32 wanted) {
    if (copy && copy->belongs_to(token) && copy->width() == width && copy->height() == height &&
        copy->pixel_format == wanted) {
      return copy;
    }
    texture.device_copy().reset();
    SDL_Texture* created = SDL_CreateTexture(renderer, wanted, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!created) halt_sdl("Cannot create a texture", "SDL_CreateTexture");
    if (SDL_SetTextureBlendMode(created, SDL_BLENDMODE_BLEND) != 0)
      halt_sdl("Cannot set a texture's blending", "SDL_SetTextureBlendMode");
    if (SDL_SetTextureScaleMode(created, SDL_ScaleModeNearest) != 0)
      halt_sdl("Cannot set a texture's sampling", "SDL_SetTextureScaleMode");
    texture.device_copy() = std::make_unique<SdlCopy>(token, created, width, height, SDL_BYTESPERPIXEL(wanted));
    copy = static_cast<SdlCopy*>(texture.device_copy().get());
    copy->pixel_format = wanted;
    return copy;
  }

  // A texture whose rows are made on demand, taken in a strip at a time:
  // the rows are never held whole outside the device's copy.
  SDL_Texture* upload_rows(const Texture& texture, SdlCopy* copy) {
    const bool opaque = *texture.opaque();
    const Uint32 wanted = opaque && window_format == SDL_PIXELFORMAT_RGB888 ? window_format : sdl_format(format);
    copy = device_copy_for(texture, copy, texture.width(), texture.height(), wanted);
    const std::unique_ptr<Texture::RowSource> rows = texture.take_row_source();
    constexpr int kStripRows = 64;
    const int width = copy->width(), height = copy->height();
    std::vector<std::uint32_t> strip(static_cast<std::size_t>(width) * std::min(kStripRows, height));
    for (int y = 0; y < height; y += kStripRows) {
      const int count = std::min(kStripRows, height - y);
      rows->next_rows(count, strip.data());
      const SDL_Rect place{0, y, width, count};
      if (SDL_UpdateTexture(copy->texture(), &place, strip.data(), width * 4) != 0)
        halt_sdl("Cannot fill a texture", "SDL_UpdateTexture");
    }
    copy->revision = texture.revision();
    copy->opaque = opaque;
    return copy->texture();
  }

  SDL_Texture* upload(const Texture& texture) {
    auto* copy = dynamic_cast<SdlCopy*>(texture.device_copy().get());
    if (copy && copy->belongs_to(token) && copy->revision == texture.revision()) return copy->texture();
    if (texture.pixels_released()) {
      halt_on_error("A texture's pixels were let go and its device copy is lost", "E_FAIL");
    }
    if (texture.has_row_source()) {
      // Rows made on demand go straight into a software device's copy when
      // the texture may let its pixels go anyway; otherwise they are made
      // whole first, and the texture is taken in the ordinary way.
      const bool fits = max_texture <= 0 || (texture.width() <= max_texture && texture.height() <= max_texture);
      if (software && config.release_drawn_pixels && format == PixelFormat::kArgb8888 && fits && texture.opaque())
        return upload_rows(texture, copy);
      texture.image();
    }
    // A new picture costs the frame it first shows on no more than its copy
    // into the device: no copy of its own, and no look at every pixel when
    // its opacity is known (reducing keeps an opaque picture opaque).
    const std::optional<Image> reduced = reduced_for_device(texture.image(), max_texture);
    const Image& image = reduced ? *reduced : texture.image();
    const std::optional<bool> known = texture.opaque();
    const bool opaque = known && (*known || !reduced) ? *known : every_pixel_opaque(image);
    // An opaque picture kept in the window's own 32-bit format is drawn as a
    // plain copy, not converted pixel by pixel on every frame; its alpha byte
    // is 255 anyway, so the texels are the same bytes.
    Uint32 wanted = sdl_format(format);
    if (opaque && format == PixelFormat::kArgb8888 && window_format == SDL_PIXELFORMAT_RGB888) wanted = window_format;
    copy = device_copy_for(texture, copy, image.width, image.height, wanted);
    int rc = 0;
    const bool let_go = software && config.release_drawn_pixels && !reduced;
    if (format == PixelFormat::kArgb8888 && let_go) {
      // Sent in strips, each strip's memory given back as soon as it is in
      // the device's copy: a new picture is never held twice over.
      constexpr int kStripRows = 64;
      const long page = sysconf(_SC_PAGESIZE);
      for (int y = 0; y < image.height && rc == 0; y += kStripRows) {
        const int rows = std::min(kStripRows, image.height - y);
        const SDL_Rect strip{0, y, image.width, rows};
        const std::uint32_t* first = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        rc = SDL_UpdateTexture(copy->texture(), &strip, first, image.width * 4);
        const auto begin = reinterpret_cast<std::uintptr_t>(first);
        const auto end = begin + static_cast<std::uintptr_t>(rows) * static_cast<std::uintptr_t>(image.width) * 4;
        const std::uintptr_t whole_begin = (begin + static_cast<std::uintptr_t>(page) - 1) /
                                           static_cast<std::uintptr_t>(page) * static_cast<std::uintptr_t>(page);
        const std::uintptr_t whole_end = end / static_cast<std::uintptr_t>(page) * static_cast<std::uintptr_t>(page);
        if (rc == 0 && whole_end > whole_begin) {
          madvise(reinterpret_cast<void*>(whole_begin), whole_end - whole_begin, MADV_DONTNEED);
        }
      }
    } else if (format == PixelFormat::kArgb8888) {
      rc = SDL_UpdateTexture(copy->texture(), nullptr, image.pixels.data(), image.width * 4);
    } else {
      std::vector<Uint16> packed(image.pixels.size());
      for (std::size_t i = 0; i < packed.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        if (format == PixelFormat::kArgb4444) {
          packed[i] = static_cast<Uint16>(((p >> 16) & 0xF000) | ((p >> 12) & 0x0F00) | ((p >> 8) & 0x00F0) |
                                          ((p >> 4) & 0x000F));
        } else {
          packed[i] =
              static_cast<Uint16>(((p >> 31) << 15) | ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F));
        }
      }
      rc = SDL_UpdateTexture(copy->texture(), nullptr, packed.data(), image.width * 2);
    }
    if (rc != 0) halt_sdl("Cannot fill a texture", "SDL_UpdateTexture");
    copy->revision = texture.revision();
    copy->opaque = opaque;
    if (let_go) texture.release_pixels();
    return copy->texture();
  }
};

std::unique_ptr<RenderDevice> RenderDevice::create(const DeviceConfig& config) {
  auto impl = std::make_unique<Impl>();
  impl->config = config;
  if (config.kind == DeviceConfig::Kind::kOffscreen) {
    if (config.width <= 0 || config.height <= 0) halt_on_error("Offscreen device without a size", "E_INVALIDARG");
    impl->surface = SDL_CreateRGBSurfaceWithFormat(0, config.width, config.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!impl->surface) halt_sdl("Cannot create the offscreen surface", "SDL_CreateRGBSurfaceWithFormat");
  } else {
    // Drawing into another program's window, the program ends on that
    // program's signals; SDL's handlers would only queue a quit event.
    if (config.foreign_window != 0) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    impl->start_video();
    if (impl->on_wayland() && !named_in_environment("wayland")) {
      // SDL makes every Wayland window an OpenGL one, so a machine without
      // OpenGL fails at the window already, not only at its renderer.
      auto failure = impl->try_open_window();
      if (!failure) failure = impl->try_create_renderer();
      if (failure) impl->show_through_xwayland(*failure);
    } else {
      impl->open_window();
    }
  }
  if (!impl->renderer) impl->create_renderer();
  SDL_AddEventWatch(&Impl::watch_events, impl.get());
  return std::unique_ptr<RenderDevice>(new RenderDevice(std::move(impl)));
}

RenderDevice::RenderDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RenderDevice::~RenderDevice() {
  SDL_DelEventWatch(&Impl::watch_events, impl_.get());
  impl_->destroy_renderer();
  if (impl_->surface) SDL_FreeSurface(impl_->surface);
  if (impl_->window) SDL_DestroyWindow(impl_->window);
  if (impl_->video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int RenderDevice::width() const {
  int w = 0, h = 0;
  impl_->frame_size(w, h);
  return w;
}

int RenderDevice::height() const {
  int w = 0, h = 0;
  impl_->frame_size(w, h);
  return h;
}

bool RenderDevice::is_software() const { return impl_->software; }
int RenderDevice::max_texture_size() const { return impl_->max_texture; }
PixelFormat RenderDevice::texture_format() const { return impl_->format; }
std::uint32_t RenderDevice::window_id() const { return impl_->window ? SDL_GetWindowID(impl_->window) : 0; }

DeviceState RenderDevice::state() const { return impl_->lost ? DeviceState::kResettable : DeviceState::kReady; }

void RenderDevice::reset() {
  impl_->destroy_renderer();
  impl_->create_renderer();
  impl_->lost = false;
}

void RenderDevice::begin_scene() {}
void RenderDevice::end_scene() {}

// A clear is held back until the frame's first drawing: when that is an
// opaque picture over the whole frame (the background photograph), the clear
// would be painted over entirely and is skipped, sparing a full-frame fill.
void RenderDevice::clear(std::uint32_t argb) { impl_->pending_clear = argb; }

void RenderDevice::Impl::flush_clear(const DrawRequest* first) {
  if (!pending_clear) return;
  const std::uint32_t argb = *pending_clear;
  pending_clear.reset();
  if (first && covers_frame_opaquely(*first)) return;
  if (SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                             static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24)) != 0 ||
      SDL_RenderClear(renderer) != 0) {
    halt_sdl("Cannot clear the frame", "SDL_RenderClear");
  }
}

bool RenderDevice::Impl::covers_frame_opaquely(const DrawRequest& request) {
  if (!request.texture || request.texture->empty() || request.texture->solid_color() || (request.color >> 24) != 0xFF) {
    return false;
  }
  upload(*request.texture);
  const auto* copy = static_cast<const SdlCopy*>(request.texture->device_copy().get());
  if (!copy->opaque) return false;
  int width = 0, height = 0;
  frame_size(width, height);
  // An axis-aligned rectangle: top-left, top-right, bottom-left, bottom-right.
  const auto& c = request.corners;
  const float left = request.x + c[0].x, top = request.y + c[0].y;
  const float right = request.x + c[3].x, bottom = request.y + c[3].y;
  return c[1].x == c[3].x && c[1].y == c[0].y && c[2].x == c[0].x && c[2].y == c[3].y && left <= 0 && top <= 0 &&
         right >= static_cast<float>(width) && bottom >= static_cast<float>(height);
}

// A one-coloured texture needs no texels: its quad is filled with the colour
// times the request's, blended like any sprite.
void RenderDevice::Impl::fill_quad(const DrawRequest& request, std::uint32_t argb) {
  const auto times = [&](int shift) {
    return static_cast<Uint8>(((argb >> shift) & 255) * ((request.color >> shift) & 255) / 255);
  };
  const SDL_Color color{times(16), times(8), times(0), times(24)};
  const auto& c = request.corners;
  if (SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND) != 0)
    halt_sdl("Cannot set the fill blending", "SDL_SetRenderDrawBlendMode");
  if (c[1].y == c[0].y && c[2].x == c[0].x && c[3].x == c[1].x && c[3].y == c[2].y) {
    const SDL_FRect rect{request.x + c[0].x, request.y + c[0].y, c[3].x - c[0].x, c[3].y - c[0].y};
    if (SDL_SetRenderDrawColor(renderer, color.r, color.g, color.b, color.a) != 0 ||
        SDL_RenderFillRectF(renderer, &rect) != 0) {
      halt_sdl("Cannot fill a rectangle", "SDL_RenderFillRectF");
    }
  } else {
    static constexpr int kIndices[6] = {0, 1, 3, 0, 3, 2};
    SDL_Vertex vertices[4];
    for (int i = 0; i < 4; ++i) {
      const Corner& corner = c[static_cast<std::size_t>(i)];
      vertices[i].position = SDL_FPoint{request.x + corner.x, request.y + corner.y};
      vertices[i].color = color;
      vertices[i].tex_coord = SDL_FPoint{0, 0};
    }
    if (SDL_RenderGeometry(renderer, nullptr, vertices, 4, kIndices, 6) != 0)
      halt_sdl("Cannot fill a quad", "SDL_RenderGeometry");
  }
  if (SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE) != 0)
    halt_sdl("Cannot set the clear mode", "SDL_SetRenderDrawBlendMode");
}

// Both triangles share the top-left corner: in this order SDL's software
// renderer recognises the quad and copies it (about 3 ms for a full HD
// frame); other orders go to its triangle filler, which is twenty times
// slower and writes past the frame for some sizes (1024x768, SDL 2.26).
void RenderDevice::Impl::draw_request(const DrawRequest& request) {
  static constexpr int kIndices[6] = {0, 1, 3, 0, 3, 2};
  if (!request.texture || request.texture->empty()) return;
  if (const auto solid = request.texture->solid_color()) {
    fill_quad(request, *solid);
    return;
  }
  SDL_Texture* texture = upload(*request.texture);
  // The software renderer draws an axis-aligned quad as a copy and leaves
  // the request's colour set as the texture's modulation; undo it.
  if (SDL_SetTextureColorMod(texture, 255, 255, 255) != 0 || SDL_SetTextureAlphaMod(texture, 255) != 0) {
    halt_sdl("Cannot reset a texture's modulation", "SDL_SetTextureColorMod");
  }
  // Source alpha 1 everywhere makes the blend a plain copy: say so, and
  // the full-screen picture is copied instead of blended pixel by pixel.
  const auto* copy = static_cast<const SdlCopy*>(request.texture->device_copy().get());
  const bool opaque = copy->opaque && (request.color >> 24) == 0xFF;
  if (SDL_SetTextureBlendMode(texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND) != 0) {
    halt_sdl("Cannot set a texture's blending", "SDL_SetTextureBlendMode");
  }
  const SDL_Color color{static_cast<Uint8>(request.color >> 16), static_cast<Uint8>(request.color >> 8),
                        static_cast<Uint8>(request.color), static_cast<Uint8>(request.color >> 24)};
  SDL_Vertex vertices[4];
  for (int i = 0; i < 4; ++i) {
    const Corner& corner = request.corners[static_cast<std::size_t>(i)];
    vertices[i].position = SDL_FPoint{request.x + corner.x, request.y + corner.y};
    vertices[i].color = color;
    vertices[i].tex_coord = SDL_FPoint{corner.u, corner.v};
  }
  if (SDL_RenderGeometry(renderer, texture, vertices, 4, kIndices, 6) != 0) {
    halt_sdl("Cannot draw a sprite", "SDL_RenderGeometry");
  }
}

bool RenderDevice::Impl::resampled(const DrawRequest& request) {
  if (request.texture->solid_color()) return false;
  const auto& c = request.corners;
  if (c[1].y != c[0].y || c[2].x != c[0].x || c[3].x != c[1].x || c[3].y != c[2].y || c[1].v != c[0].v ||
      c[2].u != c[0].u || c[3].u != c[1].u || c[3].v != c[2].v) {
    return true;
  }
  upload(*request.texture);
  const auto* copy = static_cast<const SdlCopy*>(request.texture->device_copy().get());
  const double texels_wide = (static_cast<double>(c[1].u) - c[0].u) * copy->width();
  const double texels_high = (static_cast<double>(c[2].v) - c[0].v) * copy->height();
  return texels_wide != static_cast<double>(c[1].x) - c[0].x || texels_high != static_cast<double>(c[2].y) - c[0].y;
}

void RenderDevice::Impl::fill(const SDL_Rect& rect, std::uint32_t argb) {
  if (SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                             static_cast<Uint8>(argb), static_cast<Uint8>(argb >> 24)) != 0 ||
      SDL_RenderFillRect(renderer, &rect) != 0) {
    halt_sdl("Cannot clear part of the frame", "SDL_RenderFillRect");
  }
}

void RenderDevice::Impl::use_frame_texture() {
  int width = 0, height = 0;
  int frame_width = 0, frame_height = 0;
  if (frame && (SDL_SetRenderTarget(renderer, nullptr) != 0 ||
                SDL_QueryTexture(frame, nullptr, nullptr, &frame_width, &frame_height) != 0)) {
    halt_sdl("Cannot look at the kept frame", "SDL_QueryTexture");
  }
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
    halt_sdl("Cannot read the output size", "SDL_GetRendererOutputSize");
  if (!frame || frame_width != width || frame_height != height) {
    if (frame) SDL_DestroyTexture(frame);
    frame = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!frame) halt_sdl("Cannot create the kept frame", "SDL_CreateTexture");
    if (SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE) != 0 ||
        SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest) != 0) {
      halt_sdl("Cannot set up the kept frame", "SDL_SetTextureBlendMode");
    }
    whole_next = true;
  }
  if (SDL_SetRenderTarget(renderer, frame) != 0) halt_sdl("Cannot draw into the kept frame", "SDL_SetRenderTarget");
}

namespace {
constexpr int kBandRows = 64;
}  // namespace

bool RenderDevice::Impl::open_bands() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  Bands opened;
  opened.display = info.info.x11.display;
  opened.window = info.info.x11.window;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(opened.display, opened.window, &attributes) == 0 || attributes.depth < 24 ||
      !attributes.visual || attributes.visual->red_mask != 0xFF0000 || attributes.visual->green_mask != 0xFF00 ||
      attributes.visual->blue_mask != 0xFF) {
    return false;  // a visual whose pixels are not 8-bit red, green, blue
  }
  // As wide as the display, so that one band spans the window as it grows.
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  SDL_DisplayMode mode{};
  const int display_index = SDL_GetWindowDisplayIndex(window);
  if (display_index >= 0 && SDL_GetDesktopDisplayMode(display_index, &mode) == 0) width = std::max(width, mode.w);
  opened.surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), kBandRows, 32, SDL_PIXELFORMAT_RGB888);
  if (!opened.surface) return false;
  opened.image = XCreateImage(opened.display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                              static_cast<char*>(opened.surface->pixels), static_cast<unsigned>(opened.surface->w),
                              static_cast<unsigned>(opened.surface->h), 32, opened.surface->pitch);
  if (!opened.image || opened.image->bits_per_pixel != 32) {
    if (opened.image) {
      opened.image->data = nullptr;
      XDestroyImage(opened.image);
    }
    SDL_FreeSurface(opened.surface);
    return false;
  }
  opened.image->byte_order = LSBFirst;
  opened.gc = XCreateGC(opened.display, opened.window, 0, nullptr);
  bands = opened;
  return true;
}

void RenderDevice::Impl::close_bands() {
  if (!bands) return;
  // The image borrows the surface's pixels: they are not Xlib's to free.
  bands->image->data = nullptr;
  XDestroyImage(bands->image);
  XFreeGC(bands->display, bands->gc);
  SDL_FreeSurface(bands->surface);
  bands.reset();
}

void RenderDevice::Impl::frame_size(int& width, int& height) {
  if (bands) {
    SDL_GetWindowSize(window, &width, &height);
    return;
  }
  if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
    halt_sdl("Cannot read the output size", "SDL_GetRendererOutputSize");
}

// One piece of the frame, drawn at the band's top left and sent to its place.
void RenderDevice::Impl::draw_piece(const SDL_Rect& piece, std::uint32_t clear, bool cleared_by_picture,
                                    const std::vector<const DrawRequest*>& drawable,
                                    const std::vector<SDL_Rect>& reach) {
  const SDL_Rect clip{0, 0, piece.w, piece.h};
  if (SDL_RenderSetClipRect(renderer, &clip) != 0) halt_sdl("Cannot clip the frame", "SDL_RenderSetClipRect");
  if (!cleared_by_picture) fill(clip, clear);
  for (std::size_t i = 0; i < drawable.size(); ++i) {
    if (!meet(reach[i], piece)) continue;
    DrawRequest moved = *drawable[i];
    moved.x -= static_cast<float>(piece.x);
    moved.y -= static_cast<float>(piece.y);
    draw_request(moved);
  }
  if (SDL_RenderFlush(renderer) != 0) halt_sdl("Cannot finish a piece of the frame", "SDL_RenderFlush");
  XPutImage(bands->display, bands->window, bands->gc, bands->image, 0, 0, piece.x, piece.y,
            static_cast<unsigned>(piece.w), static_cast<unsigned>(piece.h));
}

// The frame on screen is kept; only the rectangles where this frame's
// requests differ from the last one's are cleared and drawn again, each
// under a clip, with every request that reaches into it, in order. Outside
// them both frames draw the same requests over the same clear, so their
// pixels are the same.
void RenderDevice::Impl::draw_changes(const std::vector<DrawRequest>& requests) {
  drawn_this_frame = true;
  // Bands keep no frame to draw over: an uncleared frame is cleared as the
  // last one was.
  if (!pending_clear && bands) pending_clear = previous_clear.value_or(0xFF000000u);
  if (!pending_clear) {
    // Not a frame of its own (nothing cleared it): drawn over what is there.
    for (const DrawRequest& request : requests) draw_request(request);
    previous.clear();
    previous_clear.reset();
    presented = RenderDevice::Presented{true, {}};
    return;
  }
  const std::uint32_t clear = *pending_clear;
  pending_clear.reset();
  if (!software && window) use_frame_texture();
  int width = 0, height = 0;
  frame_size(width, height);
  const SDL_Rect screen{0, 0, width, height};

  std::vector<Drawn> current;
  std::vector<const DrawRequest*> drawable;
  std::vector<SDL_Rect> reach;  // each drawable request's bounds
  for (const DrawRequest& request : requests) {
    if (!request.texture || request.texture->empty()) continue;
    current.push_back(
        Drawn{request.texture, request.texture->revision(), request.corners, request.color, request.x, request.y});
    drawable.push_back(&request);
    reach.push_back(bounds(request.corners, request.x, request.y));
  }

  std::vector<bool> whole_only(drawable.size());
  for (std::size_t i = 0; i < drawable.size(); ++i) whole_only[i] = resampled(*drawable[i]);
  bool whole = whole_next.exchange(false) || previous_clear != clear;
  std::vector<SDL_Rect> rects;
  if (!whole) {
    // Requests alike at the start and at the end of both lists draw alike;
    // everything between them may differ.
    std::size_t prefix = 0;
    while (prefix < current.size() && prefix < previous.size() && same(current[prefix], previous[prefix])) ++prefix;
    std::size_t suffix = 0;
    while (suffix < current.size() - prefix && suffix < previous.size() - prefix &&
           same(current[current.size() - 1 - suffix], previous[previous.size() - 1 - suffix])) {
      ++suffix;
    }
    const auto add = [&](const SDL_Rect& rect) {
      SDL_Rect on_screen;
      if (SDL_IntersectRect(&rect, &screen, &on_screen) == SDL_TRUE) rects.push_back(on_screen);
    };
    for (std::size_t i = prefix; i < previous.size() - suffix; ++i)
      add(bounds(previous[i].corners, previous[i].x, previous[i].y));
    for (std::size_t i = prefix; i < current.size() - suffix; ++i) add(reach[i]);

    // Grow the rectangles over every resampled request they reach (a clip
    // through one might pick other texels), and join the ones that touch or
    // nearly do, until neither changes anything.
    for (bool changed = true; changed && !whole;) {
      changed = false;
      for (SDL_Rect& rect : rects) {
        for (std::size_t i = 0; i < drawable.size(); ++i) {
          if (!whole_only[i] || !meet(rect, reach[i])) continue;
          const SDL_Rect grown = united(rect, reach[i]);
          if (grown.x != rect.x || grown.y != rect.y || grown.w != rect.w || grown.h != rect.h) {
            rect = grown;
            changed = true;
          }
        }
      }
      for (std::size_t i = 0; i < rects.size(); ++i) {
        for (std::size_t j = i + 1; j < rects.size();) {
          const SDL_Rect joined = united(rects[i], rects[j]);
          const SDL_Rect near{rects[i].x - 8, rects[i].y - 8, rects[i].w + 16, rects[i].h + 16};
          if (meet(near, rects[j]) || area(joined) <= area(rects[i]) + area(rects[j]) + 4096) {
            rects[i] = joined;
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
            changed = true;
            j = i + 1;
          } else {
            ++j;
          }
        }
      }
      std::int64_t covered = 0;
      for (SDL_Rect& rect : rects) {
        SDL_Rect on_screen;
        rect = SDL_IntersectRect(&rect, &screen, &on_screen) == SDL_TRUE ? on_screen : SDL_Rect{0, 0, 0, 0};
        covered += area(rect);
      }
      std::erase_if(rects, [](const SDL_Rect& rect) { return rect.w <= 0 || rect.h <= 0; });
      // Most of the frame, or many pieces: one whole frame costs less.
      if (covered * 2 > area(screen) || rects.size() > 32) whole = true;
    }
  }
  previous = std::move(current);
  previous_clear = clear;

  presented.whole = whole;
  presented.rects.clear();
  if (whole) {
    rects.assign(1, screen);
  } else {
    for (const SDL_Rect& rect : rects) presented.rects.push_back({rect.x, rect.y, rect.w, rect.h});
  }
  if (rects.empty()) return;
  // The clear is not needed under an opaque picture that covers the frame.
  const bool covered = !drawable.empty() && covers_frame_opaquely(*drawable.front());
  for (const SDL_Rect& rect : rects) {
    if (bands) {
      // Band by band; a band ends above a resampled request rather than
      // through it, so that no clip cuts one.
      const int band_width = bands->surface->w, band_height = bands->surface->h;
      for (int top = rect.y; top < rect.y + rect.h;) {
        int bottom = std::min(top + band_height, rect.y + rect.h);
        for (std::size_t i = 0; i < drawable.size(); ++i) {
          const SDL_Rect& r = reach[i];
          if (whole_only[i] && r.y > top && r.y < bottom && r.y + r.h > bottom) bottom = r.y;
        }
        for (int left = rect.x; left < rect.x + rect.w; left += band_width) {
          draw_piece(SDL_Rect{left, top, std::min(band_width, rect.x + rect.w - left), bottom - top}, clear, covered,
                     drawable, reach);
        }
        top = bottom;
      }
      continue;
    }
    if (whole) {
      pending_clear = clear;
      flush_clear(drawable.empty() ? nullptr : drawable.front());
      for (const DrawRequest* request : drawable) draw_request(*request);
      continue;
    }
    if (SDL_RenderSetClipRect(renderer, &rect) != 0) halt_sdl("Cannot clip the frame", "SDL_RenderSetClipRect");
    if (!covered) fill(rect, clear);
    for (std::size_t i = 0; i < drawable.size(); ++i) {
      if (meet(reach[i], rect)) draw_request(*drawable[i]);
    }
  }
  if (!whole && SDL_RenderSetClipRect(renderer, nullptr) != 0)
    halt_sdl("Cannot clip the frame", "SDL_RenderSetClipRect");
}

void RenderDevice::draw(const std::vector<DrawRequest>& requests) {
  if (impl_->config.present_changes_only) {
    impl_->draw_changes(requests);
    return;
  }
  impl_->flush_clear(requests.empty() ? nullptr : &requests.front());
  for (const DrawRequest& request : requests) impl_->draw_request(request);
}

void RenderDevice::present() {
  Impl& impl = *impl_;
  if (!impl.config.present_changes_only) {
    impl.flush_clear(nullptr);
    SDL_RenderPresent(impl.renderer);
    impl.presented = Presented{true, {}};
    return;
  }
  if (!impl.drawn_this_frame) {
    if (impl.pending_clear) {
      impl.draw_changes({});
    } else {
      impl.presented = Presented{};  // nothing drawn, nothing changed
    }
  }
  impl.drawn_this_frame = false;
  if (!impl.presented.whole && impl.presented.rects.empty()) return;
  if (impl.bands) {
    XFlush(impl.bands->display);  // every piece was sent as it was drawn
    return;
  }
  if (impl.frame) {
    // The kept frame goes to the back buffer whole; only the GPU copies it.
    if (SDL_SetRenderTarget(impl.renderer, nullptr) != 0 ||
        SDL_RenderCopy(impl.renderer, impl.frame, nullptr, nullptr) != 0) {
      halt_sdl("Cannot show the kept frame", "SDL_RenderCopy");
    }
    SDL_RenderPresent(impl.renderer);
    return;
  }
  if (!impl.window) {
    if (SDL_RenderFlush(impl.renderer) != 0) halt_sdl("Cannot finish the frame", "SDL_RenderFlush");
    return;
  }
  if (impl.presented.whole) {
    SDL_RenderPresent(impl.renderer);
    return;
  }
  // The software renderer draws into the window's own surface: what changed
  // is sent to the display server and nothing else.
  if (SDL_RenderFlush(impl.renderer) != 0) halt_sdl("Cannot finish the frame", "SDL_RenderFlush");
  std::vector<SDL_Rect> rects;
  for (const auto& rect : impl.presented.rects) rects.push_back(SDL_Rect{rect[0], rect[1], rect[2], rect[3]});
  if (SDL_UpdateWindowSurfaceRects(impl.window, rects.data(), static_cast<int>(rects.size())) != 0) {
    // The window's surface went stale (its size changed): send it all.
    SDL_RenderPresent(impl.renderer);
    impl.whole_next = true;
  }
}

void RenderDevice::show() {
  if (!impl_->hidden) return;
  SDL_ShowWindow(impl_->window);
  impl_->hidden = false;
  impl_->take_keyboard();
}

void RenderDevice::redraw_whole() { impl_->whole_next = true; }

const RenderDevice::Presented& RenderDevice::last_presented() const { return impl_->presented; }

Image RenderDevice::read_pixels() const {
  if (!impl_->config.present_changes_only) impl_->flush_clear(nullptr);
  Image image;
  image.width = width();
  image.height = height();
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  if (impl_->bands) {
    // The frame is kept by the server alone.
    XImage* shown = XGetImage(impl_->bands->display, impl_->bands->window, 0, 0, static_cast<unsigned>(image.width),
                              static_cast<unsigned>(image.height), AllPlanes, ZPixmap);
    if (!shown) halt_on_error("Cannot read the frame", "XGetImage");
    const bool direct = shown->bits_per_pixel == 32 && shown->byte_order == LSBFirst;
    for (int y = 0; y < image.height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(shown->data + static_cast<std::ptrdiff_t>(y) * shown->bytes_per_line);
      for (int x = 0; x < image.width; ++x) {
        const auto pixel = direct ? row[x] : static_cast<std::uint32_t>(XGetPixel(shown, x, y));
        image.pixels[static_cast<std::size_t>(y) * image.width + x] = 0xFF000000u | (pixel & 0xFFFFFFu);
      }
    }
    XDestroyImage(shown);
    return image;
  }
  if (impl_->frame && SDL_SetRenderTarget(impl_->renderer, impl_->frame) != 0) {
    halt_sdl("Cannot read the kept frame", "SDL_SetRenderTarget");
  }
  if (SDL_RenderReadPixels(impl_->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, image.pixels.data(), image.width * 4) !=
      0) {
    halt_sdl("Cannot read the frame", "SDL_RenderReadPixels");
  }
  if (impl_->frame && SDL_SetRenderTarget(impl_->renderer, nullptr) != 0) {
    halt_sdl("Cannot read the kept frame", "SDL_SetRenderTarget");
  }
  return image;
}

void DeviceScene::render() {
  device_.draw(queued_);
  queued_.clear();
}

}  // namespace mirupon::render
