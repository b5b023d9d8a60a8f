#include "platform/wayland_bands.h"

#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "viewporter-client-protocol.h"

namespace mirupon::render {
namespace {

// Two buffers take turns; a third is made only while the compositor still
// holds both.
constexpr std::size_t kMostBuffers = 3;
// Beyond this many rectangles a buffer's stale parts, or a frame's damage,
// are one rectangle.
constexpr std::size_t kMostStaleRects = 64;
// How many frames a third buffer may go unused before it is given back.
constexpr std::uint64_t kSpareCommits = 120;
// How long the drawing waits, at most, for the compositor to let a buffer go.
constexpr int kReleaseWaitMs = 100, kReleaseWaits = 10;

SDL_Rect bounds_of(const std::vector<SDL_Rect>& rects) {
  SDL_Rect bounds = rects.front();
  for (const SDL_Rect& rect : rects) SDL_UnionRect(&bounds, &rect, &bounds);
  return bounds;
}

// `rect` within a frame of `width` x `height`; empty when it is outside.
SDL_Rect clipped(const SDL_Rect& rect, int width, int height) {
  const SDL_Rect frame{0, 0, width, height};
  SDL_Rect inside{};
  if (SDL_IntersectRect(&rect, &frame, &inside) != SDL_TRUE) return SDL_Rect{0, 0, 0, 0};
  return inside;
}

}  // namespace

struct WaylandBands::Impl {
  struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;                 // the compositor may read it
    std::size_t slot = 0;              // its place in the pool
    std::uint64_t last_committed = 0;  // the commit that last showed it
    // What later frames changed and this buffer lacks.
    std::vector<SDL_Rect> stale;
  };

  SDL_Window* window = nullptr;
  wl_display* display = nullptr;
  wl_surface* window_surface = nullptr;  // SDL's
  wl_event_queue* queue = nullptr;       // ours
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  bool has_xrgb = false;
  wl_compositor* compositor = nullptr;
  wl_subcompositor* subcompositor = nullptr;
  wp_viewporter* viewporter = nullptr;

  // Where the frames go: a surface of our own over SDL's, where the
  // compositor offers sub-surfaces and viewports. SDL damages its surface
  // whole at every frame it is told of, which would have the compositor
  // take in every pixel of every frame; it hears of no frame of ours. The
  // window's surface underneath holds one black pixel stretched over the
  // window (so that pointer and keyboard reach SDL as before), and ours
  // takes no input. Elsewhere the frames go on SDL's surface itself.
  wl_surface* surface = nullptr;        // what frames are attached to
  wl_surface* frame_surface = nullptr;  // its frame callbacks, on our queue
  wl_subsurface* subsurface = nullptr;
  wp_viewport* stretch = nullptr;  // the window's surface stretched over the window
  wl_buffer* black = nullptr;      // its one pixel
  int black_fd = -1;
  bool window_surface_current = false;  // holds the black pixel at the window's present size
  bool shown_before = false;
  int scale = 0;                  // the buffer scale last set on our surface
  bool damage_in_pixels = false;  // wl_surface.damage_buffer (version 4)

  int width = 0, height = 0;  // the buffers', in pixels
  int fd = -1;
  void* memory = nullptr;
  std::size_t memory_size = 0;
  wl_shm_pool* pool = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers;
  Buffer* drawing = nullptr;  // the frame being drawn goes into this one
  Buffer* shown = nullptr;    // the one last committed
  std::vector<SDL_Rect> damage;
  wl_callback* frame_callback = nullptr;  // the compositor has not asked for the next frame yet
  std::uint64_t commits = 0;
  bool broken = false;

  ~Impl() {
    free_buffers();
    if (frame_callback) wl_callback_destroy(frame_callback);
    if (subsurface) {
      wl_subsurface_destroy(subsurface);
      wl_surface_destroy(surface);
    } else if (frame_surface) {
      wl_proxy_wrapper_destroy(frame_surface);
    }
    if (stretch) wp_viewport_destroy(stretch);
    if (black) wl_buffer_destroy(black);
    if (black_fd >= 0) close(black_fd);
    if (viewporter) wp_viewporter_destroy(viewporter);
    if (subcompositor) wl_subcompositor_destroy(subcompositor);
    if (compositor) wl_compositor_destroy(compositor);
    if (shm) wl_shm_destroy(shm);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_flush(display);
    if (queue) wl_event_queue_destroy(queue);
  }

