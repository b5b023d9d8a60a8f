// Display 4: the lines one at a time in the middle of the screen, each
// fading in, standing three seconds and fading out.
#include <cstdint>

#include "engine/display_engine.h"

namespace mirupon::engine {
namespace {

// Alpha goes into the top byte and each colour is masked to its low 8 bits: argb(128, 255, 0, 0)
// is 0x80FF0000.
std::uint32_t argb(std::uint32_t alpha, int r, int g, int b) {
  return (alpha << 24) | (static_cast<std::uint32_t>(r & 255) << 16) | (static_cast<std::uint32_t>(g & 255) << 8) |
         static_cast<std::uint32_t>(b & 255);
}

}  // namespace

void DisplayEngine::start_fade() {
  centre_lines();
  fade_.FadeLine = 0;
  fade_.FadeRising = true;
  fade_.FadeAlpha = 0;
  fade_.FadeColor = argb(0, settings_.TextR, settings_.TextG, settings_.TextB);
}

void DisplayEngine::step_fade() {
  if (fade_.FadeRising) {
    // 255 is 85 steps of 3, so the fade out lands exactly on 0, as the equality test below needs.
    fade_.FadeAlpha += 3;
    if (fade_.FadeAlpha >= 255) {
      fade_.FadeHoldStart = now();
      fade_.FadeAlpha = 255;
      fade_.FadeRising = false;
    }
  } else if (reached(now(), fade_.FadeHoldStart, kHoldMs)) {
    fade_.FadeAlpha -= 3;
    if (fade_.FadeAlpha == 0) {
      fade_.FadeRising = true;
      fade_.FadeLine += 1;
      // After the last line the display advances without drawing this frame.
      if (fade_.FadeLine == LineCount) {
        AdvanceMethod();
        return;
      }
    }
  }
  fade_.FadeColor = argb(fade_.FadeAlpha, settings_.TextR, settings_.TextG, settings_.TextB);
  const TMoving& line = Lines[static_cast<std::size_t>(fade_.FadeLine)];
  // The plate fades with the letters, as white at the same alpha.
  draw_line(fade_.FadeLine, line.X, line.Y, argb(fade_.FadeAlpha, 255, 255, 255), fade_.FadeColor);
}

}  // namespace mirupon::engine
