// The record of one moving piece of the display: a laid-out line, or one
// letter of the scatter display, with its place and its step per frame.
#pragma once

#include <cstdint>
#include <string>

namespace mirupon::engine {

struct TMoving {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t StepX = 0;
  std::int32_t StepY = 0;
  std::u16string Text;
};

}  // namespace mirupon::engine
