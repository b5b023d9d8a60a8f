// Display 4: the lines one at a time in the middle of the screen, each
// fading in, standing three seconds and fading out.
#include <cstdint>

#include "engine/display_engine.h"

namespace mirupon::engine {
namespace {

std::uint32_t argb(std::uint32_t alpha, int r, int g, int b) {
  return (alpha << 24) | (static_cast<std::uint32_t>(r & 255) << 16) | (static_cast<std::uint32_t>(g & 255) << 8) |
         static_cast<std::uint32_t>(b & 255);
}

}  // namespace

void DisplayEngine::start_fade() {
  centre_lines();
  FadeLine = 0;
  FadeRising = true;
  FadeAlpha = 0;
  FadeColor = argb(0, settings_.TextR, settings_.TextG, settings_.TextB);
}

void DisplayEngine::step_fade() {
  if (FadeRising) {
    FadeAlpha += 3;
    if (FadeAlpha >= 255) {
      FadeHoldStart = now();
      FadeAlpha = 255;
      FadeRising = false;
    }
  } else if (reached(now(), FadeHoldStart, kHoldMs)) {
    FadeAlpha -= 3;
    if (FadeAlpha == 0) {
      FadeRising = true;
      FadeLine += 1;
      if (FadeLine == LineCount) {
        AdvanceMethod();
        return;
      }
    }
  }
  FadeColor = argb(FadeAlpha, settings_.TextR, settings_.TextG, settings_.TextB);
  const TMoving& line = Lines[static_cast<std::size_t>(FadeLine)];
  draw_line(FadeLine, line.X, line.Y, argb(FadeAlpha, 255, 255, 255), FadeColor);
}

}  // namespace mirupon::engine
