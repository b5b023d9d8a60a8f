// The device's front: one frame at a time, drawn whole or only where it
// changed, and presented the way its renderer was made for. The parts:
//   device_window    video start, the window, the Xwayland fallback, the hold
//   device_renderer  which SDL renderer, and which presentation it gives
//   changed_regions  which rectangles a frame redraws, in which band pieces (no SDL)
//   sprite_drawing   one request on the renderer; texture_upload its texels
//   band_frame       the software frame drawn band by band
//   x11_bands        where a band frame is kept on X11, and its read-back
//   wayland_bands    where it is kept on Wayland: the compositor's shared memory
#include "platform/render_device.h"

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/changed_regions.h"
#include "platform/debug_log.h"
#include "platform/device_renderer.h"
#include "platform/device_window.h"
#include "platform/sdl_failure.h"
#include "platform/sprite_drawing.h"

namespace mirupon::render {
namespace {

SDL_Rect sdl_rect(const PixelRect& rect) { return SDL_Rect{rect.x, rect.y, rect.w, rect.h}; }

bool meet(const SDL_Rect& a, const SDL_Rect& b) { return SDL_HasIntersection(&a, &b) == SDL_TRUE; }

}  // namespace

struct RenderDevice::Impl {
  DeviceConfig config;
  std::unique_ptr<DeviceWindow> window;  // none offscreen
  SDL_Surface* surface = nullptr;        // the offscreen frame
  DeviceRenderer renderer;
  std::optional<std::uint32_t> pending_clear;
  std::atomic<bool> lost{false};

  // Presenting only what changed: the requests of the frame on screen and
  // the colour it was cleared to, and whether the next one is drawn whole.
  std::vector<DrawnRequest> previous;
  std::optional<std::uint32_t> previous_clear;
  std::atomic<bool> whole_next{true};
  RenderDevice::Presented presented;
  // With a GPU the back buffer is gone after a present: the frame is kept
  // in a texture, changed in place and copied to the back buffer.
  SDL_Texture* frame = nullptr;
  bool drawn_this_frame = false;

  SDL_Window* sdl_window() const { return window ? window->sdl() : nullptr; }
  void make_renderer() { create_renderer(config, sdl_window(), surface, renderer); }
  void drop_renderer() {
    destroy_renderer(renderer);  // the kept frame with it
    frame = nullptr;
    whole_next = true;
  }
  void frame_size(int& width, int& height);
  void flush_clear(const DrawRequest* first);
  void draw_changes(const std::vector<DrawRequest>& requests);
  void use_frame_texture();
  void present_changes();

