// What the scatter display keeps between frames; the engine owns one and
// its start and step (scatter_display.cpp) alone change it. The letter
// textures are not here: they are a pool the layout makes once.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/moving.h"

namespace mirupon::engine {

struct ScatterState {
  std::int32_t ScatterLine = 0;  // the line being assembled
  // One per UTF-16 code unit of that line, each holding its unit.
  std::vector<TMoving> Letters;
  // Each letter's left edge within the finished line on screen.
  std::vector<std::int32_t> LetterTargetX;
  bool ScatterActive = false;  // the letters are shown apart, lying or flying
  bool ScatterMoving = false;  // they are flying
  // Frames of flight left: every letter lands on the same frame.
  std::int32_t ScatterFramesLeft = 0;
  std::uint32_t ScatterStart = 0;  // when the line was scattered
  // When the letters last reached their places; 0 until then and again after
  // each scatter display.
  std::uint32_t ScatterArrived = 0;
};

}  // namespace mirupon::engine
