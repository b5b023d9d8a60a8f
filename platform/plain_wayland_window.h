// A Wayland window SDL makes without OpenGL. SDL 2's Wayland driver makes
// every window an EGL one unless it is a Vulkan one, and merely making the
// EGL window loads and starts the OpenGL driver (on a machine without a
// graphics card, Mesa's llvmpipe with LLVM: about 55 MB and a quarter of a
// second) although a window drawn in shared memory never uses it. SDL only
// asks a Vulkan window's library whether it could make Vulkan surfaces on
// Wayland; the program answers that itself, so that no Vulkan driver is
// looked for either. Nothing ever makes a Vulkan surface or instance.
#pragma once

#include <SDL.h>

namespace mirupon::render {

// Readies SDL for one window without OpenGL: the flag to add to that
// SDL_CreateWindow, or 0 where SDL cannot make one (and the window will be
// an OpenGL one as before). Each call that gave a flag is followed by
// end_plain_wayland_window() once the window is made (or was refused).
Uint32 begin_plain_wayland_window();
void end_plain_wayland_window();

}  // namespace mirupon::render