  static int watch_events(void* data, SDL_Event* event) {
    auto* self = static_cast<Impl*>(data);
    if (event->type == SDL_RENDER_DEVICE_RESET || event->type == SDL_RENDER_TARGETS_RESET) self->lost = true;
    SDL_Window* window = self->sdl_window();
    if (event->type == SDL_WINDOWEVENT && window && event->window.windowID == SDL_GetWindowID(window)) {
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
};

std::unique_ptr<RenderDevice> RenderDevice::create(const DeviceConfig& config) {
  auto impl = std::make_unique<Impl>();
  impl->config = config;
  if (config.kind == DeviceConfig::Kind::kOffscreen) {
    if (config.width <= 0 || config.height <= 0) halt_on_error("Offscreen device without a size", "E_INVALIDARG");
    impl->surface = SDL_CreateRGBSurfaceWithFormat(0, config.width, config.height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!impl->surface) halt_sdl("Cannot create the offscreen surface", "SDL_CreateRGBSurfaceWithFormat");
  } else {
    Impl& made = *impl;
    impl->window = DeviceWindow::open(config, [&made](SDL_Window* window) {
      return try_create_renderer(made.config, window, nullptr, made.renderer);
    });
  }
  if (!impl->renderer.renderer) impl->make_renderer();
  if (impl->window) impl->window->take_hold();
  SDL_AddEventWatch(&Impl::watch_events, impl.get());
  return std::unique_ptr<RenderDevice>(new RenderDevice(std::move(impl)));
}

RenderDevice::RenderDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RenderDevice::~RenderDevice() {
  SDL_DelEventWatch(&Impl::watch_events, impl_.get());
  if (impl_->window) impl_->window->end_hold();
  impl_->drop_renderer();
  if (impl_->surface) SDL_FreeSurface(impl_->surface);
  impl_->window.reset();  // the window, and the video system with it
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

bool RenderDevice::is_software() const { return impl_->renderer.software; }
int RenderDevice::max_texture_size() const { return impl_->renderer.max_texture; }
PixelFormat RenderDevice::texture_format() const { return impl_->renderer.format; }
std::uint32_t RenderDevice::window_id() const {
  SDL_Window* window = impl_->sdl_window();
  return window ? SDL_GetWindowID(window) : 0;
}

DeviceState RenderDevice::state() const { return impl_->lost ? DeviceState::kResettable : DeviceState::kReady; }

void RenderDevice::reset() {
  impl_->drop_renderer();
  impl_->make_renderer();
  impl_->lost = false;
}

void RenderDevice::Impl::frame_size(int& width, int& height) {
  if (renderer.bands) {
    SDL_GetWindowSizeInPixels(sdl_window(), &width, &height);
    return;
  }
  if (SDL_GetRendererOutputSize(renderer.renderer, &width, &height) != 0)
    halt_sdl("Cannot read the output size", "SDL_GetRendererOutputSize");
}

// A clear is held back until the frame's first drawing: when that is an
// opaque picture over the whole frame (the background photograph), the clear
// would be painted over entirely and is skipped, sparing a full-frame fill.
void RenderDevice::clear(std::uint32_t argb) { impl_->pending_clear = argb; }

void RenderDevice::Impl::flush_clear(const DrawRequest* first) {
  if (!pending_clear) return;
  const std::uint32_t argb = *pending_clear;
  pending_clear.reset();
  if (first) {
    int width = 0, height = 0;
    frame_size(width, height);
    if (covers_frame_opaquely(renderer, *first, width, height)) return;
  }
  clear_frame(renderer, argb);
}

void RenderDevice::draw(const std::vector<DrawRequest>& requests) {
  if (impl_->renderer.presentation != Presentation::kWholeFrames) {
    impl_->draw_changes(requests);
    return;
  }
  impl_->flush_clear(requests.empty() ? nullptr : &requests.front());
  for (const DrawRequest& request : requests) draw_request(impl_->renderer, request);
}

void RenderDevice::Impl::draw_changes(const std::vector<DrawRequest>& requests) {
  drawn_this_frame = true;
  // Bands keep no frame to draw over: an uncleared frame is cleared as the
  // last one was.
  if (!pending_clear && renderer.bands) pending_clear = previous_clear.value_or(0xFF000000u);
  if (!pending_clear) {
    // Not a frame of its own (nothing cleared it): drawn over what is there.
    for (const DrawRequest& request : requests) draw_request(renderer, request);
    previous.clear();
    previous_clear.reset();
    presented = RenderDevice::Presented{true, {}};
    return;
  }
  const std::uint32_t clear = *pending_clear;
  pending_clear.reset();
  if (renderer.presentation == Presentation::kKeptFrame) use_frame_texture();
  int width = 0, height = 0;
  frame_size(width, height);
  const SDL_Rect screen{0, 0, width, height};

  std::vector<DrawnRequest> current;
  std::vector<const DrawRequest*> drawable;
  std::vector<SDL_Rect> reach;  // each drawable request's bounds
  std::vector<bool> whole_only;
  for (const DrawRequest& request : requests) {
    if (!request.texture || request.texture->empty()) continue;
    current.push_back(DrawnRequest{request.texture, request.texture->revision(), request.corners, request.color,
                                   request.x, request.y, resampled(renderer, request)});
    drawable.push_back(&request);
    reach.push_back(sdl_rect(render::reach(current.back())));
    whole_only.push_back(current.back().resampled);
  }

  const bool redraw_whole = whole_next.exchange(false) || previous_clear != clear;
  const ChangedRegions changes = changed_regions(previous, current, width, height, redraw_whole);
  const bool whole = changes.whole;
  std::vector<SDL_Rect> rects;
  for (const PixelRect& rect : changes.rects) rects.push_back(sdl_rect(rect));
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
  const bool covered = !drawable.empty() && covers_frame_opaquely(renderer, *drawable.front(), width, height);
  for (const SDL_Rect& rect : rects) {
    if (renderer.bands) {
      renderer.bands->draw(renderer, rect, clear, covered, drawable, reach, whole_only);
      continue;
    }
    if (whole) {
      pending_clear = clear;
      flush_clear(drawable.empty() ? nullptr : drawable.front());
      for (const DrawRequest* request : drawable) draw_request(renderer, *request);
      continue;
    }
    if (SDL_RenderSetClipRect(renderer.renderer, &rect) != 0)
      halt_sdl("Cannot clip the frame", "SDL_RenderSetClipRect");
    if (!covered) fill_rect(renderer, rect, clear);
    for (std::size_t i = 0; i < drawable.size(); ++i) {
      if (meet(reach[i], rect)) draw_request(renderer, *drawable[i]);
    }
  }
  if (!whole && SDL_RenderSetClipRect(renderer.renderer, nullptr) != 0)
    halt_sdl("Cannot clip the frame", "SDL_RenderSetClipRect");
}

void RenderDevice::Impl::use_frame_texture() {
  int width = 0, height = 0;
  int frame_width = 0, frame_height = 0;
  if (frame && (SDL_SetRenderTarget(renderer.renderer, nullptr) != 0 ||
                SDL_QueryTexture(frame, nullptr, nullptr, &frame_width, &frame_height) != 0)) {
    halt_sdl("Cannot look at the kept frame", "SDL_QueryTexture");
  }
  if (SDL_GetRendererOutputSize(renderer.renderer, &width, &height) != 0)
    halt_sdl("Cannot read the output size", "SDL_GetRendererOutputSize");
  if (!frame || frame_width != width || frame_height != height) {
    if (frame) SDL_DestroyTexture(frame);
    frame = SDL_CreateTexture(renderer.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!frame) halt_sdl("Cannot create the kept frame", "SDL_CreateTexture");
    if (SDL_SetTextureBlendMode(frame, SDL_BLENDMODE_NONE) != 0 ||
        SDL_SetTextureScaleMode(frame, SDL_ScaleModeNearest) != 0) {
      halt_sdl("Cannot set up the kept frame", "SDL_SetTextureBlendMode");
    }
    whole_next = true;
  }
  if (SDL_SetRenderTarget(renderer.renderer, frame) != 0)
    halt_sdl("Cannot draw into the kept frame", "SDL_SetRenderTarget");
}

void RenderDevice::present() {
  Impl& impl = *impl_;
  if (impl.window) impl.window->tend_hold();
  if (impl.renderer.presentation == Presentation::kWholeFrames) {
    impl.flush_clear(nullptr);
    SDL_RenderPresent(impl.renderer.renderer);
    impl.presented = Presented{true, {}};
    return;
  }
  impl.present_changes();
}

void RenderDevice::Impl::present_changes() {
  if (!drawn_this_frame) {
    if (pending_clear) {
      draw_changes({});
    } else {
      presented = RenderDevice::Presented{};  // nothing drawn, nothing changed
    }
  }
  drawn_this_frame = false;
  // Every piece was sent as it was drawn; a frame the compositor was not
  // ready for goes now, even when nothing changed since.
  if (renderer.presentation == Presentation::kBands) {
    renderer.bands->flush();
    return;
  }
  if (!presented.whole && presented.rects.empty()) return;
  switch (renderer.presentation) {
    case Presentation::kBands: return;
    case Presentation::kKeptFrame:
      if (!frame) break;  // nothing cleared the frame: it was drawn into the back buffer
      // The kept frame goes to the back buffer whole; only the GPU copies it.
      if (SDL_SetRenderTarget(renderer.renderer, nullptr) != 0 ||
          SDL_RenderCopy(renderer.renderer, frame, nullptr, nullptr) != 0) {
        halt_sdl("Cannot show the kept frame", "SDL_RenderCopy");
      }
      SDL_RenderPresent(renderer.renderer);
      return;
    case Presentation::kOffscreen:
      if (SDL_RenderFlush(renderer.renderer) != 0) halt_sdl("Cannot finish the frame", "SDL_RenderFlush");
      return;
    case Presentation::kWindowSurface:
    case Presentation::kWholeFrames: break;
  }
  if (presented.whole) {
    SDL_RenderPresent(renderer.renderer);
    return;
  }
  // The software renderer draws into the window's own surface: what changed
  // is sent to the display server and nothing else.
  if (SDL_RenderFlush(renderer.renderer) != 0) halt_sdl("Cannot finish the frame", "SDL_RenderFlush");
  std::vector<SDL_Rect> rects;
  for (const auto& rect : presented.rects) rects.push_back(SDL_Rect{rect[0], rect[1], rect[2], rect[3]});
  if (SDL_UpdateWindowSurfaceRects(sdl_window(), rects.data(), static_cast<int>(rects.size())) != 0) {
    // The window's surface went stale (its size changed): send it all.
    SDL_RenderPresent(renderer.renderer);
    whole_next = true;
  }
}

void RenderDevice::show() {
  if (impl_->window) impl_->window->show();
}

void RenderDevice::hide() {
  if (impl_->window) impl_->window->hide();
}

void RenderDevice::redraw_whole() { impl_->whole_next = true; }

const RenderDevice::Presented& RenderDevice::last_presented() const { return impl_->presented; }

Image RenderDevice::read_pixels() const {
  Impl& impl = *impl_;
  if (impl.renderer.presentation == Presentation::kWholeFrames) impl.flush_clear(nullptr);
  // The frame is kept by the server alone.
  if (impl.renderer.bands) return impl.renderer.bands->read(width(), height());
  Image image;
  image.width = width();
  image.height = height();
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  if (impl.frame && SDL_SetRenderTarget(impl.renderer.renderer, impl.frame) != 0) {
    halt_sdl("Cannot read the kept frame", "SDL_SetRenderTarget");
  }
  if (SDL_RenderReadPixels(impl.renderer.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, image.pixels.data(),
                           image.width * 4) != 0) {
    halt_sdl("Cannot read the frame", "SDL_RenderReadPixels");
  }
  if (impl.frame && SDL_SetRenderTarget(impl.renderer.renderer, nullptr) != 0) {
    halt_sdl("Cannot read the kept frame", "SDL_SetRenderTarget");
  }
  return image;
}

void DeviceScene::render() {
  device_.draw(queued_);
  queued_.clear();
}

}  // namespace mirupon::render
