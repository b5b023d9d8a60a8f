// What the fade display keeps between frames; the engine owns one and its
// start and step (fade_display.cpp) alone change it.
#pragma once

#include <cstdint>

namespace mirupon::engine {

struct FadeState {
  std::int32_t FadeLine = 0;        // the line being shown
  std::uint32_t FadeAlpha = 0;      // a multiple of 3, 0 to 255
  bool FadeRising = false;          // fading in; clear while standing and fading out
  std::uint32_t FadeHoldStart = 0;  // when the line reached full alpha
  std::uint32_t FadeColor = 0;      // FadeAlpha with the letter colour
};

}  // namespace mirupon::engine
