// The band frame on a Wayland window drawn without OpenGL: the frame is
// kept in shared-memory buffers (wl_shm) that the compositor reads, each
// piece copied from the band into the buffer being drawn and damaged there,
// and the buffer attached and committed when the frame is shown. Two
// buffers take turns (a third only while the compositor holds both): the
// one drawn into is first brought up to date with what the other frames
// changed. A frame is committed when the compositor asks for one (its frame
// callback), so a hidden window is sent nothing; what is drawn meanwhile
// waits in the buffer and goes with the next frame. The buffers follow the
// window's size in pixels (its scale as SDL sets it). Everything is on the
// window's own connection (SDL's), on an event queue of this frame's own.
#pragma once

#include <SDL.h>

#include <memory>

#include "platform/band_frame.h"

namespace mirupon::render {

class WaylandBands final : public BandFrame {
 public:
  // The band for `window`, or null where the window is not a Wayland one
  // or the compositor offers no shared memory in 8-bit red, green, blue.
  static std::unique_ptr<WaylandBands> open(SDL_Window* window);
  ~WaylandBands() override;

  // Commits what was drawn, if the compositor is ready for a frame.
  void flush() override;
  // The frame's pixels as the buffers hold them: the last drawn frame,
  // committed or waiting for the compositor.
  Image read(int width, int height) const override;

  struct Impl;

 private:
  WaylandBands(SDL_Surface* band, std::unique_ptr<Impl> impl);
  void send(const SDL_Rect& piece) override;

  std::unique_ptr<Impl> impl_;
};

}  // namespace mirupon::render