  // Our own surface over the window's, or the window's where the
  // compositor lacks what that takes.
  bool make_surfaces() {
    if (compositor && subcompositor && viewporter) {
      black_fd = memfd_create("mirupon-black", MFD_CLOEXEC);
      if (black_fd >= 0 && ftruncate(black_fd, 4) == 0) {
        wl_shm_pool* black_pool = wl_shm_create_pool(shm, black_fd, 4);
        black = wl_shm_pool_create_buffer(black_pool, 0, 1, 1, 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(black_pool);
        surface = wl_compositor_create_surface(compositor);
        subsurface = wl_subcompositor_get_subsurface(subcompositor, surface, window_surface);
        wl_subsurface_set_position(subsurface, 0, 0);
        wl_subsurface_set_desync(subsurface);
        wl_region* nowhere = wl_compositor_create_region(compositor);
        wl_surface_set_input_region(surface, nowhere);
        wl_region_destroy(nowhere);
        stretch = wp_viewporter_get_viewport(viewporter, window_surface);
        frame_surface = surface;
        damage_in_pixels =
            wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
        return black && surface && subsurface && stretch;
      }
      return false;
    }
    surface = window_surface;
    frame_surface = static_cast<wl_surface*>(wl_proxy_create_wrapper(window_surface));
    if (!frame_surface) return false;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(frame_surface), queue);
    damage_in_pixels =
        wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
    return true;
  }

  // The window's surface under ours: the black pixel over the window's
  // size, committed before the first frame and again at each new size
  // (the sub-surface appears with it).
  void place_window_surface() {
    if (!subsurface || window_surface_current) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    wp_viewport_set_destination(stretch, std::max(w, 1), std::max(h, 1));
    wl_surface_attach(window_surface, black, 0, 0);
    wl_surface_damage(window_surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(window_surface);
    window_surface_current = true;
  }

  // Our buffers' scale: their pixels to the window's units, as SDL made
  // the window (1 unless it asked for high resolution).
  void follow_scale() {
    if (!subsurface) return;  // on the window's surface SDL sets it
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const int wanted = w > 0 && width % w == 0 && width / w >= 1 ? width / w : 1;
    if (wanted != scale) wl_surface_set_buffer_scale(surface, wanted);
    scale = wanted;
  }

  std::size_t buffer_size() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4; }

