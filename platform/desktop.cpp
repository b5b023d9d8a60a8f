#include "platform/desktop.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>
#include <utility>

namespace mirupon::render {

namespace {

std::mutex fallback_mutex;
MessageBoxFallback message_box_fallback;

}  // namespace

void set_message_box_fallback(MessageBoxFallback fallback) {
  std::lock_guard lock(fallback_mutex);
  message_box_fallback = std::move(fallback);
}

void show_message_box(const std::string& title, const std::string& text, std::uint32_t parent) {
  SDL_Window* window = parent != 0 ? SDL_GetWindowFromID(parent) : nullptr;
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), window) == 0) return;
  MessageBoxFallback fallback;
  {
    std::lock_guard lock(fallback_mutex);
    fallback = message_box_fallback;
  }
  if (fallback && fallback(title, text)) return;
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

void set_cursor_visible(bool visible) {
  if (SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE) < 0) {
    std::fprintf(stderr, "SDL_ShowCursor: %s\n", SDL_GetError());
  }
}

}  // namespace mirupon::render
