#include "platform/clock.h"

#include <SDL.h>

namespace mirupon::render {

std::uint32_t SystemClock::now() { return SDL_GetTicks(); }

}  // namespace mirupon::render
