/*
 * Gives the saver's real clock and its frame-loop pause from SDL's millisecond ticks and delay.
 */
#include "platform/clock.h"

#include <SDL.h>

namespace mirupon::render {

std::uint32_t SystemClock::now() { return SDL_GetTicks(); }

void SystemClock::sleep(std::uint32_t milliseconds) { SDL_Delay(milliseconds); }

}  // namespace mirupon::render
