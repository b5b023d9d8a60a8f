// Displays that carry the whole message across the screen: sideways (0),
// diagonally (1) and upwards (2).
#include <cstdint>

#include "engine/display_engine.h"

namespace mirupon::engine {

void DisplayEngine::start_sideways() {
  // After an overflowing docking the row goes on from where it stood.
  if (!DockOverflow) Lines[0].X = settings_.ScreenWidth;
  // Each line starts where the previous one ends, so the lines form one row in order.
  for (std::int32_t i = 1; i < LineCount; ++i) Lines[i].X = Lines[i - 1].X + width_of(i - 1);
  const int y = ports_.random->below(settings_.ScreenHeight - height_of(0));
  for (TMoving& line : Lines) {
    if (!DockOverflow) line.Y = y;
    line.StepX = -Speed();
    line.StepY = 0;
  }
}

void DisplayEngine::start_diagonal() {
  const bool downwards = ports_.random->below(2) == 0;
  // The direction is a coin flip; the vertical step is 1 to 5 pixels per frame.
  const int step = 1 + ports_.random->below(5);
  for (TMoving& line : Lines) {
    line.Y = downwards ? 0 : settings_.ScreenHeight;
    line.StepY = downwards ? step : -step;
  }
  const int half = settings_.ScreenWidth / 2;
  Lines[0].X = ports_.random->below(half) + half;
  for (std::int32_t i = 1; i < LineCount; ++i) Lines[i].X = Lines[i - 1].X + width_of(i - 1);
  for (TMoving& line : Lines) line.StepX = -Speed();
}

void DisplayEngine::start_vertical() {
  for (std::int32_t i = 0; i < LineCount; ++i) {
    TMoving& line = Lines[static_cast<std::size_t>(i)];
    line.X = centred_x(width_of(i));
    // The lines wait stacked below the screen, height_of(0) + 20 apart: with height 40 on 768
    // rows, at Y 768, 828 and 888.
    line.Y = settings_.ScreenHeight + i * (height_of(0) + 20);
    line.StepX = 0;
    line.StepY = -Speed();
  }
}

void DisplayEngine::step_moving_row() {
  for (std::int32_t i = 0; i < LineCount; ++i) {
    TMoving& line = Lines[static_cast<std::size_t>(i)];
    line.Y += line.StepY;
    draw_line(i, line.X, line.Y, 0xFFFFFFFF, settings_.TextColor);
  }
  const TMoving& first = Lines.front();
  const TMoving& last = Lines.back();
  // Sums are 64-bit; the row is gone once the last line's right edge passes 0 or the first line is
  // wholly off the bottom or top.
  const bool left_screen = static_cast<std::int64_t>(last.X) + width_of(LineCount - 1) < 0 ||
                           first.Y > settings_.ScreenHeight || static_cast<std::int64_t>(first.Y) + height_of(0) < 0;
  if (!left_screen) return;
  if (DockOverflow) {
    // The search for the next display goes on after the docking display.
    DockOverflow = false;
    // Setting 3 makes AdvanceMethod continue its search from the docking display rather than from
    // 0, where the overflow set it.
    CurrentMethod = 3;
  }
  AdvanceMethod();
}

void DisplayEngine::step_vertical() {
  for (std::int32_t i = 0; i < LineCount; ++i) {
    TMoving& line = Lines[static_cast<std::size_t>(i)];
    line.Y += line.StepY;
    draw_line(i, line.X, line.Y, 0xFFFFFFFF, settings_.TextColor);
  }
  // The upward display ends when the last line's bottom edge has passed above the top.
  if (static_cast<std::int64_t>(Lines.back().Y) + height_of(LineCount - 1) < 0) AdvanceMethod();
}

}  // namespace mirupon::engine
