#include "platform/x11_bands.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
// Xlib's macros would rename names below.
#undef Status
#undef Bool
#undef None

#include <algorithm>
#include <cstddef>

#include "platform/sdl_failure.h"

namespace mirupon::render {
namespace {}  // namespace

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
  std::unique_ptr<X11Bands> bands(new X11Bands(surface));
  bands->display_ = display;
  bands->window_ = target;
  bands->image_ = image;
  bands->gc_ = XCreateGC(display, target, 0, nullptr);
  return bands;
}

X11Bands::~X11Bands() {
  // The image borrows the surface's pixels: they are not Xlib's to free.
  image_->data = nullptr;
  XDestroyImage(image_);
  XFreeGC(display_, gc_);
}

void X11Bands::send(const SDL_Rect& piece) {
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
