#include "platform/desktop.h"

#include <SDL.h>

#include <cstdio>

namespace mirupon::render {

void show_message_box(const std::string& title, const std::string& text, std::uint32_t parent) {
  SDL_Window* window = parent != 0 ? SDL_GetWindowFromID(parent) : nullptr;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), window) != 0) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  }
}

void set_cursor_visible(bool visible) {
  if (SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE) < 0) {
    std::fprintf(stderr, "SDL_ShowCursor: %s\n", SDL_GetError());
  }
}

}  // namespace mirupon::render
