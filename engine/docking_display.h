// What the docking display keeps between frames; the engine owns one and
// its start and step (docking_display.cpp) alone change it.
#pragma once

#include <cstdint>

namespace mirupon::engine {

struct DockingState {
  // Top of the descending top halves; once the row has docked, its top.
  std::int32_t DockTopY = 0;
  // Top of the rising bottom halves.
  std::int32_t DockBottomY = 0;
  // When the halves met.
  std::uint32_t DockedTime = 0;
};

}  // namespace mirupon::engine