  void free_buffers() {
    for (auto& buffer : buffers) wl_buffer_destroy(buffer->buffer);
    buffers.clear();
    drawing = shown = nullptr;
    if (pool) wl_shm_pool_destroy(pool);
    pool = nullptr;
    if (memory) munmap(memory, memory_size);
    memory = nullptr;
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // Buffers of `w` x `h` pixels, none made yet. Their memory is one pool
  // with room for every buffer; a page costs nothing until it is drawn on.
  bool allocate(int w, int h) {
    free_buffers();
    width = w;
    height = h;
    memory_size = buffer_size() * kMostBuffers;
    if (memory_size > 0x7FFFFFFF) return false;  // more than a pool can say
    fd = memfd_create("mirupon-frame", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(memory_size)) != 0) return false;
    memory = mmap(nullptr, memory_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
      memory = nullptr;
      return false;
    }
    pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(memory_size));
    return pool != nullptr;
  }

  Buffer* add_buffer() {
    auto buffer = std::make_unique<Buffer>();
    std::size_t slot = 0;
    while (std::any_of(buffers.begin(), buffers.end(), [slot](const auto& made) { return made->slot == slot; })) ++slot;
    buffer->slot = slot;
    buffer->pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(memory) + slot * buffer_size());
    buffer->buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(slot * buffer_size()), width, height,
                                               width * 4, WL_SHM_FORMAT_XRGB8888);
    if (!buffer->buffer) return nullptr;
    wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer.get());
    buffer->stale.assign(1, SDL_Rect{0, 0, width, height});
    buffers.push_back(std::move(buffer));
    return buffers.back().get();
  }

  Buffer* free_buffer() const {
    for (const auto& buffer : buffers) {
      if (!buffer->busy) return buffer.get();
    }
    return nullptr;
  }

  // Handles what the compositor said (read by SDL or here); waits up to
  // `timeout_ms` for it to say more.
  void pump(int timeout_ms) {
    if (broken) return;
    while (wl_display_prepare_read_queue(display, queue) != 0) {
      if (wl_display_dispatch_queue_pending(display, queue) < 0) {
        broken = true;
        return;
      }
    }
    wl_display_flush(display);
    pollfd readable{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&readable, 1, timeout_ms) > 0) {
      if (wl_display_read_events(display) < 0) broken = true;
    } else {
      wl_display_cancel_read(display);
    }
    if (!broken && wl_display_dispatch_queue_pending(display, queue) < 0) broken = true;
    if (wl_display_get_error(display) != 0) broken = true;
  }

  // The buffer this frame is drawn into, brought up to date with the frame
  // last committed; null where there is none (no size, or no connection).
  Buffer* acquire() {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    if (broken || w <= 0 || h <= 0) return nullptr;
    // Shown again after being hidden: SDL took the window's surface down.
    const bool shown_now = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
    if (shown_now && !shown_before) window_surface_current = false;
    shown_before = shown_now;
    if (w != width || h != height) {
      // A new size: the window is drawn whole again, into new buffers.
      window_surface_current = false;
      damage.clear();
      if (!allocate(w, h)) {
        free_buffers();
        width = height = 0;
        return nullptr;
      }
    }
    if (drawing) return drawing;
    pump(0);
    if (broken) return nullptr;
    Buffer* buffer = free_buffer();
    if (!buffer && buffers.size() < 2) buffer = add_buffer();
    if (!buffer && wl_display_roundtrip_queue(display, queue) < 0) broken = true;
    if (!buffer) buffer = free_buffer();
    if (!buffer && buffers.size() < kMostBuffers) buffer = add_buffer();
    for (int wait = 0; !buffer && !broken && wait < kReleaseWaits; ++wait) {
      pump(kReleaseWaitMs);
      buffer = free_buffer();
    }
    if (broken) return nullptr;
    if (!buffer) {
      // The compositor holds every buffer: the frame goes into one it does
      // not show, at worst torn for one frame.
      for (const auto& held : buffers) {
        if (held.get() != shown) buffer = held.get();
      }
    }
    if (!buffer) return nullptr;
    if (shown && shown != buffer) {
      for (const SDL_Rect& stale : buffer->stale) {
        const SDL_Rect rect = clipped(stale, width, height);
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
          const std::size_t at = static_cast<std::size_t>(y) * width + rect.x;
          std::memcpy(buffer->pixels + at, shown->pixels + at, static_cast<std::size_t>(rect.w) * 4);
        }
      }
    }
    buffer->stale.clear();
    drawing = buffer;
    return buffer;
  }

  // A third buffer, made while the compositor held both others, goes again
  // (its memory with it) once the other two have taken turns for a while.
  void retire_spare() {
    if (buffers.size() <= 2) return;
    for (auto spare = buffers.begin(); spare != buffers.end(); ++spare) {
      Buffer* buffer = spare->get();
      if (buffer->busy || buffer == shown || buffer == drawing || commits - buffer->last_committed < kSpareCommits) {
        continue;
      }
      wl_buffer_destroy(buffer->buffer);
      fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(buffer->slot * buffer_size()),
                static_cast<off_t>(buffer_size()));
      buffers.erase(spare);
      return;
    }
  }

  void commit() {
    Buffer* buffer = drawing;
    for (const SDL_Rect& rect : damage) {
      if (damage_in_pixels) {
        wl_surface_damage_buffer(surface, rect.x, rect.y, rect.w, rect.h);
      } else {
        // Before version 4 damage is in the surface's units: the whole
        // frame, rather than reckon with the buffer's scale.
        wl_surface_damage(surface, 0, 0, INT32_MAX, INT32_MAX);
        break;
      }
    }
    frame_callback = wl_surface_frame(frame_surface);
    wl_callback_add_listener(frame_callback, &kFrameListener, this);
    follow_scale();
    place_window_surface();
    wl_surface_attach(surface, buffer->buffer, 0, 0);
    wl_surface_commit(surface);
    if (wl_display_flush(display) < 0 && errno != EAGAIN) broken = true;
    buffer->busy = true;
    for (const auto& other : buffers) {
      if (other.get() == buffer) continue;
      other->stale.insert(other->stale.end(), damage.begin(), damage.end());
      if (other->stale.size() > kMostStaleRects) other->stale.assign(1, bounds_of(other->stale));
    }
    damage.clear();
    shown = buffer;
    drawing = nullptr;
    buffer->last_committed = ++commits;
    retire_spare();
  }

  static void released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }
  static constexpr wl_buffer_listener kBufferListener = {released};

  static void frame_done(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<Impl*>(data);
    wl_callback_destroy(callback);
    if (self->frame_callback == callback) self->frame_callback = nullptr;
  }
  static constexpr wl_callback_listener kFrameListener = {frame_done};

  static void format(void* data, wl_shm*, std::uint32_t format) {
    if (format == WL_SHM_FORMAT_XRGB8888) static_cast<Impl*>(data)->has_xrgb = true;
  }
  static constexpr wl_shm_listener kShmListener = {format};

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view which(interface);
    if (which == wl_compositor_interface.name && !self->compositor && version >= 4) {
      self->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (which == wl_subcompositor_interface.name && !self->subcompositor) {
      self->subcompositor =
          static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    } else if (which == wp_viewporter_interface.name && !self->viewporter) {
      self->viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    }
    if (which == wl_shm_interface.name && !self->shm) {
      self->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
      wl_shm_add_listener(self->shm, &kShmListener, self);
    }
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener = {global, global_remove};
};

