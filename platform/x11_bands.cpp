#include "platform/x11_bands.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
// Xlib's macros would rename names below.
#undef Status
#undef Bool
#undef None

#include <algorithm>
#include <cstddef>

#include "platform/changed_regions.h"
#include "platform/debug_log.h"
#include "platform/device_renderer.h"
#include "platform/sdl_failure.h"
#include "platform/sprite_drawing.h"

namespace mirupon::render {
namespace {

constexpr int kBandRows = 64;

bool meet(const SDL_Rect& a, const SDL_Rect& b) { return SDL_HasIntersection(&a, &b) == SDL_TRUE; }

}  // namespace

std::unique_ptr<X11Bands> X11Bands::open(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  Display* display = info.info.x11.display;
  const ::Window target = info.info.x11.window;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, target, &attributes) == 0 || attributes.depth < 24 || !attributes.visual ||
      attributes.visual->red_mask != 0xFF0000 || attributes.visual->green_mask != 0xFF00 ||
      attributes.visual->blue_mask != 0xFF) {
    return nullptr;  // a visual whose pixels are not 8-bit red, green, blue
  }
  // As wide as the display, so that one band spans the window as it grows.
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  SDL_DisplayMode mode{};
  const int display_index = SDL_GetWindowDisplayIndex(window);
  if (display_index >= 0 && SDL_GetDesktopDisplayMode(display_index, &mode) == 0) width = std::max(width, mode.w);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), kBandRows, 32, SDL_PIXELFORMAT_RGB888);
  if (!surface) return nullptr;
  XImage* image = XCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0,
                               static_cast<char*>(surface->pixels), static_cast<unsigned>(surface->w),
                               static_cast<unsigned>(surface->h), 32, surface->pitch);
  if (!image || image->bits_per_pixel != 32) {
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    SDL_FreeSurface(surface);
    return nullptr;
  }
  image->byte_order = LSBFirst;
  std::unique_ptr<X11Bands> bands(new X11Bands());
  bands->display_ = display;
  bands->window_ = target;
  bands->surface_ = surface;
  bands->image_ = image;
  bands->gc_ = XCreateGC(display, target, 0, nullptr);
  return bands;
}

X11Bands::~X11Bands() {
  // The image borrows the surface's pixels: they are not Xlib's to free.
  image_->data = nullptr;
  XDestroyImage(image_);
  XFreeGC(display_, gc_);
  SDL_FreeSurface(surface_);
}

void X11Bands::draw(DeviceRenderer& renderer, const SDL_Rect& rect, std::uint32_t clear, bool cleared_by_picture,
                    const std::vector<const DrawRequest*>& drawable, const std::vector<SDL_Rect>& reach,
                    const std::vector<bool>& whole_only) {
  std::vector<PixelRect> drawn_whole;
  for (std::size_t i = 0; i < drawable.size(); ++i) {
    if (whole_only[i]) drawn_whole.push_back(PixelRect{reach[i].x, reach[i].y, reach[i].w, reach[i].h});
  }
  const PixelRect whole{rect.x, rect.y, rect.w, rect.h};
  for (const PixelRect& piece : band_pieces(whole, surface_->w, surface_->h, drawn_whole)) {
    draw_piece(renderer, SDL_Rect{piece.x, piece.y, piece.w, piece.h}, clear, cleared_by_picture, drawable, reach);
  }
}

// One piece of the frame, drawn at the band's top left and sent to its place.
void X11Bands::draw_piece(DeviceRenderer& renderer, const SDL_Rect& piece, std::uint32_t clear, bool cleared_by_picture,
                          const std::vector<const DrawRequest*>& drawable, const std::vector<SDL_Rect>& reach) {
  const SDL_Rect clip{0, 0, piece.w, piece.h};
  if (SDL_RenderSetClipRect(renderer.renderer, &clip) != 0) halt_sdl("Cannot clip the frame", "SDL_RenderSetClipRect");
  if (!cleared_by_picture) fill_rect(renderer, clip, clear);
  for (std::size_t i = 0; i < drawable.size(); ++i) {
    if (!meet(reach[i], piece)) continue;
    DrawRequest moved = *drawable[i];
    moved.x -= static_cast<float>(piece.x);
    moved.y -= static_cast<float>(piece.y);
    draw_request(renderer, moved);
  }
  if (SDL_RenderFlush(renderer.renderer) != 0) halt_sdl("Cannot finish a piece of the frame", "SDL_RenderFlush");
  XPutImage(display_, window_, gc_, image_, 0, 0, piece.x, piece.y, static_cast<unsigned>(piece.w),
            static_cast<unsigned>(piece.h));
}

void X11Bands::flush() { XFlush(display_); }

Image X11Bands::read(int width, int height) const {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  XImage* shown = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(image.width),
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

}  // namespace mirupon::render
