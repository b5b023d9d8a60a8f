// Holding the keyboard for a full-screen window on X11, as screen savers
// there do, so that every key reaches it whoever had the focus before.
#pragma once

struct SDL_Window;

namespace mirupon::render {

// Grabs the keyboard for `window` when it is an X11 window; does nothing on
// other drivers. A grab another program holds is waited for briefly, then
// given up with a note on standard error. The grab ends with the window.
void grab_x11_keyboard(SDL_Window* window);

}  // namespace mirupon::render