std::unique_ptr<WaylandBands> WaylandBands::open(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND) {
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->window = window;
  impl->display = info.info.wl.display;
  impl->window_surface = info.info.wl.surface;
  // Our own queue: SDL dispatches only its own, and ours is handled here,
  // on the thread that draws.
  impl->queue = wl_display_create_queue(impl->display);
  if (!impl->queue) return nullptr;
  auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(impl->display));
  if (!display) return nullptr;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), impl->queue);
  impl->registry = wl_display_get_registry(display);
  wl_proxy_wrapper_destroy(display);
  if (!impl->registry) return nullptr;
  wl_registry_add_listener(impl->registry, &Impl::kRegistryListener, impl.get());
  // The globals, then the formats of the shared memory.
  if (wl_display_roundtrip_queue(impl->display, impl->queue) < 0 || !impl->shm ||
      wl_display_roundtrip_queue(impl->display, impl->queue) < 0 || !impl->has_xrgb || !impl->make_surfaces()) {
    return nullptr;
  }
  // As wide as the display, so that one band spans the window as it grows.
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  SDL_DisplayMode mode{};
  const int display_index = SDL_GetWindowDisplayIndex(window);
  if (display_index >= 0 && SDL_GetDesktopDisplayMode(display_index, &mode) == 0) width = std::max(width, mode.w);
  SDL_Surface* band = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), kBandRows, 32, SDL_PIXELFORMAT_RGB888);
  if (!band) return nullptr;
  return std::unique_ptr<WaylandBands>(new WaylandBands(band, std::move(impl)));
}

WaylandBands::WaylandBands(SDL_Surface* band, std::unique_ptr<Impl> impl) : BandFrame(band), impl_(std::move(impl)) {}

WaylandBands::~WaylandBands() = default;

void WaylandBands::send(const SDL_Rect& piece) {
  Impl& frame = *impl_;
  Impl::Buffer* buffer = frame.acquire();
  if (!buffer) return;
  const SDL_Rect rect = clipped(piece, frame.width, frame.height);
  if (rect.w <= 0 || rect.h <= 0) return;
  const SDL_Surface* band = surface();
  for (int row = 0; row < rect.h; ++row) {
    const auto* from = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(band->pixels) +
                                                              static_cast<std::ptrdiff_t>(row) * band->pitch);
    std::memcpy(buffer->pixels + static_cast<std::size_t>(rect.y + row) * frame.width + rect.x,
                from + (rect.x - piece.x), static_cast<std::size_t>(rect.w) * 4);
  }
  frame.damage.push_back(rect);
  // A frame the compositor does not ask for (a hidden window) gathers the
  // damage of every frame drawn meanwhile.
  if (frame.damage.size() > kMostStaleRects) frame.damage.assign(1, bounds_of(frame.damage));
}

void WaylandBands::flush() {
  Impl& frame = *impl_;
  frame.pump(0);
  if (frame.broken || !frame.drawing || frame.damage.empty()) return;
  // The compositor has not shown the last frame yet: this one waits in its
  // buffer, and what is drawn next joins it.
  if (frame.frame_callback) return;
  frame.commit();
}

Image WaylandBands::read(int width, int height) const {
  const Impl& frame = *impl_;
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
  const Impl::Buffer* buffer = frame.drawing ? frame.drawing : frame.shown;
  if (!buffer) return image;
  for (int y = 0; y < std::min(height, frame.height); ++y) {
    for (int x = 0; x < std::min(width, frame.width); ++x) {
      image.pixels[static_cast<std::size_t>(y) * width + x] =
          0xFF000000u | (buffer->pixels[static_cast<std::size_t>(y) * frame.width + x] & 0xFFFFFFu);
    }
  }
  return image;
}

}  // namespace mirupon::render
