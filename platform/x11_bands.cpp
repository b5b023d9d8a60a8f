#include "platform/x11_bands.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
// Xlib's macros would rename names below.
#undef Status
#undef Bool
#undef None

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/sdl_failure.h"

namespace mirupon::render {

// The band's memory shared with the server: a ring of bands in one segment,
// so that the next piece is drawn while the server still reads the last one.
// A band is drawn into again only once the server has answered past the
// request that sent it; ShmCompletion events make sure an answer comes
// without asking for one.
struct X11Bands::Shared {
  // Two: in a steady run the server has read a band long before the next
  // piece but one is drawn (about one piece a second waits at 1920x1080),
  // and every band more is another band of memory on both sides.
  static constexpr int kRing = 2;

  struct Slot {
    unsigned long sequence = 0;  // the request that sends the band
    bool sending = false;
  };

  XShmSegmentInfo segment{};
  std::size_t slot_bytes = 0;
  std::array<Slot, kRing> slots{};
  int current = 0;

  char* slot_pixels(int slot) const { return segment.shmaddr + static_cast<std::size_t>(slot) * slot_bytes; }
};

namespace {

constexpr int kShmAttach = 1;  // MIT-SHM's minor opcode for ShmAttach

// What the attach's X error handler needs; the handler is set only around
// the attach and its answer, on the thread that opens the window's band.
struct AttachWatch {
  Display* display = nullptr;
  int opcode = 0;
  bool refused = false;
  XErrorHandler previous = nullptr;
};
AttachWatch attach_watch;

int catch_attach_error(Display* display, XErrorEvent* error) {
  if (display == attach_watch.display && error->request_code == attach_watch.opcode &&
      error->minor_code == kShmAttach) {
    attach_watch.refused = true;
    return 0;
  }
  return attach_watch.previous ? attach_watch.previous(display, error) : 0;
}

// Attaches a segment of `bytes` to the server, or says false where the
// server has no MIT-SHM, the segment cannot be made, or the server refuses
// it (a client on another host or in another namespace, or over TCP, whose
// memory the server cannot see).
bool attach_segment(Display* display, XShmSegmentInfo& segment, std::size_t bytes) {
  int opcode = 0, first_event = 0, first_error = 0;
  if (!XShmQueryExtension(display) || !XQueryExtension(display, "MIT-SHM", &opcode, &first_event, &first_error)) {
    return false;
  }
  segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment.shmid < 0) return false;
  segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return false;
  }
  segment.readOnly = True;  // the server only reads the bands
  XSync(display, False);    // earlier errors go to whoever caused them
  attach_watch = AttachWatch{display, opcode, false, XSetErrorHandler(catch_attach_error)};
  XShmAttach(display, &segment);
  XSync(display, False);
  XSetErrorHandler(attach_watch.previous);
  const bool refused = attach_watch.refused;
  attach_watch = AttachWatch{};
  // Marked for removal now: the segment goes when both sides let it go,
  // even if this process ends without detaching.
  shmctl(segment.shmid, IPC_RMID, nullptr);
  if (refused) {
    shmdt(segment.shmaddr);
    return false;
  }
  return true;
}

}  // namespace

X11Bands::X11Bands(SDL_Surface* band) : BandFrame(band) {}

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
  width = std::max(width, 1);
  const auto depth = static_cast<unsigned>(attributes.depth);

  auto shared = std::make_unique<Shared>();
  XImage* image = XShmCreateImage(display, attributes.visual, depth, ZPixmap, nullptr, &shared->segment,
                                  static_cast<unsigned>(width), kBandRows);
  if (image && image->bits_per_pixel == 32 &&
      attach_segment(display, shared->segment,
                     static_cast<std::size_t>(image->bytes_per_line) * kBandRows * Shared::kRing)) {
    shared->slot_bytes = static_cast<std::size_t>(image->bytes_per_line) * kBandRows;
    image->data = shared->segment.shmaddr;
  } else {
    if (image) XDestroyImage(image);
    image = nullptr;
    shared.reset();
  }

  SDL_Surface* surface = shared ? SDL_CreateRGBSurfaceWithFormatFrom(shared->segment.shmaddr, width, kBandRows, 32,
                                                                     image->bytes_per_line, SDL_PIXELFORMAT_RGB888)
                                : SDL_CreateRGBSurfaceWithFormat(0, width, kBandRows, 32, SDL_PIXELFORMAT_RGB888);
  if (surface && !shared) {
    image = XCreateImage(display, attributes.visual, depth, ZPixmap, 0, static_cast<char*>(surface->pixels),
                         static_cast<unsigned>(surface->w), static_cast<unsigned>(surface->h), 32, surface->pitch);
  }
  if (!surface || !image || image->bits_per_pixel != 32) {
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    if (shared) {
      XShmDetach(display, &shared->segment);
      shmdt(shared->segment.shmaddr);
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
  bands->shared_ = std::move(shared);
  return bands;
}

X11Bands::~X11Bands() {
  // The image borrows the surface's pixels: they are not Xlib's to free.
  image_->data = nullptr;
  XDestroyImage(image_);
  XFreeGC(display_, gc_);
  if (shared_) {
    // The server detaches after the bands still queued; its mapping is its
    // own, so ours can go at once.
    XShmDetach(display_, &shared_->segment);
    XFlush(display_);
    shmdt(shared_->segment.shmaddr);
  }
}

void X11Bands::send(const SDL_Rect& piece) {
  if (!shared_) {
    XPutImage(display_, window_, gc_, image_, 0, 0, piece.x, piece.y, static_cast<unsigned>(piece.w),
              static_cast<unsigned>(piece.h));
    return;
  }
  Shared::Slot& sent = shared_->slots[static_cast<std::size_t>(shared_->current)];
  sent.sequence = NextRequest(display_);
  sent.sending = true;
  XShmPutImage(display_, window_, gc_, image_, 0, 0, piece.x, piece.y, static_cast<unsigned>(piece.w),
               static_cast<unsigned>(piece.h), True);
  // Sent now rather than with the frame, so that the server reads this band
  // while the next is drawn.
  XFlush(display_);
  shared_->current = (shared_->current + 1) % Shared::kRing;
  wait_for(shared_->current);
  char* next = shared_->slot_pixels(shared_->current);
  image_->data = next;
  surface()->pixels = next;
}

void X11Bands::wait_for(int slot) {
  Shared::Slot& band = shared_->slots[static_cast<std::size_t>(slot)];
  if (!band.sending) return;
  // Any event or reply the server sent after that request (its completion
  // event, at the latest) says the server is done with the band.
  const auto done = [&] { return static_cast<long>(LastKnownRequestProcessed(display_) - band.sequence) >= 0; };
  if (!done()) XEventsQueued(display_, QueuedAfterReading);
  if (!done()) {
    ++waits_;
    XSync(display_, False);
  }
  band.sending = false;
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
