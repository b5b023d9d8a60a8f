// Every SDL call of the rendering layer is checked: a failure ends the
// program through the debug log (debug_log.h), with SDL's own words.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/debug_log.h"

namespace mirupon::render {

[[noreturn]] inline void halt_sdl(const std::string& what, const char* call) {
  halt_on_error(what, std::string(call) + ": " + SDL_GetError());
}

}  // namespace mirupon::render
