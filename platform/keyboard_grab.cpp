#include "platform/keyboard_grab.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace mirupon::render {

void grab_x11_keyboard(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  // A window manager in the middle of a key binding, or a menu, holds the
  // keyboard for a moment.
  for (int tries = 0; tries < 10; ++tries) {
    if (XGrabKeyboard(display, info.info.x11.window, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
      return;
    }
    SDL_Delay(20);
  }
  std::fputs("mirupon: another program holds the keyboard; keys reach the saver only while its window has the focus\n",
             stderr);
}

}  // namespace mirupon::render
